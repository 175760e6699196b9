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

using lt::discovery::FieldText;

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds DETAILS_FIRST_PAUSE{1};
constexpr int DETAILS_IDLE_SECONDS = 1;

struct Searcher {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<std::shared_ptr<ConnectionState>> waiters;
    bool running = false;
    // When the next search is made, and the pause after it: the pause
    // doubles after each search up to DETAILS_BACKOFF_LIMIT, and starts
    // again from a second when a device is handed in.
    Clock::time_point next = Clock::time_point::min();
    Clock::time_point last = Clock::time_point::min();
    Clock::duration pause = DETAILS_FIRST_PAUSE;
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
    bool taken = false;
    device->UpdateRecord([&](DeviceRecord& record) {
        const DeviceRecord* found = nullptr;
        for (int i = 0; i < count && found == nullptr; ++i) {
            if (FieldText(results[i].ip) == FieldText(record.ip)) {
                found = &results[i];
            }
        }
        if (found != nullptr) {
            std::memcpy(record.mac, found->mac, sizeof(record.mac));
            std::memcpy(record.version, found->version, sizeof(record.version));
            taken = true;
        }
    });
    if (!taken) {
        return false;
    }
    if (device->Listener() != nullptr) {
        device->Listener()->OnDetailsFound(device);
    }
    return true;
}

// The search of a waiter whose object still lives; empty when none does.
DetailsSearch LiveSearch(const std::vector<std::shared_ptr<ConnectionState>>& waiters) {
    for (const auto& state : waiters) {
        std::lock_guard lock(state->mutex);
        if (state->owner != nullptr && !state->stopped && state->search) {
            return state->search;
        }
    }
    return {};
}

[[noreturn]] void RunSearches(Searcher& searcher) {
    for (;;) {
        std::vector<std::shared_ptr<ConnectionState>> waiters;
        {
            std::unique_lock lock(searcher.mutex);
            searcher.added.wait(lock, [&] { return !searcher.waiters.empty(); });
            const uint64_t additions = searcher.additions;
            if (searcher.added.wait_until(lock, searcher.next,
                                          [&] { return searcher.additions != additions; })) {
                continue;  // a device was added meanwhile; look again
            }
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
        for (const auto& state : waiters) {
            std::lock_guard lock(state->mutex);
            CUpgradeDevice* device = state->owner;
            if (device == nullptr || state->stopped ||
                TakeDetails(device, searcher.table.get(), count)) {
                state->awaitingDetails = false;
                done.push_back(state.get());
            }
        }
        std::fill_n(searcher.table.get(), count, DeviceRecord{});

        std::lock_guard lock(searcher.mutex);
        std::erase_if(searcher.waiters, [&](const auto& state) {
            return std::find(done.begin(), done.end(), state.get()) != done.end();
        });
        searcher.last = Clock::now();
        searcher.next = searcher.last + searcher.pause;
        searcher.pause = std::min<Clock::duration>(searcher.pause * 2, DETAILS_BACKOFF_LIMIT);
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
        searcher.waiters.push_back(state);
        ++searcher.additions;
        // Soon, but never sooner than a second after the last search, so
        // that devices added together share one.
        searcher.pause = DETAILS_FIRST_PAUSE;
        Clock::time_point soon = searcher.last == Clock::time_point::min()
                                     ? Clock::now()
                                     : std::max(Clock::now(), searcher.last + DETAILS_FIRST_PAUSE);
        searcher.next = std::min(searcher.next, soon);
    }
    state->awaitingDetails = true;
    searcher.added.notify_one();
    return true;
}

}  // namespace lt::device
