#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/staged_path.h"
#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/tests/observed_protocol.h"
#include "device/tests/staged_names.h"
#include "device/tests/wait_until.h"
#include "devsim/firmware_image.h"
#include "platform/module_directory.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

namespace fs = std::filesystem;

TEST(StagedPath, IsTheIpAndTheSuffixOfTheChosenNameInsideTheFolder) {
    struct Case {
        const char* name;
        const char* ip;
        std::string chosen;
        const char* expected;  // null: no staged path
    } cases[] = {
        {"suffix from the first dot", "192.168.1.64", "/home/u/fw.v2.tar",
         "/s/TMP/192.168.1.64.v2.tar"},
        {"dots in folder names", "10.0.0.1", "/a.b/c.d/image", "/s/TMP/10.0.0.1"},
        {"name only", "10.0.0.1", "fw.img", "/s/TMP/10.0.0.1.img"},
        {"leading zeros", "10.0.0.01", "/x/fw.img", nullptr},
        {"a path in the ip", "../../etc", "/x/fw.img", nullptr},
        {"empty ip", "", "/x/fw.img", nullptr},
        {"too long", "10.0.0.1", "/x/fw." + std::string(250, 'e'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> path = StagedPathFor("/s/TMP", c.ip, c.chosen);
        if (c.expected == nullptr) {
            EXPECT_FALSE(path.has_value()) << *path;
        } else {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(fs::path(*path).parent_path(), "/s/TMP");
            EXPECT_EQ("/s/TMP/" + StagedTail(*path), c.expected) << *path;
        }
    }
}

// Two programs, or two devices behind one address (port forwarding), never
// share a staged name.
TEST(StagedPath, EveryStagingHasANameOfItsOwn) {
    const std::optional<std::string> first = StagedPathFor("/s/TMP", "192.168.77.50", "fw.tar");
    const std::optional<std::string> second = StagedPathFor("/s/TMP", "192.168.77.50", "fw.tar");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(StagedTail(*first), StagedTail(*second));
    EXPECT_NE(first->find(StagingInstance()), std::string::npos) << *first;
    EXPECT_TRUE(IsOwnStagingName(*first));
    EXPECT_FALSE(IsOwnStagingName("/s/TMP/192.168.77.50.tar"));
}

class UpgradeTest : public LanTest {
protected:
    void SetUp() override {
        // Staged beside the test binary, as in the build tree.
        fs::create_directories(lt::ModuleDirectory() + "/TMP");
        // The source files get a folder apart from TMP, so a check that no staged copy exists
        // cannot find the source instead.
        m_files = fs::path(lt::ModuleDirectory()) / "upgrade-test.files";
        fs::create_directories(m_files);
    }

    // A firmware file for `kind` whose name has a suffix.
    std::string Firmware(uint32_t kind, const std::string& version, uint64_t payload = 64 << 10) {
        std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(kind, version, payload);
        // The name depends on the kind alone: a second call for the same kind overwrites the file
        // and returns the same path. The suffix makes the staged copy "<ip>.v2.tar".
        fs::path path = m_files / ("fw-" + std::to_string(kind) + ".v2.tar");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return path.string();
    }

    // Progress values of one device in order of arrival, with 100 for success and -1 for failure
    // among them.
    std::vector<int> Progress(const CUpgradeDevice* device) const {
        std::vector<int> values;
        for (const ListenerEvent& e : m_listener.Events()) {
            if (e.report == Report::Progress && e.device == device) {
                values.push_back(e.value);
            }
        }
        return values;
    }

    // The reports of one device as text: "S1" for online, "P37" for 37%.
    std::vector<std::string> Story(const CUpgradeDevice* device) const {
        std::vector<std::string> story;
        for (const ListenerEvent& e : m_listener.Events()) {
            if (e.device == device &&
                (e.report == Report::Status || e.report == Report::Progress)) {
                // Status and progress share one list so that tests can check their order against
                // each other. Offline becomes "S0" and a failed upgrade "P-1".
                story.push_back((e.report == Report::Status ? "S" : "P") + std::to_string(e.value));
            }
        }
        return story;
    }

    fs::path m_files;
};

// Percentages in between rise within 1..99.
void ExpectRisingPercentages(const std::vector<int>& progress) {
    // Leaves out the last value, which is the final result: of {1, 40, 100} only 1 and 40 are
    // checked. Writing the bound as i + 1 also keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress[i], 1);
        EXPECT_LE(progress[i], 99);
        if (i > 0) {
            EXPECT_GT(progress[i], progress[i - 1]);
        }
    }
}

TEST_F(UpgradeTest, CameraReportsSuccessAtTheEndOfTheTransferThenGoesOffline) {
    int emulated;
    CUpgradeDevice* device = ConnectOnline(DeviceAt("127.0.0.10", DEV_TYPE_IPC), &emulated);

    ASSERT_TRUE(device->StartUpgrade(Firmware(DEV_TYPE_IPC, "V2.0.0").c_str()));
    EXPECT_EQ(fs::path(device->StagedPath()).parent_path(), StagingFolder());
    EXPECT_EQ(StagedTail(device->StagedPath()), "127.0.0.10.v2.tar");
    EXPECT_TRUE(fs::exists(device->StagedPath()));

    // Success, offline at once, and online again once the camera is back.
    auto endsWell = [&] {
        std::vector<std::string> story = Story(device);
        return story.size() >= 3 && std::vector<std::string>(story.end() - 3, story.end()) ==
                                        std::vector<std::string>{"P100", "S0", "S1"};
    };
    bool back = WaitUntil(endsWell, WAIT_LIMIT);
    ASSERT_TRUE(back) << ::testing::PrintToString(Story(device));
    std::vector<int> progress = Progress(device);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    ExpectRisingPercentages(progress);
    EXPECT_EQ(device->UpgradeHandle(), 0);
    EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).config.version, "V2.0.0");

    // Offline once the camera itself ended the session to restart: no
    // logout went to it, and the one login after the install is to the
    // camera back from its restart, never to it still on its way down.
    std::vector<std::string> operations = m_lan.Emulator().Operations(emulated);
    auto installed = std::find(operations.begin(), operations.end(), "Installed V2.0.0");
    ASSERT_NE(installed, operations.end()) << ::testing::PrintToString(operations);
    EXPECT_EQ(std::vector<std::string>(installed + 1, operations.end()),
              std::vector<std::string>{"Login admin"})
        << ::testing::PrintToString(operations);
    EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).rebootCount, 1);
}

TEST_F(UpgradeTest, RecorderReportsSuccessOnlyWhenItIsBackOnline) {
    uint32_t kinds[] = {DEV_TYPE_DVR, DEV_TYPE_NVR};
    int index = 0;
    for (uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(DeviceAt("127.0.0." + std::to_string(20 + index++), kind), &emulated);

        ASSERT_TRUE(device->StartUpgrade(Firmware(kind, "V3.1.0").c_str()));
        ASSERT_TRUE(m_listener.WaitFor(
            [&](const std::vector<ListenerEvent>& events) {
                return !events.empty() && events.back().device == device &&
                       events.back().report == Report::Progress && events.back().value == 100;
            },
            WAIT_LIMIT));
        // No offline report while it restarted; its new login came first.
        std::vector<std::string> story = Story(device);
        EXPECT_EQ(std::count(story.begin(), story.end(), "S0"), 0);
        EXPECT_EQ(std::count(story.begin(), story.end(), "S1"), 2);
        EXPECT_EQ(story[story.size() - 2], "S1");
        ExpectRisingPercentages(Progress(device));
        // The handle is closed right after the report.
        EXPECT_TRUE(WaitUntil([&] { return device->UpgradeHandle() == 0; }, WAIT_LIMIT));
        EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).config.version, "V3.1.0");
    }
}

// The same recorder upgraded twice in one run, with something in between
// that makes the status thread log in again. That login belongs to no
// upgrade: the second upgrade's success still waits for the restart it
// causes, and is reported once.
TEST_F(UpgradeTest, RecorderUpgradedTwiceWaitsForItsReturnEachTime) {
    struct Case {
        const char* name;
        void (*between)(lt::devsim::Emulator&, int emulated, CUpgradeDevice& device);
    } cases[] = {
        {"a restart", [](lt::devsim::Emulator& lan, int emulated,
                         CUpgradeDevice&) { lan.Reboot(emulated); }},
        {"a lost link", [](lt::devsim::Emulator& lan, int emulated,
                           CUpgradeDevice&) { lan.DropConnections(emulated); }},
        {"a fresh login after a network change",
         [](lt::devsim::Emulator&, int, CUpgradeDevice& device) { device.MarkOffline(); }},
    };
    std::string first = Firmware(DEV_TYPE_NVR, "V3.1.0");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lt::devsim::DeviceConfig config =
            DeviceAt("127.0.0." + std::to_string(50 + index++), DEV_TYPE_NVR);
        config.rebootMs = 300;
        config.installMs = 200;
        int emulated;
        CUpgradeDevice* device = ConnectOnline(config, &emulated);
        auto successes = [&] {
            std::vector<int> progress = Progress(device);
            return std::count(progress.begin(), progress.end(), 100);
        };
        auto online = [&] {
            std::vector<int> reports = m_listener.StatusReports(device);
            return std::count(reports.begin(), reports.end(), 1);
        };
        ASSERT_TRUE(device->StartUpgrade(first.c_str()));
        ASSERT_TRUE(WaitUntil([&] { return successes() == 1; }, WAIT_LIMIT));
        ASSERT_TRUE(WaitUntil([&] { return device->UpgradeHandle() == 0; }, WAIT_LIMIT));

        long loginsBefore = online();
        c.between(m_lan.Emulator(), emulated, *device);
        ASSERT_TRUE(WaitUntil([&] { return online() == loginsBefore + 1; }, WAIT_LIMIT));

        size_t mark = Story(device).size();
        ASSERT_TRUE(device->StartUpgrade(Firmware(DEV_TYPE_NVR, "V3.2.0").c_str()));
        ASSERT_TRUE(WaitUntil([&] { return successes() == 2; }, WAIT_LIMIT));
        std::vector<std::string> story = Story(device);
        std::vector<std::string> second(story.begin() + static_cast<long>(mark), story.end());
        // Back online (the restart after the install) just before success.
        ASSERT_GE(second.size(), 2u);
        EXPECT_EQ(second[second.size() - 2], "S1") << ::testing::PrintToString(second);
        EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).config.version, "V3.2.0");
        EXPECT_TRUE(WaitUntil([&] { return device->UpgradeHandle() == 0; }, WAIT_LIMIT))
            << "the upgrade handle would silence offline reports for good";
    }
}

TEST_F(UpgradeTest, StartThatCannotRunReportsFailureAndLeavesNoCopy) {
    std::string firmware = Firmware(DEV_TYPE_IPC, "V2.0.0");
    struct Case {
        const char* name;
        void (*prepare)(lt::devsim::Emulator&, int emulated, CUpgradeDevice& device);
        bool reportsFailure;
    } cases[] = {
        {"the record's ip names no file",
         [](lt::devsim::Emulator&, int, CUpgradeDevice& device) {
             device.UpdateRecord(
                 [](DeviceRecord& record) { SetFieldText(record.ip, "127.000.0.1"); });
         },
         true},
        {"not logged in",
         [](lt::devsim::Emulator&, int, CUpgradeDevice& device) {
             CDeviceInternals::SetLoginHandle(device, 0);
         },
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(DeviceAt("127.0.0." + std::to_string(30 + index++)), &emulated);
        // The status thread must not log in again behind the test's back.
        CDeviceInternals::StopStatusThread(*device);
        c.prepare(m_lan.Emulator(), emulated, *device);
        const std::string tail = std::string(FieldText(device->RecordCopy().ip)) + ".v2.tar";

        EXPECT_FALSE(device->StartUpgrade(firmware.c_str()));

        EXPECT_EQ(Progress(device), c.reportsFailure ? std::vector<int>{-1} : std::vector<int>{});
        EXPECT_EQ(OwnStagedPath(StagingFolder(), tail), "");
        EXPECT_EQ(device->UpgradeHandle(), 0);
    }
}

TEST_F(UpgradeTest, RefusalByTheDeviceIsAFailedProgress) {
    int emulated;
    CUpgradeDevice* device = ConnectOnline(DeviceAt("127.0.0.35"), &emulated);
    m_lan.Emulator().SetFaults(emulated, {.refuseUpgrade = true});
    ASSERT_TRUE(device->StartUpgrade(Firmware(DEV_TYPE_IPC, "V2.0.0").c_str()));
    EXPECT_TRUE(m_listener.WaitForCount(Report::Progress, device, 1, WAIT_LIMIT));
    EXPECT_EQ(Progress(device), std::vector<int>{-1});
    EXPECT_GT(device->UpgradeHandle(), 0);
}

// A failed upgrade's thread keeps polling; the next upgrade ends it, so the
// new upgrade is reported once.
TEST_F(UpgradeTest, UpgradeAfterAFailedOneIsReportedOnce) {
    int emulated;
    CUpgradeDevice* device = ConnectOnline(DeviceAt("127.0.0.36"), &emulated);
    std::string firmware = Firmware(DEV_TYPE_IPC, "V2.0.0");
    m_lan.Emulator().SetFaults(emulated, {.refuseUpgrade = true});
    ASSERT_TRUE(device->StartUpgrade(firmware.c_str()));
    ASSERT_TRUE(m_listener.WaitForCount(Report::Progress, device, 1, WAIT_LIMIT));

    // Default faults again, so the device accepts the second upgrade.
    m_lan.Emulator().SetFaults(emulated, {});
    ASSERT_TRUE(device->StartUpgrade(firmware.c_str()));
    // Online, offline for the restart, online again. A camera's 100 comes before it goes offline,
    // so all progress is in by then.
    ASSERT_TRUE(m_listener.WaitForStatus(device, {1, 0, 1}, WAIT_LIMIT));
    std::vector<int> progress = Progress(device);
    EXPECT_EQ(progress.front(), -1);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    // Skips the -1 of the first upgrade, which would fail the lower bound of 1.
    ExpectRisingPercentages(std::vector<int>(progress.begin() + 1, progress.end()));
}

TEST_F(UpgradeTest, CancelEndsReportsAndDeletesTheCopy) {
    lt::devsim::DeviceConfig config = DeviceAt("127.0.0.40");
    // About ten seconds of transfer.
    config.faults.linkBytesPerSecond = 100 << 10;
    // Never destroyed: a status thread may use its protocol until it ends.
    static CObservedProtocol& protocol = *new CObservedProtocol(lt::device::DefaultProtocol());
    int emulated;
    CUpgradeDevice* device = ConnectOnline(config, &emulated, 0, protocol);
    ASSERT_TRUE(device->StartUpgrade(Firmware(DEV_TYPE_IPC, "V2.0.0", 1 << 20).c_str()));
    ASSERT_TRUE(m_listener.WaitForCount(Report::Progress, device, 1, WAIT_LIMIT));

    device->CancelUpgrade();
    size_t reports = Progress(device).size();
    EXPECT_EQ(device->UpgradeHandle(), 0);
    EXPECT_FALSE(fs::exists(device->StagedPath()));
    // A progress thread still running would read the closed upgrade within
    // a second and report it failed; the device's status is polled once a
    // second meanwhile, so three polls are later than that report.
    const int32_t login = device->LoginHandle();
    ASSERT_TRUE(protocol.WaitForStatusPolls(login, protocol.StatusPolls(login) + 3, WAIT_LIMIT));
    EXPECT_EQ(Progress(device).size(), reports);
    EXPECT_EQ(m_listener.StatusReports(device), std::vector<int>{1});
}

}  // namespace
}  // namespace lt::testing
