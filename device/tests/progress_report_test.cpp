// How an upgrade's progress reaches the listener: each report follows the
// change of the transfer's progress that caused it, from a wait that was
// already under way when the change came, not from a later poll. Against a
// protocol that writes its calls down, with the listener writing its reports
// into the same list, so that the order of the two shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/tests/recording_protocol.h"
#include "device/tests/wait_until.h"
#include "device/upgrade_device.h"

using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

using Strings = std::vector<std::string>;

constexpr std::chrono::milliseconds WAIT_LIMIT{10000};
constexpr int32_t SESSION = 5;
constexpr int32_t TRANSFER = 9;

class NotingListener : public CListener {
public:
    explicit NotingListener(CRecordingProtocol& protocol) : m_protocol(protocol) {}
    void OnStatusChanged(CUpgradeDevice*, int online) override {
        m_protocol.Note("OnStatusChanged " + std::to_string(online));
    }
    void OnUpgradeProgress(CUpgradeDevice*, int progress) override {
        m_protocol.Note("OnUpgradeProgress " + std::to_string(progress));
    }
    void OnNetworkChanged(CUpgradeDevice*) override {}
    void OnDetailsFound(CUpgradeDevice*) override {}

private:
    CRecordingProtocol& m_protocol;
};

class ProgressReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_protocol.loginSession.store(SESSION);
        m_protocol.upgradeTransfer.store(TRANSFER);
    }

    // A logged-in device of `kind` whose upgrade has reported `progress`
    // and whose progress thread now waits for the next value.
    std::unique_ptr<CUpgradeDevice> Upgrading(uint32_t kind, int progress) {
        auto device = std::make_unique<CUpgradeDevice>(m_protocol);
        DeviceRecord record{};
        record.devType = kind;
        SetFieldText(record.ip, "192.168.1.64");
        SetFieldText(record.mac, "00:11:22:33:44:55");
        SetFieldText(record.version, "V1");
        record.dataPort = 6036;
        device->SetRecord(record);
        device->SetListener(&m_listener);
        device->SetDetailsSearch([](DeviceRecord*, int) { return 0; });
        EXPECT_TRUE(device->StartStatusThread());
        EXPECT_TRUE(WaitUntil([&] { return device->Online() == 1; }, WAIT_LIMIT));
        const std::string none =
            (std::filesystem::temp_directory_path() / "progress-report-test-none.fw").string();
        EXPECT_TRUE(device->StartStagedUpgrade(none));
        m_protocol.SetUpgradeProgress(progress);
        EXPECT_TRUE(WaitUntil([&] { return m_protocol.WaitingFrom(progress); }, WAIT_LIMIT))
            << "the progress thread never waited on the transfer's next value";
        return device;
    }

    // The calls from the last progress change on.
    Strings FromLastChange() const {
        Strings calls = m_protocol.Calls();
        auto change = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
            return call.rfind("progress ", 0) == 0;
        });
        return Strings(change.base() - 1, calls.end());
    }

    bool Reported(const std::string& report) const {
        Strings calls = m_protocol.Calls();
        return std::find(calls.begin(), calls.end(), report) != calls.end();
    }

    // Both outlive every device's threads, as a protocol must.
    static CRecordingProtocol& TheProtocol() {
        static CRecordingProtocol* protocol = new CRecordingProtocol();
        return *protocol;
    }
    static NotingListener& TheListener() {
        static NotingListener* listener = new NotingListener(TheProtocol());
        return *listener;
    }
    CRecordingProtocol& m_protocol = TheProtocol();
    NotingListener& m_listener = TheListener();
};

// Each value, and the end in particular, is reported by the wait that was
// blocked on the previous value when it changed: no other wait and no poll
// comes in between.
TEST_F(ProgressReportTest, EachChangeIsReportedByTheWaitItEnds) {
    struct Case {
        const char* name;
        uint32_t kind;
        int next;
    } cases[] = {
        {"a step of the transfer", DEV_TYPE_IPC, 41},
        {"a camera's end", DEV_TYPE_IPC, 100},
        {"a failure", DEV_TYPE_NVR, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_protocol.Reset();
        SetUp();
        std::unique_ptr<CUpgradeDevice> device = Upgrading(c.kind, 40);
        ASSERT_TRUE(Reported("OnUpgradeProgress 40"));
        const std::string report = "OnUpgradeProgress " + std::to_string(c.next);
        m_protocol.SetUpgradeProgress(c.next);
        ASSERT_TRUE(WaitUntil([&] { return Reported(report); }, WAIT_LIMIT));

        Strings calls = m_protocol.Calls();
        auto change = std::find(calls.begin(), calls.end(), "progress " + std::to_string(c.next));
        ASSERT_NE(change, calls.end());
        EXPECT_EQ(*(change - 1), "WaitUpgradeProgress 9 from 40")
            << "the change did not come to a waiting thread";
        EXPECT_EQ(*(change + 1), report) << "something came between the change and its report";
        device->CancelUpgrade();
        device.reset();
    }
}

// Whatever ends the device's upgrade also ends the progress thread's wait
// inside the protocol, at once: the protocol's wait here has no limit.
TEST_F(ProgressReportTest, EveryEndOfTheUpgradeEndsTheWait) {
    struct Case {
        const char* name;
        void (*end)(std::unique_ptr<CUpgradeDevice>& device);
    } cases[] = {
        {"cancel", [](std::unique_ptr<CUpgradeDevice>& device) { device->CancelUpgrade(); }},
        {"destruction", [](std::unique_ptr<CUpgradeDevice>& device) { device.reset(); }},
        {"the end of the program",
         [](std::unique_ptr<CUpgradeDevice>&) { EXPECT_TRUE(StopAllConnections(WAIT_LIMIT)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_protocol.Reset();
        SetUp();
        std::unique_ptr<CUpgradeDevice> device = Upgrading(DEV_TYPE_IPC, 40);
        c.end(device);
        EXPECT_TRUE(WaitUntil([&] { return !m_protocol.WaitingFrom(40); }, WAIT_LIMIT))
            << "the progress thread still waits";
        if (device) {
            device->CancelUpgrade();
        }
    }
    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT));
}

}  // namespace
}  // namespace lt::testing
