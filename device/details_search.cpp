#include "device/details_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "discovery/discovery_frame.h"
#include "discovery/search_turn.h"

namespace lt::device {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds DETAILS_FIRST_PAUSE{1};
constexpr int DETAILS_IDLE_SECONDS = 1;

struct Waiter {
    std::shared_ptr<ConnectionState> state;
    Clock::time_point due;
    Clock::duration pause;
};

struct Searcher {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<Waiter> waiters;
    bool running = false;
    // Counts the additions, so that a wait ends when one comes.
    uint64_t additions = 0;
    // Made once: 1024 records (282,624 bytes) for every search.
    std::unique_ptr<DeviceRecord[]> table = std::make_unique<DeviceRecord[]>(MAX_SEARCH_RESULTS);
};

// Never destroyed, like the ticker: its thread runs to the end of the process.
Searcher& TheSearcher() {
    static Searcher* searcher = new Searcher;
    return *searcher;
}

// Copies mac and version from the first result whose ip text equals the
// device's and reports them; true when one did. Under state.mutex, with the
// object alive.
bool TakeDetails(CUpgradeDevice* device, const DeviceRecord* results, int count) {
    {
        auto fields = device->LockFields();
        const DeviceRecord* found = nullptr;
        for (int i = 0; i < count && found == nullptr; ++i) {
            if (FieldText(results[i].ip) == FieldText(device->m_record.ip)) {
                found = &results[i];
            }
        }
        if (found == nullptr) {
            return false;
        }
        std::memcpy(device->m_record.mac, found->mac, sizeof(device->m_record.mac));
        std::memcpy(device->m_record.version, found->version, sizeof(device->m_record.version));
    }
    if (device->m_listener != nullptr) {
        device->m_listener->OnDetailsFound(device);
    }
    return true;
}

// The search of a waiter whose object still lives; empty when none does.
DetailsSearch LiveSearch(const std::vector<Waiter>& waiters) {
    for (const Waiter& waiter : waiters) {
        std::lock_guard lock(waiter.state->mutex);
        if (waiter.state->owner != nullptr && !waiter.state->stopped && waiter.state->search) {
            return waiter.state->search;
        }
    }
    return {};
}

[[noreturn]] void RunSearches(Searcher& searcher) {
    for (;;) {
        std::vector<Waiter> waiters;
        Clock::time_point searched;
        {
            std::unique_lock lock(searcher.mutex);
            searcher.added.wait(lock, [&] { return !searcher.waiters.empty(); });
            Clock::time_point due =
                std::min_element(searcher.waiters.begin(), searcher.waiters.end(),
                                 [](const Waiter& a, const Waiter& b) { return a.due < b.due; })
                    ->due;
            const uint64_t additions = searcher.additions;
            if (searcher.added.wait_until(lock, due,
                                          [&] { return searcher.additions != additions; })) {
                continue;  // a device was added meanwhile; look again
            }
            searched = Clock::now();
            waiters = searcher.waiters;
        }

        // The state locks are taken only with the searcher's lock released:
        // a status thread hands its state in while holding its own.
        int count = 0;
        if (DetailsSearch search = LiveSearch(waiters)) {
            lt::discovery::BackgroundSearchScope background;
            count = std::clamp(search(searcher.table.get(), DETAILS_IDLE_SECONDS), 0,
                               MAX_SEARCH_RESULTS);
        }
        std::vector<const ConnectionState*> done;
        for (const Waiter& waiter : waiters) {
            std::lock_guard lock(waiter.state->mutex);
            CUpgradeDevice* device = waiter.state->owner;
            if (device == nullptr || waiter.state->stopped ||
                TakeDetails(device, searcher.table.get(), count)) {
                waiter.state->awaitingDetails = false;
                done.push_back(waiter.state.get());
            }
        }
        std::fill_n(searcher.table.get(), count, DeviceRecord{});

        std::lock_guard lock(searcher.mutex);
        auto now = Clock::now();
        std::erase_if(searcher.waiters, [&](const Waiter& waiter) {
            return std::find(done.begin(), done.end(), waiter.state.get()) != done.end();
        });
        // Those that were due and not found wait longer; one added during
        // the search was not in it and stays due.
        for (Waiter& waiter : searcher.waiters) {
            if (waiter.due <= searched) {
                waiter.due = now + waiter.pause;
                waiter.pause = std::min<Clock::duration>(waiter.pause * 2, DETAILS_BACKOFF_LIMIT);
            }
        }
    }
}

}  // namespace

bool AwaitDetails(const std::shared_ptr<ConnectionState>& state) {
    if (state->awaitingDetails) {
        return true;
    }
    Searcher& searcher = TheSearcher();
    {
        std::lock_guard lock(searcher.mutex);
        if (!searcher.running) {
            try {
                std::thread(RunSearches, std::ref(searcher)).detach();
                searcher.running = true;
            } catch (const std::system_error&) {
                return false;
            }
        }
        searcher.waiters.push_back({state, Clock::now(), DETAILS_FIRST_PAUSE});
        ++searcher.additions;
    }
    state->awaitingDetails = true;
    searcher.added.notify_one();
    return true;
}

}  // namespace lt::device
