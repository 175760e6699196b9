// The exact SDK calls of the network exchange and the maintenance commands,
// on every path, against a stand-in SDK that writes them down. The device's
// m_online is noted at each write and at the bracket's Exit, so the order of
// the hand-over to the status thread shows in the call list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/maintenance.h"
#include "config/network_exchange.h"
#include "config/tests/fake_sdk.h"
#include "device/upgrade_device.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

using Strings = std::vector<std::string>;

// Writes the listener reports into the same list as the SDK calls, so one comparison checks the
// order of both together.
class NotingListener : public CListener {
public:
    void OnStatusChanged(CUpgradeDevice*, int online) override {
        FakeSdk::Get().Note("OnStatusChanged " + std::to_string(online));
    }
    void OnUpgradeProgress(CUpgradeDevice*, int progress) override {
        FakeSdk::Get().Note("OnUpgradeProgress " + std::to_string(progress));
    }
    void OnNetworkChanged(CUpgradeDevice* device) override {
        // Reads the flag at the moment of the report, which shows whether the hand-over had
        // already begun.
        FakeSdk::Get().Note("OnNetworkChanged online " + std::to_string(device->m_online.load()));
    }
    void OnDetailsFound(CUpgradeDevice*) override { FakeSdk::Get().Note("OnDetailsFound"); }
};

// Any positive handle counts as a live login; this one reappears in the expected "Logout 7".
constexpr int32_t LOGIN = 7;

class SdkCallsTest : public ::testing::Test {
protected:
    // The fake is one object shared by the whole test binary, so answers and calls left by one
    // test would leak into the next without these resets.
    void SetUp() override { FakeSdk::Get().Reset(); }
    void TearDown() override { FakeSdk::Get().Reset(); }

    // A logged-in device whose status thread is not running.
    std::unique_ptr<CUpgradeDevice> LoggedIn(uint32_t kind) {
        auto device = std::make_unique<CUpgradeDevice>();
        device->m_record.devType = kind;
        SetFieldText(device->m_record.ip, "192.168.1.64");
        device->m_record.dataPort = 6036;
        device->m_listener = &m_listener;
        device->m_loginHandle.store(LOGIN);
        device->m_online.store(1);
        // The fake keeps a plain pointer to the flag inside this device. It has to be cleared or
        // replaced before anything reads it after the device is gone.
        FakeSdk::Get().online = &device->m_online;
        return device;
    }

    NetworkParams NewParams() {
        NetworkParams params{};
        params.httpPort = 8080;
        params.dataPort = 9000;
        SetFieldText(params.ip, "192.168.1.65");
        SetFieldText(params.subMask, "255.255.255.0");
        SetFieldText(params.gateway, "192.168.1.1");
        SetFieldText(params.dnsServer, "192.168.1.1");
        return params;
    }

    // Devices hold a plain pointer to this listener. As a fixture member it outlives the devices,
    // which are local to each test body.
    NotingListener m_listener;
};

const char* const ENTER = "EnterDVRConfig";
// The item starts 12 bytes into each of these two replies. What remains, 44 - 12 = 32 and 308 - 12
// = 296, adds up to 328, the size of the recorder's single write.
const char* const GET_PORTS = "GetDVRConfig 0x602 channel -1 size 44 flag 0";
const char* const GET_ADDRESS = "GetDVRConfig 0x601 channel -1 size 308 flag 0";
// The flag is still 1 at Exit even after a successful write, so the status thread cannot log out
// while the bracket is open.
const char* const EXIT_ONLINE = "ExitDVRConfig online 1";
const char* const GET_IPC = "GetIPCConfig 0x5010 size 1412";

// Each row scripts the answers to the reads and lists the complete calls that must follow. A
// failed read ends the exchange at once: when the ports fail, the addresses are not asked for and
// nothing is written. Exit still follows on every recorder path, as the bracket was entered.
TEST_F(SdkCallsTest, EveryPathOfReadAndWriteMakesExactlyItsCalls) {
    enum class Op { Read, Write };
    struct Case {
        const char* name;
        uint32_t kind;
        Op op;
        // 1 lets the read succeed and 0 makes it fail. Camera rows use only the first value,
        // recorder rows only the other two.
        int ipcGet, portGet, addressGet;
        bool succeeds;
        Strings calls;
    } cases[] = {
        {"IPC read", DEV_TYPE_IPC, Op::Read, 1, 1, 1, true, {GET_IPC}},
        {"IPC read fails", DEV_TYPE_IPC, Op::Read, 0, 1, 1, false, {GET_IPC}},
        {"IPC write",
         DEV_TYPE_IPC,
         Op::Write,
         1,
         1,
         1,
         true,
         {GET_IPC, "SetIPCConfig 0x5011 size 1412 online 1", "OnNetworkChanged online 1"}},
        {"IPC write whose read fails", DEV_TYPE_IPC, Op::Write, 0, 1, 1, false, {GET_IPC}},
        {"DVR read",
         DEV_TYPE_DVR,
         Op::Read,
         1,
         1,
         1,
         true,
         {ENTER, GET_PORTS, GET_ADDRESS, EXIT_ONLINE}},
        {"DVR read, ports fail",
         DEV_TYPE_DVR,
         Op::Read,
         1,
         0,
         1,
         false,
         {ENTER, GET_PORTS, EXIT_ONLINE}},
        {"NVR read, address fails",
         DEV_TYPE_NVR,
         Op::Read,
         1,
         1,
         0,
         false,
         {ENTER, GET_PORTS, GET_ADDRESS, EXIT_ONLINE}},
        {"NVR write",
         DEV_TYPE_NVR,
         Op::Write,
         1,
         1,
         1,
         true,
         {ENTER, GET_PORTS, GET_ADDRESS, "SetDVRConfig 0x606 channel -1 size 328 online 1",
          "OnNetworkChanged online 1", EXIT_ONLINE}},
        {"DVR write, ports fail",
         DEV_TYPE_DVR,
         Op::Write,
         1,
         0,
         1,
         false,
         {ENTER, GET_PORTS, EXIT_ONLINE}},
        {"DVR write, address fails",
         DEV_TYPE_DVR,
         Op::Write,
         1,
         1,
         0,
         false,
         {ENTER, GET_PORTS, GET_ADDRESS, EXIT_ONLINE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides the scripted answers, this drops the "Logout 7" noted when the previous round's
        // device was destroyed, which would otherwise head this round's list.
        FakeSdk::Get().Reset();
        FakeSdk::Get().ipcGetResult = c.ipcGet;
        FakeSdk::Get().portGetResult = c.portGet;
        FakeSdk::Get().addressGetResult = c.addressGet;
        auto device = LoggedIn(c.kind);
        DeviceRecord before = device->RecordCopy();

        // A read reports success by a non-null pointer, a write by its bool; both are brought to
        // one value for the check.
        bool succeeded = c.op == Op::Read ? ReadNetworkParams(device.get()) != nullptr
                                          : WriteNetworkParams(device.get(), NewParams());

        EXPECT_EQ(succeeded, c.succeeds);
        EXPECT_EQ(FakeSdk::Get().Calls(), c.calls);
        bool moved = c.op == Op::Write && c.succeeds;
        // m_online is cleared last, after Exit, and only by a write.
        EXPECT_EQ(device->m_online.load(), moved ? 0 : 1);
        DeviceRecord after = device->RecordCopy();
        EXPECT_EQ(FieldText(after.ip), moved ? "192.168.1.65" : FieldText(before.ip));
        EXPECT_EQ(after.dataPort, moved ? 9000u : before.dataPort);
        // The device is destroyed at the end of this round, so the fake must let go of its flag
        // first.
        FakeSdk::Get().online = nullptr;
    }
}

// Size 0 alone would not show whether a pointer was passed as well, so the fake's note about the
// missing buffer is part of the expected text.
TEST_F(SdkCallsTest, CameraCommandsPassNoBuffer) {
    struct Case {
        const char* name;
        void (*command)(CUpgradeDevice*);
        const char* call;
    } cases[] = {
        {"restore", RestoreFactoryDefaults, "SetIPCConfig 0x5331 size 0 no buffer"},
        {"restart", RestartDevice, "SetIPCConfig 0x5330 size 0 no buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSdk::Get().Reset();
        auto device = LoggedIn(DEV_TYPE_IPC);
        // With the flag set, the fake would add its value to each Set call, and the expected texts
        // here do not contain it.
        FakeSdk::Get().online = nullptr;
        c.command(device.get());
        EXPECT_EQ(FakeSdk::Get().Calls(), Strings{c.call});
    }
}

// A handle above 0 is a live login, 0 means there was none, and a negative one is the result of a
// failed login. Only the first may be handed to Logout.
TEST_F(SdkCallsTest, DestructionLogsOutOnlyALiveLogin) {
    struct Case {
        const char* name;
        int32_t login;
        Strings calls;
    } cases[] = {
        {"logged in", LOGIN, {"Logout 7"}},
        {"never logged in", 0, {}},
        {"last login failed", -2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSdk::Get().Reset();
        auto device = std::make_unique<CUpgradeDevice>();
        device->m_loginHandle.store(c.login);
        // Destroys the device now and not at the end of the round, so that its logout is in the
        // list when it is compared.
        device.reset();
        EXPECT_EQ(FakeSdk::Get().Calls(), c.calls);
    }
}

}  // namespace
}  // namespace lt::testing
