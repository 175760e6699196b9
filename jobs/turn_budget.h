#pragma once

#include <chrono>
#include <cstddef>

// The time of one turn of the event loop that the window's batches of
// small works (starts, adds) may take, so that a turn stays well under a
// frame.
inline constexpr std::chrono::milliseconds WORK_TIME_PER_TURN{4};

// The share of one turn of the event loop that a batch of small works may
// take: at most `most` of them, and none more once `time` has passed (on a
// busy machine each can take far longer than usual). The rest waits for a
// later turn, so the window keeps answering.
class TurnBudget {
public:
    TurnBudget(size_t most, std::chrono::milliseconds time)
        : m_most(most), m_until(std::chrono::steady_clock::now() + time) {}

    // True when one more work fits; counts it.
    bool TakeOne() {
        if (m_taken >= m_most || (m_taken > 0 && std::chrono::steady_clock::now() >= m_until)) {
            return false;
        }
        ++m_taken;
        return true;
    }

    size_t Taken() const { return m_taken; }

private:
    size_t m_most;
    std::chrono::steady_clock::time_point m_until;
    size_t m_taken = 0;
};
