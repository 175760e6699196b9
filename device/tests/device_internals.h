#pragma once

#include <atomic>
#include <cstdint>

#include "device/upgrade_device.h"

namespace lt::testing {

// For tests that put a connection object into a state its threads would
// otherwise reach only through a device: online without a login, an
// upgrade in flight, a status thread told to stop. Nothing else uses it.
class CDeviceInternals {
public:
    static void SetOnline(CUpgradeDevice& device, uint16_t online) { device.m_online.store(online); }
    static const std::atomic<uint16_t>& OnlineFlag(const CUpgradeDevice& device) {
        return device.m_online;
    }
    static void SetLoginHandle(CUpgradeDevice& device, int32_t login) {
        device.m_loginHandle.store(login);
    }
    static void SetUpgradeHandle(CUpgradeDevice& device, int32_t upgrade) {
        device.m_upgradeHandle.store(upgrade);
    }
    static void SetLastProgress(CUpgradeDevice& device, int32_t progress) {
        device.m_lastProgress.store(progress);
    }
    static lt::AutoResetEvent& Reconnected(CUpgradeDevice& device) { return device.m_reconnected; }
    static void StopStatusThread(CUpgradeDevice& device) { device.m_statusRunning.store(0); }
};

}  // namespace lt::testing
