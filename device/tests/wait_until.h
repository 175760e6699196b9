#pragma once

#include <chrono>
#include <thread>

namespace lt::testing {

// Re-checks `condition` every few milliseconds until it holds or `timeout`
// passes; for state that offers no notification of its own.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace lt::testing
