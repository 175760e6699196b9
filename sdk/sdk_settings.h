#pragma once

// The SDK's process-wide times, set by NET_SDK_SetConnectTime and
// NET_SDK_SetReconnect and read by every connection.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace lt::sdk {

// How long a firmware transfer may go without progress (no new confirmed
// bytes, no new install phase or percent) while the device still sends
// other frames, before the upgrade fails.
constexpr uint32_t DEFAULT_TRANSFER_STALL_MS = 120000;

struct CSdkSettings {
    std::atomic<uint32_t> connectWaitMs{5000};
    std::atomic<uint32_t> connectTries{3};
    std::atomic<uint32_t> livenessMs{15000};
    std::atomic<bool> livenessEnabled{true};
    std::atomic<uint32_t> transferStallMs{DEFAULT_TRANSFER_STALL_MS};

    std::chrono::milliseconds ConnectWait() const {
        return std::chrono::milliseconds(connectWaitMs.load());
    }
    // How often an idle control connection sends a heartbeat.
    std::chrono::milliseconds HeartbeatPeriod() const {
        return std::chrono::milliseconds(std::clamp<uint32_t>(livenessMs.load() / 3, 100, 5000));
    }
    // How long a transfer connection may stay silent before the upgrade fails.
    std::chrono::milliseconds TransferSilence() const {
        return std::chrono::milliseconds(std::max<uint32_t>(2 * livenessMs.load(), 30000));
    }
    std::chrono::milliseconds TransferStall() const {
        return std::chrono::milliseconds(transferStallMs.load());
    }
};

CSdkSettings& Settings();

}  // namespace lt::sdk
