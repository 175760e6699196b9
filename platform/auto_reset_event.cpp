/*
 * Guards one flag with a mutex and condition variable; a waiter clears the flag under the lock it
 * saw it set, so one signal releases one taker.
 */
#include "platform/auto_reset_event.h"

namespace lt {

void AutoResetEvent::Signal() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

void AutoResetEvent::Wait() {
    std::unique_lock lock(m_mutex);
    // The predicate catches a Signal made before the wait and ignores spurious wake-ups.
    m_cond.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cond.wait_for(lock, timeout, [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

bool AutoResetEvent::TryTake() {
    std::lock_guard lock(m_mutex);
    bool was = m_signalled;
    m_signalled = false;
    return was;
}

}  // namespace lt
