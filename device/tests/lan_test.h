#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/tests/emulated_lan.h"
#include "device/tests/recording_listener.h"
#include "device/upgrade_device.h"

namespace lt::testing {

// A test against emulated devices on loopback, with one listener for every
// connection object. Members are torn down in reverse: the connection
// objects first, the SDK (after every status thread has stopped) last.
class LanTest : public ::testing::Test {
protected:
    QuickSdk m_sdk;
    EmulatedLan m_lan;
    RecordingListener m_listener;
    // Kept to the end of the test, so that no two devices of a test share
    // an address in the listener's records.
    std::vector<std::unique_ptr<CUpgradeDevice>> m_devices;

    CUpgradeDevice* Keep(std::unique_ptr<CUpgradeDevice> device) {
        m_devices.push_back(std::move(device));
        return m_devices.back().get();
    }

    // A connection object for `record` whose status thread runs.
    CUpgradeDevice* Connect(const DeviceRecord& record,
                            lt::device::CDeviceProtocol& protocol = lt::device::DefaultProtocol()) {
        CUpgradeDevice* device =
            Keep(MakeConnection(record, &m_listener, m_lan.Search(), protocol));
        EXPECT_TRUE(device->StartStatusThread());
        return device;
    }

    // An emulated device and its connection object, online, with the
    // device's operation log cleared; the record's kind may be made to
    // differ from the device's.
    CUpgradeDevice* ConnectOnline(
        const lt::devsim::DeviceConfig& config, int* emulated, uint32_t recordKind = 0,
        lt::device::CDeviceProtocol& protocol = lt::device::DefaultProtocol()) {
        *emulated = m_lan.Add(config);
        EXPECT_GE(*emulated, 0);
        DeviceRecord record = m_lan.SearchRecord(*emulated);
        if (recordKind != 0) {
            record.devType = recordKind;
        }
        CUpgradeDevice* device = Connect(record, protocol);
        EXPECT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
        m_lan.Emulator().ClearOperations(*emulated);
        return device;
    }
};

}  // namespace lt::testing
