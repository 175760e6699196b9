#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lt {

// An event that stays signalled until one waiter takes it, then resets by
// itself. Signalling an already signalled event changes nothing.
class AutoResetEvent {
public:
    void Signal();
    // Waits until the event is signalled and takes it.
    void Wait();
    // Waits at most `timeout`; true when the event was taken.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout);
    // True (and taken) when the event was signalled.
    [[nodiscard]] bool TryTake();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

}  // namespace lt
