#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/staged_path.h"
#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/tests/recording_protocol.h"
#include "device/tests/wait_until.h"
#include "devsim/firmware_image.h"
#include "platform/module_directory.h"

namespace lt::testing {
namespace {

namespace fs = std::filesystem;

// A recorder's progress thread waits for the device's next login without a
// time limit once the transfer is complete. A device that never comes back
// must not keep it past the end of the program, even while the device
// object lives on.
class UpgradeWaitTest : public LanTest {
protected:
    CUpgradeDevice* WaitingRecorder(const char* ip,
                                    std::chrono::milliseconds returnLimit = RECORDER_RETURN_LIMIT) {
        // Staged beside the test binary, as in the build tree.
        fs::create_directories(lt::ModuleDirectory() + "/TMP");
        const fs::path file = fs::path(lt::ModuleDirectory()) / "upgrade-wait-test.fw";
        std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(DEV_TYPE_NVR, "V9", 4096);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        lt::devsim::DeviceConfig config = DeviceAt(ip, DEV_TYPE_NVR);
        config.faults.neverReturnAfterUpgrade = true;
        int emulated;
        CUpgradeDevice* device = ConnectOnline(config, &emulated);
        device->SetReturnLimit(returnLimit);
        EXPECT_TRUE(device->StartUpgrade(file.string().c_str()));
        EXPECT_TRUE(WaitUntil([&] { return device->LastProgress() >= 100; }, WAIT_LIMIT));
        return device;
    }
};

TEST_F(UpgradeWaitTest, EndOfTheProgramEndsTheWaitOfALiveDevice) {
    CUpgradeDevice* device = WaitingRecorder("127.0.0.97");
    const size_t reports = m_listener.Events().size();
    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT)) << "the waiting progress thread did not end";
    EXPECT_EQ(m_listener.Events().size(), reports);
    // Afterwards the stop and the destruction of the device are still safe.
    device->CancelUpgrade();
    EXPECT_EQ(device->UpgradeHandle(), 0);
}

// A recorder that never comes back ends its upgrade as failed once the wait
// for its return is over; from then on its row may show it offline.
TEST_F(UpgradeWaitTest, RecorderThatDoesNotReturnInTimeFails) {
    CUpgradeDevice* device = WaitingRecorder("127.0.0.98", std::chrono::milliseconds(1500));
    ASSERT_TRUE(m_listener.WaitFor(
        [&](const std::vector<ListenerEvent>& events) {
            return !events.empty() && events.back().device == device &&
                   events.back().report == Report::Progress && events.back().value == -1;
        },
        WAIT_LIMIT));
    // The handle is closed right after the report.
    EXPECT_TRUE(WaitUntil([&] { return device->UpgradeHandle() == 0; }, WAIT_LIMIT));
}

// Takes away the first login a recorder makes after its transfer, as a
// connection lost right after the recorder's return would, before the
// progress thread sees it.
class LoginDroppingListener : public RecordingListener {
public:
    void OnStatusChanged(CUpgradeDevice* device, int online) override {
        if (online == 1 && device->LastProgress() >= 100 && device->UpgradeHandle() != 0 &&
            m_dropped.load() == 0) {
            m_dropped.store(device->TakeLoginHandle());
        }
        RecordingListener::OnStatusChanged(device, online);
    }
    std::atomic<int32_t> m_dropped{0};
};

TEST_F(UpgradeWaitTest, RecorderWhoseLoginDropsRightAfterItsReturnStillEnds) {
    fs::create_directories(lt::ModuleDirectory() + "/TMP");
    const fs::path file = fs::path(lt::ModuleDirectory()) / "upgrade-wait-test-drop.fw";
    std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(DEV_TYPE_DVR, "V9", 4096);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    const int emulated = m_lan.Add(DeviceAt("127.0.0.99", DEV_TYPE_DVR));
    ASSERT_GE(emulated, 0);

    LoginDroppingListener listener;
    CUpgradeDevice* device =
        Keep(MakeConnection(m_lan.SearchRecord(emulated), &listener, m_lan.Search()));
    ASSERT_TRUE(device->StartStatusThread());
    ASSERT_TRUE(listener.WaitForStatus(device, {1}, WAIT_LIMIT));
    ASSERT_TRUE(device->StartUpgrade(file.string().c_str()));

    // The upgrade ends, with its result, once the recorder is back for good.
    ASSERT_TRUE(listener.WaitFor(
        [&](const std::vector<ListenerEvent>& events) {
            return !events.empty() && events.back().device == device &&
                   events.back().report == Report::Progress &&
                   (events.back().value == 100 || events.back().value == -1);
        },
        WAIT_LIMIT))
        << "the upgrade never ended";
    EXPECT_NE(listener.m_dropped.load(), 0) << "no login was dropped after the return";
    EXPECT_EQ(listener.Events().back().value, 100);
    EXPECT_TRUE(WaitUntil([&] { return device->UpgradeHandle() == 0; }, WAIT_LIMIT));
    (void)device->Protocol().Logout(listener.m_dropped.load());
    // The device goes before the listener it reports to.
    m_devices.pop_back();
}

// A recording protocol that logs in (session 5) and starts upgrades as
// transfer 9. Never destroyed, as the program's own protocols: a device's
// detached threads may still use it while the process runs its static
// destructors.
CRecordingProtocol& LeakedProtocol() {
    auto* protocol = new CRecordingProtocol();
    protocol->loginSession.store(5);
    protocol->upgradeTransfer.store(9);
    return *protocol;
}

// A device of `kind` on `protocol`, online with its status thread running.
std::unique_ptr<CUpgradeDevice> LoggedInDevice(CRecordingProtocol& protocol,
                                               RecordingListener& listener, uint32_t kind) {
    auto device = std::make_unique<CUpgradeDevice>(protocol);
    DeviceRecord record{};
    lt::discovery::SetFieldText(record.ip, "127.0.0.1");
    lt::discovery::SetFieldText(record.mac, "00:11:22:33:44:55");
    record.devType = kind;
    device->SetRecord(record);
    device->SetListener(&listener);
    EXPECT_TRUE(device->StartStatusThread());
    EXPECT_TRUE(listener.WaitForStatus(device.get(), {1}, WAIT_LIMIT));
    return device;
}

// A recorder's return is the login its status thread makes after the
// transfer. One it signalled before this upgrade (after an earlier one) is
// no return: the upgrade reports success only after the real one.
TEST(RecorderReturn, ASignalFromBeforeTheUpgradeIsNoReturn) {
    CRecordingProtocol& protocol = LeakedProtocol();
    RecordingListener listener;
    auto device = LoggedInDevice(protocol, listener, DEV_TYPE_DVR);
    ASSERT_FALSE(::testing::Test::HasFailure());

    CDeviceInternals::Reconnected(*device).Signal();
    const fs::path staged = fs::temp_directory_path() / "recorder-return-test.fw";
    ASSERT_TRUE(device->StartStagedUpgrade(staged.string()));
    protocol.SetUpgradeProgress(50);
    ASSERT_TRUE(listener.WaitForCount(Report::Progress, device.get(), 1, WAIT_LIMIT));
    protocol.SetUpgradeProgress(100);
    // The progress thread stores 100 and, had it taken the old signal,
    // reports success in the same hold of the device's lock; the status
    // thread's next login needs that lock, so it is reported afterwards.
    ASSERT_TRUE(WaitUntil([&] { return device->LastProgress() >= 100; }, WAIT_LIMIT));
    device->MarkOffline();
    ASSERT_TRUE(listener.WaitFor(
        [&](const std::vector<ListenerEvent>& events) {
            return std::any_of(events.begin(), events.end(), [&](const ListenerEvent& e) {
                return e.report == Report::Progress && e.value == 100;
            });
        },
        WAIT_LIMIT));

    // Online, 50%, online again (the return; the loss in between is held
    // back while the upgrade runs), then success.
    std::vector<std::pair<Report, int>> reports;
    for (const ListenerEvent& e : listener.Events()) {
        reports.emplace_back(e.report, e.value);
    }
    const std::vector<std::pair<Report, int>> expected = {
        {Report::Status, 1}, {Report::Progress, 50}, {Report::Status, 1}, {Report::Progress, 100}};
    EXPECT_EQ(reports, expected);
    device.reset();
}

// A failed upgrade's progress thread keeps waiting on its transfer. The
// next upgrade must end it before the new transfer starts: woken while the
// start is under way, it took the progress reset for the start for a change
// and reported its old failure a second time.
TEST(UpgradeRetry, TheFailedUpgradesThreadEndsBeforeTheNextTransferStarts) {
    CRecordingProtocol& protocol = LeakedProtocol();
    RecordingListener listener;
    auto device = LoggedInDevice(protocol, listener, DEV_TYPE_IPC);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const fs::path staged = fs::temp_directory_path() / "upgrade-retry-test.fw";
    ASSERT_TRUE(device->StartStagedUpgrade(staged.string()));
    protocol.SetUpgradeProgress(-1);
    ASSERT_TRUE(listener.WaitForCount(Report::Progress, device.get(), 1, WAIT_LIMIT));
    ASSERT_TRUE(WaitUntil([&] { return protocol.WaitingFrom(-1); }, WAIT_LIMIT));

    std::atomic<bool> earlierWaitEnded{false};
    protocol.duringStartUpgrade = [&] {
        earlierWaitEnded.store(WaitUntil([&] { return !protocol.WaitingFrom(-1); }, WAIT_LIMIT));
    };
    ASSERT_TRUE(device->StartStagedUpgrade(staged.string()));
    protocol.duringStartUpgrade = nullptr;
    EXPECT_TRUE(earlierWaitEnded.load());
    protocol.SetUpgradeProgress(30);
    ASSERT_TRUE(listener.WaitForCount(Report::Progress, device.get(), 2, WAIT_LIMIT));

    std::vector<int> progress;
    for (const ListenerEvent& e : listener.Events()) {
        if (e.report == Report::Progress) {
            progress.push_back(e.value);
        }
    }
    EXPECT_EQ(progress, (std::vector<int>{-1, 30}));
    device.reset();
}

}  // namespace
}  // namespace lt::testing
