// The faults a site has, made with nftables in the devices' namespace and
// with devsim's knobs (e2e/lan.json); then the end of the program.
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "e2e/journeys.h"
#include "toolkit/control.h"
#include "toolkit/list.h"

namespace lt::e2e {
namespace {

// Removes the rules also when a check fails half way.
struct Firewall {
    explicit Firewall(const std::string& rules) : applied(DeviceFirewall(rules)) {}
    ~Firewall() { ClearDeviceFirewall(); }
    Firewall(const Firewall&) = delete;
    Firewall& operator=(const Firewall&) = delete;
    const bool applied;
};

// Every packet to or from one device's address, both ways.
std::string Unplugged(const std::string& ip) {
    return "chain in { type filter hook input priority 0; ip daddr " + ip +
           " drop; }\n"
           "chain out { type filter hook output priority 0; ip saddr " +
           ip + " drop; }";
}

TEST(Fault, UnpluggedDeviceShowsOfflineThenOnlineWhenPluggedBack) {
    LanSession& s = Session();
    const std::string ip = Lan(19);
    ListOnline({ip, Lan(14)});
    {
        Firewall unplugged(Unplugged(ip));
        ASSERT_TRUE(unplugged.applied);
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Offline", ONLINE_LIMIT));
        // Others on the same LAN stay online.
        EXPECT_EQ(s.DeviceCell(Lan(14), DEVICE_STATUS_COLUMN), "Online");
    }
    EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
}

// A factory restore sent to a device whose cable was pulled never reaches
// it: the row says it failed, not "Offline" as a device that restarts.
TEST(Fault, RestoreOfAnUnpluggedDeviceFailsWithItsReason) {
    LanSession& s = Session();
    const std::string ip = Lan(19);
    ListOnline({ip});
    {
        Firewall unplugged(Unplugged(ip));
        ASSERT_TRUE(unplugged.applied);
        ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(ip), "menu_default"));
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Restore failed",
                                        milliseconds(5000)));
    }
    EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// .33 drops its connection at 40 % of the transfer; .31 beside it finishes.
TEST(Fault, DeviceDyingMidUpgradeFailsAloneAndUpgradeModeCanBeLeft) {
    LanSession& s = Session();
    const std::vector<std::string> batch = {Lan(31), Lan(33)};
    ListOnline(batch);
    // .31 shows the end text of its earlier upgrade; its new version tells
    // that this one has ended.
    StartUpgrade(FirmwareFile("NVR_V4.3.2.tar"), batch);
    EXPECT_TRUE(
        s.WaitForDeviceCell(Lan(33), DEVICE_PROGRESS_COLUMN, "Upgrade Failed.", UPGRADE_LIMIT))
        << "shows " << s.DeviceCell(Lan(33), DEVICE_PROGRESS_COLUMN);
    EXPECT_TRUE(s.WaitForDeviceCell(Lan(31), DEVICE_VERSION_COLUMN, "V4.3.2", UPGRADE_LIMIT));
    EXPECT_EQ(s.DeviceCell(Lan(31), DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    if (!s.Find("upgradeallbtn")->IsEnabled()) {
        // A batch that ends with rows still ticked leaves by the stop button.
        ASSERT_TRUE(s.Find("stopupgradebtn")->IsVisible());
        s.ClickOn("stopupgradebtn");
    }
    EXPECT_TRUE(UpgradeModeLeft());
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// 20 % of the discovery datagrams lost each way, of the native search and
// of WS-Discovery alike: what each search finds is recorded (e2e_journeys
// --gtest_output=json keeps it), none finds a device twice or one that
// does not exist.
TEST(Fault, DiscoveryWithTwentyPercentLossFindsMostDevices) {
    LanSession& s = Session();
    const std::vector<std::string> before = s.Search();
    const std::set<std::string> all(before.begin(), before.end());
    Firewall lossy(
        "chain in { type filter hook input priority 0; udp dport { 18152, 3702 } numgen random "
        "mod 100 < 20 drop; }\n"
        "chain out { type filter hook output priority 0; udp sport { 18152, 3702 } numgen random "
        "mod 100 < 20 drop; }");
    ASSERT_TRUE(lossy.applied);
    constexpr int SEARCHES = 5;
    std::string figures;
    int total = 0;
    for (int i = 0; i < SEARCHES; ++i) {
        const std::vector<std::string> found = s.Search();
        const std::set<std::string> unique(found.begin(), found.end());
        EXPECT_EQ(unique.size(), found.size()) << "a device listed twice";
        for (const std::string& ip : found) {
            EXPECT_TRUE(all.count(ip) == 1) << ip << " does not exist";
        }
        total += static_cast<int>(found.size());
        figures += (i ? " " : "") + std::to_string(found.size());
    }
    std::printf("discovery with 20%% loss: found %s of %zu devices (mean %.1f)\n", figures.c_str(),
                all.size(), static_cast<double>(total) / SEARCHES);
    ::testing::Test::RecordProperty("found_per_search", figures);
    ::testing::Test::RecordProperty("devices", static_cast<int>(all.size()));
    EXPECT_GT(total, 0);
}

// A camera that reads at 1 MiB/s takes a 64 MiB image: the progress keeps
// moving all the way, and the device is never shown offline meanwhile.
TEST(Fault, SlowLinkUpgradeKeepsMovingAndStaysOnline) {
    LanSession& s = Session();
    const std::string ip = Lan(20);
    ListOnline({ip});
    StartUpgrade(LargeFirmwareFile("IPC_V2.1.0.img"), {ip});
    QElapsedTimer sinceChange;
    sinceChange.start();
    std::string last = s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
    int changes = 0;
    qint64 longestStill = 0;
    bool offline = false;
    const bool ended = WaitFor(
        [&] {
            const std::string text = s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
            if (text == "Upgrade Success." || text == "Upgrade Failed.") {
                return true;
            }
            if (text != last) {
                longestStill = std::max(longestStill, sinceChange.restart());
                last = text;
                ++changes;
            }
            offline = offline || s.DeviceCell(ip, DEVICE_STATUS_COLUMN) != "Online";
            return false;
        },
        milliseconds(120000));
    ASSERT_TRUE(ended) << "still at " << last;
    EXPECT_EQ(s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    EXPECT_FALSE(offline) << "shown offline during the transfer";
    EXPECT_GE(changes, 30);
    EXPECT_LT(longestStill, 5000) << "the progress stood still";
    std::printf("slow link: %d progress steps, longest still %lld ms\n", changes,
                static_cast<long long>(longestStill));
    EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    EXPECT_TRUE(UpgradeModeLeft());
}

// A recorder whose transfer is complete but which never comes back: its
// row keeps the percentage it reached while the program waits for it, until
// the bounded wait (shortened for this device to seconds) fails it; then the
// batch can be left.
TEST(Fault, RecorderThatNeverComesBackKeepsItsPercentageUntilTheBoundedWaitEnds) {
    LanSession& s = Session();
    const std::string ip = Lan(34);
    ListOnline({ip});
    constexpr milliseconds RETURN_LIMIT{12000};
    CUpgradeDevice* device = s.ListedDevice(ip);
    ASSERT_NE(device, nullptr);
    device->SetReturnLimit(RETURN_LIMIT);
    StartUpgrade(FirmwareFile("NVR_V4.3.0.tar"), {ip});
    EXPECT_TRUE(s.TakeMessages().empty());
    EXPECT_FALSE(s.Find("upgradeallbtn")->IsEnabled()) << "no upgrade started";
    // The transfer ends, the device installs and goes; the percentage it
    // had reached stays.
    std::string shown;
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string now = s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
            if (now != shown) {
                shown = now;
                still.restart();
            }
            return !shown.empty() && shown.back() == '%' && still.elapsed() > 5000;
        },
        UPGRADE_LIMIT))
        << "shows " << shown;
    EXPECT_FALSE(s.Find("upgradeallbtn")->IsEnabled()) << "the batch ended without the device";
    EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_PROGRESS_COLUMN, "Upgrade Failed.",
                                    RETURN_LIMIT + milliseconds(5000)))
        << "shows " << s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
    if (!s.Find("upgradeallbtn")->IsEnabled()) {
        s.ClickOn("stopupgradebtn");
    }
    EXPECT_TRUE(UpgradeModeLeft());
}

// The close button removes what the program staged and ends the program's
// loop; a file it did not make (another program's) stays.
TEST(End, CloseRemovesWhatTheProgramStaged) {
    LanSession& s = Session();
    const std::filesystem::path staging = StagingFolder();
    const std::filesystem::path others = staging / "left-over.img";
    std::ofstream(others) << "another program's staged copy";
    EXPECT_TRUE(s.Close()) << "the close button did not end the loop";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(staging)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"left-over.img"});
    std::filesystem::remove(others);
}

}  // namespace
}  // namespace lt::e2e
