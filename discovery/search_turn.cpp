#include "discovery/search_turn.h"

#include <condition_variable>
#include <mutex>

namespace lt::discovery {
namespace {

thread_local bool t_background = false;

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int usersWaiting = 0;
    int usersRunning = 0;
    bool backgroundRunning = false;
};

// Never destroyed: detached search threads may still use it at exit.
Gate& TheGate() {
    static Gate* gate = new Gate;
    return *gate;
}

}  // namespace

BackgroundSearchScope::BackgroundSearchScope() {
    t_background = true;
}

BackgroundSearchScope::~BackgroundSearchScope() {
    t_background = false;
}

SearchTurn::SearchTurn() : m_background(t_background) {
    Gate& gate = TheGate();
    std::unique_lock lock(gate.mutex);
    if (m_background) {
        m_granted = gate.usersWaiting == 0 && gate.usersRunning == 0 && !gate.backgroundRunning;
        gate.backgroundRunning = gate.backgroundRunning || m_granted;
        return;
    }
    ++gate.usersWaiting;
    // Past the wait the search goes on anyway; its bind then fails, as it
    // does when another process holds the port.
    gate.changed.wait_for(lock, USER_SEARCH_PORT_WAIT, [&] { return !gate.backgroundRunning; });
    --gate.usersWaiting;
    ++gate.usersRunning;
    m_granted = true;
}

SearchTurn::~SearchTurn() {
    if (!m_granted) {
        return;
    }
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        if (m_background) {
            gate.backgroundRunning = false;
        } else {
            --gate.usersRunning;
        }
    }
    gate.changed.notify_all();
}

bool SearchTurn::ShouldYield() const {
    if (!m_background) {
        return false;
    }
    Gate& gate = TheGate();
    std::lock_guard lock(gate.mutex);
    return gate.usersWaiting > 0;
}

}  // namespace lt::discovery
