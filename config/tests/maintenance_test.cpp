#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/maintenance.h"
#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"

namespace lt::testing {
namespace {

using Strings = std::vector<std::string>;

class MaintenanceTest : public LanTest {};

TEST_F(MaintenanceTest, EachKindGetsExactlyItsCalls) {
    struct Case {
        const char* name;
        uint32_t kind;
        lt::device::Status (*command)(CUpgradeDevice*);
        Strings expected;
    } cases[] = {
        {"IPC restore", DEV_TYPE_IPC, RestoreFactoryDefaults, {"SetIPCConfig 0x5331 size 0"}},
        {"IPC restart", DEV_TYPE_IPC, RestartDevice, {"SetIPCConfig 0x5330 size 0"}},
        {"DVR restore",
         DEV_TYPE_DVR,
         RestoreFactoryDefaults,
         {"EnterDVRConfig", "RestoreConfig", "ExitDVRConfig"}},
        {"NVR restore",
         DEV_TYPE_NVR,
         RestoreFactoryDefaults,
         {"EnterDVRConfig", "RestoreConfig", "ExitDVRConfig"}},
        {"DVR restart", DEV_TYPE_DVR, RestartDevice, {"RebootDVR"}},
        {"NVR restart", DEV_TYPE_NVR, RestartDevice, {"RebootDVR"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(DeviceAt("127.0.0." + std::to_string(10 + index++), c.kind), &emulated);

        const lt::device::Status result = c.command(device);
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(m_lan.Commands(emulated), c.expected);

        // What the caller does next: the device goes offline and comes back.
        device->MarkOffline();
        EXPECT_TRUE(m_listener.WaitForStatus(device, {1, 0, 1}, WAIT_LIMIT));
    }
}

TEST_F(MaintenanceTest, NoCallWithoutLoginOrForAnUnknownKind) {
    int emulated = m_lan.Add(DeviceAt("127.0.0.30", DEV_TYPE_DVR));
    ASSERT_GE(emulated, 0);
    DeviceRecord unknown = m_lan.SearchRecord(emulated);
    unknown.devType = 0x48510004;
    auto unknownKind = MakeConnection(unknown, &m_listener, m_lan.Search());
    ASSERT_TRUE(unknownKind->StartStatusThread());
    ASSERT_TRUE(m_listener.WaitForStatus(unknownKind.get(), {1}, WAIT_LIMIT));
    auto notLoggedIn = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    auto failedLogin = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    CDeviceInternals::SetLoginHandle(*failedLogin, -3);
    m_lan.Emulator().ClearOperations(emulated);

    for (CUpgradeDevice* device : {unknownKind.get(), notLoggedIn.get(), failedLogin.get()}) {
        for (const lt::device::Status& result :
             {RestoreFactoryDefaults(device), RestartDevice(device)}) {
            EXPECT_FALSE(result.ok);
            EXPECT_FALSE(result.reason.empty());
        }
    }
    EXPECT_TRUE(m_lan.Commands(emulated).empty());
    EXPECT_EQ(unknownKind->Online(), 1);
}

// A device that took the login and then stopped answering: neither command
// counts as done, and each says why.
TEST_F(MaintenanceTest, AnUnconfirmedCommandFailsWithItsReason) {
    for (uint32_t kind : {DEV_TYPE_IPC, DEV_TYPE_NVR}) {
        SCOPED_TRACE(kind);
        int emulated;
        CUpgradeDevice* device = ConnectOnline(
            DeviceAt(kind == DEV_TYPE_IPC ? "127.0.0.40" : "127.0.0.41", kind), &emulated);
        lt::devsim::Faults faults;
        faults.stopAnswering = true;
        m_lan.Emulator().SetFaults(emulated, faults);
        for (const lt::device::Status& result :
             {RestoreFactoryDefaults(device), RestartDevice(device)}) {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.reason.find("did not"), std::string::npos) << result.reason;
        }
    }
}

}  // namespace
}  // namespace lt::testing
