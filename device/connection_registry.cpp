#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "device/connection_state.h"

namespace lt::device {
namespace {

constexpr auto TICK_PERIOD = std::chrono::milliseconds(1000);
// The allocator's heaps for the whole process once connection threads run.
// By default each new thread may get a heap of its own, up to eight per
// core; a thousand status threads that come and go with their devices then
// leave what they freed scattered over a hundred heaps, as partly used
// pages that neither they nor the system get back. They make few
// allocations each and are mostly asleep: a few heaps serve them.
constexpr int ALLOCATOR_HEAPS = 4;
// The ticks of one second go out in this many slots, so that woken threads
// do not all run at one moment and queue on the same locks.
constexpr int TICK_SLOTS = 20;
// A logout waits for the device's answer up to its own bound; at the end of
// the program this many run side by side, so that silent devices cost about
// one such wait, not one each.
constexpr size_t MAX_LOGOUT_LANES = 1024;

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::condition_variable added;
    std::unordered_map<const ConnectionState*, std::shared_ptr<ConnectionState>> threads;
    bool tickerRunning = false;
    // Threads whose objects went, for the ticker to wake at once; a lock of
    // their own, so that handing one over never waits for a tick's polls.
    std::mutex goneMutex;
    std::condition_variable goneAdded;
    std::vector<std::shared_ptr<ConnectionState>> gone;
};

// Never destroyed: detached status threads may still unregister while the
// process runs its static destructors, and the ticker runs to the end.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void Wake(ConnectionState& state) {
    {
        std::lock_guard lock(state.mutex);
        state.tick = true;
    }
    state.wake.notify_one();
}

// Runs a thread's one-second poll on its behalf and wakes the thread only
// when the cycle has something to do: a lost connection, m_online or
// m_statusRunning cleared, or details to hand to the details search. An online device thus costs no thread wake-up
// a second. Under the registry's lock, so that StopAllConnections cannot
// return while this calls the SDK.
void Tick(ConnectionState& state) {
    int32_t login = 0;
    CDeviceProtocol* protocol = nullptr;
    {
        std::lock_guard lock(state.mutex);
        CUpgradeDevice* device = state.owner;
        if (state.stopped) {
            return;
        }
        // A thread whose object is gone is woken to end, should it not have
        // been handed over by its destructor.
        if (device != nullptr) {
            login = device->LoginHandle();
            protocol = state.protocol;
            bool quiet = device->StatusRunning() && login > 0 && device->Online() != 0 &&
                         (state.awaitingDetails || device->RecordCopy().mac[0] != 0);
            if (!quiet) {
                login = 0;
            }
        }
        if (login == 0) {
            state.tick = true;
        }
    }
    if (login == 0) {
        state.wake.notify_one();
        return;
    }
    if (!protocol->CheckStatus(login)) {
        Wake(state);
    }
}

// Sleeps until `until`, waking every thread handed over by WakeGoneThread
// meanwhile as soon as it comes.
void SleepWakingGone(Registry& registry, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(registry.goneMutex);
    while (registry.goneAdded.wait_until(lock, until, [&] { return !registry.gone.empty(); })) {
        std::vector<std::shared_ptr<ConnectionState>> woken;
        woken.swap(registry.gone);
        lock.unlock();
        for (const auto& state : woken) {
            Wake(*state);
        }
        lock.lock();
    }
}

[[noreturn]] void RunTicker(Registry& registry) {
    std::vector<std::shared_ptr<ConnectionState>> states;
    auto second = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(registry.mutex);
            registry.added.wait(lock, [&] { return !registry.threads.empty(); });
            states.clear();
            for (const auto& entry : registry.threads) {
                states.push_back(entry.second);
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now - second > TICK_PERIOD) {
            second = now;  // after an idle time, start a fresh second
        }
        for (int slot = 0; slot < TICK_SLOTS; ++slot) {
            SleepWakingGone(registry, second + TICK_PERIOD * slot / TICK_SLOTS);
            std::lock_guard lock(registry.mutex);
            for (size_t i = slot; i < states.size(); i += TICK_SLOTS) {
                Tick(*states[i]);
            }
        }
        second += TICK_PERIOD;
    }
}

// Under the registry's lock.
void StartTickerOnce(Registry& registry) {
    static bool tried = false;
    if (tried) {
        return;
    }
    tried = true;
    mallopt(M_ARENA_MAX, ALLOCATOR_HEAPS);
    try {
        std::thread(RunTicker, std::ref(registry)).detach();
        registry.tickerRunning = true;
    } catch (const std::system_error&) {
        registry.tickerRunning = false;
    }
}

}  // namespace

void RegisterDeviceThread(const std::shared_ptr<ConnectionState>& state) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        registry.threads.emplace(state.get(), state);
        ++state->threads;
        StartTickerOnce(registry);
    }
    registry.added.notify_one();
}

void WakeGoneThread(std::shared_ptr<ConnectionState> state) {
    Registry& registry = TheRegistry();
    bool first;
    {
        std::lock_guard lock(registry.goneMutex);
        first = registry.gone.empty();
        registry.gone.push_back(std::move(state));
    }
    if (first) {
        registry.goneAdded.notify_one();
    }
}

bool StatusTickerRunning() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.tickerRunning;
}

void UnregisterDeviceThread(ConnectionState* state) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        if (--state->threads == 0) {
            registry.threads.erase(state);
        }
    }
    registry.ended.notify_all();
}

namespace {
std::atomic<int> g_failingStarts{0};
}  // namespace

std::thread StartDeviceThread(std::function<void()> body) {
    int failing = g_failingStarts.load();
    while (failing > 0 && !g_failingStarts.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
}

void LogoutLateLogin(ConnectionState& state, SessionId login) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!state.abandoned) {
        (void)state.protocol->Logout(login);
    }
}

void LogoutSideBySide(const std::vector<ProtocolSession>& logins) {
    std::vector<ProtocolSession> live;
    std::copy_if(logins.begin(), logins.end(), std::back_inserter(live),
                 [](const ProtocolSession& login) { return login.session > 0; });
    const size_t lanes = std::min(live.size(), MAX_LOGOUT_LANES);
    auto runLane = [&live, lanes](size_t lane) {
        for (size_t i = lane; i < live.size(); i += lanes) {
            (void)live[i].protocol->Logout(live[i].session);
        }
    };
    std::vector<std::thread> threads;
    size_t lane = 0;
    try {
        for (; lane < lanes; ++lane) {
            threads.emplace_back(runLane, lane);
        }
    } catch (const std::system_error&) {
        // The lanes no thread could take run here.
        for (; lane < lanes; ++lane) {
            runLane(lane);
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace lt::device

void FailNextThreadStarts(int count) {
    lt::device::g_failingStarts.store(count);
}

bool StopAllConnections(std::chrono::milliseconds limit) {
    using lt::device::ConnectionState;
    lt::device::Registry& registry = lt::device::TheRegistry();
    std::vector<std::shared_ptr<ConnectionState>> running;
    {
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.threads) {
            running.push_back(entry.second);
        }
    }
    // A login in flight ends now rather than at its connect time-out, also
    // one made without a connection object (the command line's).
    lt::device::AbandonEveryLogin();
    std::vector<lt::device::ProtocolSession> logins;
    for (const auto& state : running) {
        {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
            state->progressStop.request_stop();
            if (CUpgradeDevice* device = state->owner) {
                device->m_statusRunning.store(0);
                device->m_progressRunning.store(0);
                logins.push_back({state->protocol, device->m_loginHandle.exchange(0)});
                device->m_online.store(0);
            }
        }
        state->wake.notify_all();
        state->progressWake.notify_all();
    }
    lt::device::LogoutSideBySide(logins);
    std::unique_lock lock(registry.mutex);
    bool ended = registry.ended.wait_for(lock, limit, [&] { return registry.threads.empty(); });
    for (const auto& state : running) {
        state->abandoned = true;
    }
    return ended;
}
