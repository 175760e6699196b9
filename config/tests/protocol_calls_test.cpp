// What the network exchange and the maintenance commands ask of a device's
// protocol, and what they change around the call, against a protocol that
// writes its calls down. The device's m_online is noted as the write goes
// out and as its exchange closes, so the hand-over to the status thread
// shows in the call list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/maintenance.h"
#include "config/network_exchange.h"
#include "device/tests/device_internals.h"
#include "device/tests/recording_protocol.h"
#include "device/upgrade_device.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

using Strings = std::vector<std::string>;

class NotingListener : public CListener {
public:
    explicit NotingListener(CRecordingProtocol& protocol) : m_protocol(protocol) {}
    void OnStatusChanged(CUpgradeDevice*, int online) override {
        m_protocol.Note("OnStatusChanged " + std::to_string(online));
    }
    void OnUpgradeProgress(CUpgradeDevice*, int progress) override {
        m_protocol.Note("OnUpgradeProgress " + std::to_string(progress));
    }
    void OnNetworkChanged(CUpgradeDevice* device) override {
        m_protocol.Note("OnNetworkChanged online " + std::to_string(device->Online()) +
                        " at " + std::string(FieldText(device->RecordCopy().ip)));
    }
    void OnDetailsFound(CUpgradeDevice*) override { m_protocol.Note("OnDetailsFound"); }

private:
    CRecordingProtocol& m_protocol;
};

constexpr int32_t LOGIN = 7;

class ProtocolCallsTest : public ::testing::Test {
protected:
    // A device whose status thread is not running, logged in unless `login`
    // says otherwise.
    std::unique_ptr<CUpgradeDevice> Listed(int32_t login = LOGIN) {
        auto device = std::make_unique<CUpgradeDevice>(m_protocol);
        DeviceRecord record{};
        record.devType = DEV_TYPE_NVR;
        SetFieldText(record.ip, "192.168.1.64");
        record.dataPort = 6036;
        device->SetRecord(record);
        device->SetListener(&m_listener);
        CDeviceInternals::SetLoginHandle(*device, login);
        CDeviceInternals::SetOnline(*device, login > 0 ? 1 : 0);
        m_protocol.online = &CDeviceInternals::OnlineFlag(*device);
        return device;
    }

    static NetworkParams NewParams() {
        NetworkParams params{};
        params.httpPort = 8080;
        params.dataPort = 9000;
        SetFieldText(params.ip, "192.168.1.65");
        SetFieldText(params.subMask, "255.255.255.0");
        SetFieldText(params.gateway, "192.168.1.1");
        SetFieldText(params.dnsServer, "192.168.1.1");
        return params;
    }

    CRecordingProtocol m_protocol;
    NotingListener m_listener{m_protocol};
};

TEST_F(ProtocolCallsTest, AWriteMovesTheDeviceOnlyWhenItWentOut) {
    struct Case {
        const char* name;
        int32_t login;
        bool goesOut;
        bool written;
        Strings calls;
    } cases[] = {
        // The cache, the record and the listener come before the exchange
        // closes; m_online is cleared only after it.
        {"written",
         LOGIN,
         true,
         true,
         {"WriteNetwork 7 online 1", "OnNetworkChanged online 1 at 192.168.1.65",
          "WriteNetwork closed online 1"}},
        {"refused", LOGIN, false, false, {"WriteNetwork 7 refused"}},
        {"not logged in", 0, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_protocol.Reset();
        m_protocol.writeGoesOut = c.goesOut;
        auto device = Listed(c.login);
        const uint16_t onlineBefore = device->Online();

        EXPECT_EQ(WriteNetworkParams(device.get(), NewParams()), c.written);

        EXPECT_EQ(m_protocol.Calls(), c.calls);
        EXPECT_EQ(device->Online(), c.written ? 0 : onlineBefore);
        const DeviceRecord after = device->RecordCopy();
        EXPECT_EQ(FieldText(after.ip), c.written ? "192.168.1.65" : "192.168.1.64");
        EXPECT_EQ(after.dataPort, c.written ? 9000u : 6036u);
        EXPECT_EQ(after.httpPort, c.written ? 8080u : 0u);
        EXPECT_EQ(FieldText(device->NetParams().ip), c.written ? "192.168.1.65" : "");
        m_protocol.online = nullptr;
    }
}

TEST_F(ProtocolCallsTest, AReadFillsTheCacheOnlyWhenItSucceeds) {
    NetworkParams values = NewParams();
    struct Case {
        const char* name;
        int32_t login;
        std::optional<NetworkParams> answer;
        bool read;
        Strings calls;
    } cases[] = {
        {"read", LOGIN, values, true, {"ReadNetwork 7"}},
        {"no answer", LOGIN, std::nullopt, false, {"ReadNetwork 7"}},
        {"not logged in", 0, values, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_protocol.Reset();
        m_protocol.readValues = c.answer;
        auto device = Listed(c.login);

        const NetworkParams* read = ReadNetworkParams(device.get());

        EXPECT_EQ(read != nullptr, c.read);
        EXPECT_EQ(m_protocol.Calls(), c.calls);
        if (read != nullptr) {
            EXPECT_EQ(read, &device->NetParams());
            EXPECT_EQ(FieldText(read->gateway), "192.168.1.1");
            EXPECT_EQ(read->httpPort, 8080);
        }
        m_protocol.online = nullptr;
    }
}

TEST_F(ProtocolCallsTest, CommandsGoToTheLoginOnlyWhenThereIsOne) {
    struct Case {
        const char* name;
        lt::device::Status (*command)(CUpgradeDevice*);
        int32_t login;
        Strings calls;
    } cases[] = {
        {"restore", RestoreFactoryDefaults, LOGIN, {"RestoreDefaults 7"}},
        {"restart", RestartDevice, LOGIN, {"Restart 7"}},
        {"restore, not logged in", RestoreFactoryDefaults, 0, {}},
        {"restart, last login failed", RestartDevice, -2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_protocol.Reset();
        auto device = Listed(c.login);
        m_protocol.online = nullptr;
        (void)c.command(device.get());
        EXPECT_EQ(m_protocol.Calls(), c.calls);
    }
}

TEST_F(ProtocolCallsTest, DestructionLogsOutOnlyALiveLogin) {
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
        m_protocol.Reset();
        auto device = std::make_unique<CUpgradeDevice>(m_protocol);
        CDeviceInternals::SetLoginHandle(*device, c.login);
        device.reset();
        EXPECT_EQ(m_protocol.Calls(), c.calls);
    }
}

}  // namespace
}  // namespace lt::testing
