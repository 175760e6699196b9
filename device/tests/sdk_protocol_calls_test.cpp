// The exact SDK calls of the SDK protocol's network exchange and commands,
// on every path, against a stand-in SDK that writes them down. A write's
// `written` step is noted too, so its place between the write and the end
// of the recorder bracket shows in the call list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/sdk_protocol.h"
#include "device/tests/fake_sdk.h"

using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

using Strings = std::vector<std::string>;

// The session number handed to each call; no login is made for it here.
constexpr int32_t LOGIN = 7;

DeviceRecord Listed(uint32_t kind) {
    DeviceRecord record{};
    record.devType = kind;
    SetFieldText(record.ip, "192.168.1.64");
    record.dataPort = 6036;
    return record;
}

// The address and data port differ from those in Listed, as in a real change of settings. The
// expected calls carry only codes and sizes, so these values are not themselves compared.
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

const char* const ENTER = "EnterDVRConfig";
const char* const GET_PORTS = "GetDVRConfig 0x602 channel -1 size 44 flag 0";
const char* const GET_ADDRESS = "GetDVRConfig 0x601 channel -1 size 308 flag 0";
const char* const EXIT = "ExitDVRConfig";
const char* const GET_IPC = "GetIPCConfig 0x5010 size 1412";
const char* const WRITTEN = "written";

class SdkProtocolCallsTest : public ::testing::Test {
protected:
    void SetUp() override { FakeSdk::Get().Reset(); }
    void TearDown() override { FakeSdk::Get().Reset(); }
    device::CSdkProtocol& m_protocol = device::SdkProtocol();
};

// A failed step ends the exchange: no later read, no write and no `written`. On recorders the
// bracket is still closed, so "DVR write, ports fail" expects enter, ports, exit. A write first
// reads the current settings, which is why its list starts with the same calls as a read. An
// unknown kind must fail without touching the SDK.
TEST_F(SdkProtocolCallsTest, EveryPathOfReadAndWriteMakesExactlyItsCalls) {
    enum class Op { Read, Write };
    struct Case {
        const char* name;
        uint32_t kind;
        Op op;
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
         {GET_IPC, "SetIPCConfig 0x5011 size 1412", WRITTEN}},
        {"IPC write whose read fails", DEV_TYPE_IPC, Op::Write, 0, 1, 1, false, {GET_IPC}},
        {"DVR read", DEV_TYPE_DVR, Op::Read, 1, 1, 1, true, {ENTER, GET_PORTS, GET_ADDRESS, EXIT}},
        {"DVR read, ports fail", DEV_TYPE_DVR, Op::Read, 1, 0, 1, false, {ENTER, GET_PORTS, EXIT}},
        {"NVR read, address fails",
         DEV_TYPE_NVR,
         Op::Read,
         1,
         1,
         0,
         false,
         {ENTER, GET_PORTS, GET_ADDRESS, EXIT}},
        {"NVR write",
         DEV_TYPE_NVR,
         Op::Write,
         1,
         1,
         1,
         true,
         {ENTER, GET_PORTS, GET_ADDRESS, "SetDVRConfig 0x606 channel -1 size 328", WRITTEN, EXIT}},
        {"DVR write, ports fail", DEV_TYPE_DVR, Op::Write, 1, 0, 1, false, {ENTER, GET_PORTS, EXIT}},
        {"DVR write, address fails",
         DEV_TYPE_DVR,
         Op::Write,
         1,
         1,
         0,
         false,
         {ENTER, GET_PORTS, GET_ADDRESS, EXIT}},
        {"unknown kind read", 0x1234, Op::Read, 1, 1, 1, false, {}},
        {"unknown kind write", 0x1234, Op::Write, 1, 1, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each case clears the calls of the one before it.
        FakeSdk::Get().Reset();
        FakeSdk::Get().ipcGetResult = c.ipcGet;
        FakeSdk::Get().portGetResult = c.portGet;
        FakeSdk::Get().addressGetResult = c.addressGet;
        const DeviceRecord record = Listed(c.kind);

        bool succeeded;
        std::string reason;
        if (c.op == Op::Read) {
            device::Result<NetworkParams> read = m_protocol.ReadNetwork(LOGIN, record);
            succeeded = read.value.has_value();
            reason = read.reason;
        } else {
            device::Status written = m_protocol.WriteNetwork(
                LOGIN, record, NewParams(), [] { FakeSdk::Get().Note(WRITTEN); });
            succeeded = written.ok;
            reason = written.reason;
        }

        EXPECT_EQ(succeeded, c.succeeds);
        // A reason must be given exactly when the operation fails, and be empty when it succeeds.
        EXPECT_EQ(reason.empty(), c.succeeds);
        // Compares order and number as well, so an extra or repeated call fails the case.
        EXPECT_EQ(FakeSdk::Get().Calls(), c.calls);
    }
}

// Only the calls are checked; the returned status is dropped. A recorder's restore needs the
// configuration bracket while its restart is a single call outside it, and cameras take both
// commands as writes without a buffer.
TEST_F(SdkProtocolCallsTest, CommandsMakeExactlyTheirKindsCalls) {
    struct Case {
        const char* name;
        // A member pointer lets restore and restart share one loop, which works because both have
        // this signature.
        device::Status (device::CSdkProtocol::*command)(device::SessionId, const DeviceRecord&);
        uint32_t kind;
        Strings calls;
    } cases[] = {
        {"camera restore",
         &device::CSdkProtocol::RestoreDefaults,
         DEV_TYPE_IPC,
         {"SetIPCConfig 0x5331 size 0 no buffer"}},
        {"camera restart",
         &device::CSdkProtocol::Restart,
         DEV_TYPE_IPC,
         {"SetIPCConfig 0x5330 size 0 no buffer"}},
        {"recorder restore",
         &device::CSdkProtocol::RestoreDefaults,
         DEV_TYPE_DVR,
         {ENTER, "RestoreConfig", EXIT}},
        {"recorder restart", &device::CSdkProtocol::Restart, DEV_TYPE_NVR, {"RebootDVR"}},
        {"unknown kind restart", &device::CSdkProtocol::Restart, 0x1234, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSdk::Get().Reset();
        (void)(m_protocol.*c.command)(LOGIN, Listed(c.kind));
        EXPECT_EQ(FakeSdk::Get().Calls(), c.calls);
    }
}

// Device threads are detached and may still call the protocol while the
// process runs its static destructors; the protocol must outlive them all.
// Here an object made before the protocol, and so destroyed after it,
// stands for such a thread.
TEST(SdkProtocolLifetime, CallableWhileStaticsAreDestroyed) {
    // This style runs the test binary again for the child, so the protocol has not already been
    // built by an earlier test. It has to be built after `late` for the destruction order below to
    // hold.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)FakeSdk::Get();
            struct LateCaller {
                ~LateCaller() { (void)device::DefaultProtocol().CheckStatus(LOGIN); }
            };
            static LateCaller late;
            (void)device::DefaultProtocol();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lt::testing
