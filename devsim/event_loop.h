#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lt::devsim {

// Something with a file descriptor that the loop watches.
class Watched {
public:
    virtual ~Watched() = default;
    virtual void OnEvents(uint32_t events) = 0;
};

// A single-threaded epoll loop with one-shot timers. Every callback runs on
// the loop's thread while the caller-supplied lock is held, so the objects
// it serves need no locks of their own. Watch/Unwatch/AddTimer/CancelTimer
// may be called from any thread that holds that same lock.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool IsOpen() const { return m_epoll >= 0 && m_wake >= 0; }

    bool Watch(int fd, uint32_t events, Watched* target);
    bool Modify(int fd, uint32_t events, Watched* target);
    // Stops watching `fd`; events already fetched for `target` in the
    // running batch are dropped.
    void Unwatch(int fd, Watched* target);

    // A one-shot timer. One with an `owner` is cancelled when the owner is
    // handed to DeleteLater, so it never runs for an object that is gone.
    TimerId AddTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                     const Watched* owner = nullptr);
    void CancelTimer(TimerId id);

    // Frees `target` after the running batch, so no event of this batch can
    // reach it or an object that reuses its address; its timers are
    // cancelled at once.
    void DeleteLater(std::unique_ptr<Watched> target);
    // Frees `object` after the running batch with the lock released: for
    // one whose end waits on a thread that may itself wait for the lock.
    void DeleteUnlocked(std::shared_ptr<void> object);

    // Runs one batch: waits for events or the next timer (at most
    // `maxWait`) with `lock` released, then dispatches with it held.
    // `lock` must be held on entry.
    template <typename Lock>
    void RunOnce(Lock& lock, std::chrono::milliseconds maxWait);

    // Frees what DeleteUnlocked was given, with `lock` released meanwhile;
    // RunOnce does it after each batch, and a loop that no longer runs
    // needs it called. `lock` must be held on entry.
    template <typename Lock>
    void FreeUnlocked(Lock& lock);

    // Makes a RunOnce that is waiting return; safe from any thread.
    void Wake();

private:
    int WaitMilliseconds(std::chrono::milliseconds maxWait) const;
    int Poll(int timeoutMs);
    void Dispatch(int count);
    void RunDueTimers();

    int m_epoll = -1;
    int m_wake = -1;
    epoll_event m_events[256];
    // Targets unwatched since the last batch: events already fetched for
    // them are skipped.
    std::unordered_map<Watched*, int> m_dropped;
    std::vector<std::unique_ptr<Watched>> m_graveyard;
    std::vector<std::shared_ptr<void>> m_unlockedGraveyard;
    TimerId m_nextTimer = 1;
    std::multimap<Clock::time_point, TimerId> m_due;
    struct Timer {
        Clock::time_point due;
        std::function<void()> callback;
        const Watched* owner = nullptr;
    };
    std::unordered_map<TimerId, Timer> m_timers;
};

template <typename Lock>
void EventLoop::RunOnce(Lock& lock, std::chrono::milliseconds maxWait) {
    int timeout = WaitMilliseconds(maxWait);
    lock.unlock();
    int count = Poll(timeout);
    lock.lock();
    Dispatch(count);
    RunDueTimers();
    m_graveyard.clear();
    m_dropped.clear();
    FreeUnlocked(lock);
}

template <typename Lock>
void EventLoop::FreeUnlocked(Lock& lock) {
    if (m_unlockedGraveyard.empty()) {
        return;
    }
    std::vector<std::shared_ptr<void>> late;
    late.swap(m_unlockedGraveyard);
    lock.unlock();
    late.clear();
    lock.lock();
}

}  // namespace lt::devsim
