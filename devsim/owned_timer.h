#pragma once

// A restartable one-shot timer that belongs to an object the loop watches.
// It stops when its owner is released to the loop (DeleteLater) or when the
// timer itself is destroyed, so no callback ever runs for a closed owner.

#include <chrono>
#include <functional>
#include <utility>

#include "devsim/event_loop.h"

namespace lt::devsim {

class OwnedTimer {
public:
    OwnedTimer(EventLoop& loop, const Watched& owner) : m_loop(loop), m_owner(owner) {}
    ~OwnedTimer() { Stop(); }
    OwnedTimer(const OwnedTimer&) = delete;
    OwnedTimer& operator=(const OwnedTimer&) = delete;

    // Runs `callback` once after `delay`; a pending run is dropped first.
    void Start(std::chrono::milliseconds delay, std::function<void()> callback) {
        Stop();
        m_id = m_loop.AddTimer(
            delay,
            [this, callback = std::move(callback)] {
                m_id = 0;
                callback();
            },
            &m_owner);
    }
    void Stop() {
        if (m_id != 0) {
            m_loop.CancelTimer(m_id);
            m_id = 0;
        }
    }

private:
    EventLoop& m_loop;
    const Watched& m_owner;
    EventLoop::TimerId m_id = 0;
};

}  // namespace lt::devsim
