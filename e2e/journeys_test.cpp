// The user journeys of the program, in the order of a day on a site.
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <map>
#include <set>

#include "e2e/journeys.h"
#include "toolkit/control.h"
#include "toolkit/dialogs.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"
#include "ui/menu_wnd.h"
#include "ui/network_config_wnd.h"

namespace lt::e2e {

namespace {

std::unique_ptr<LanSession> g_session;

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_session = std::make_unique<LanSession>(); }
    void TearDown() override { g_session.reset(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

LanSession& Session() {
    return *g_session;
}

std::vector<std::string> MainSegmentDevices() {
    std::vector<std::string> ips;
    for (int host : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 31, 32, 33, 34, 41, 56}) {
        ips.push_back(Lan(host));
    }
    ips.emplace_back("10.20.30.40");
    return ips;
}

std::vector<std::string> OnvifCameras() {
    std::vector<std::string> ips;
    for (int host : {51, 52, 53, 54, 55, 57, 58, 59, 60, 61}) {
        ips.push_back(Lan(host));
    }
    return ips;
}

void ListOnline(const std::vector<std::string>& ips) {
    LanSession& s = Session();
    const bool searched = std::all_of(ips.begin(), ips.end(), [&](const std::string& ip) {
        return LanSession::RowOf(s.SearchList(), SEARCH_IP_COLUMN, ip) >= 0;
    });
    if (!searched) {
        s.Search();
    }
    s.AddFromSearch(ips);
    for (const std::string& ip : ips) {
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT))
            << ip << " shows " << s.DeviceCell(ip, DEVICE_STATUS_COLUMN);
    }
}

void StartUpgrade(const std::string& file, const std::vector<std::string>& ips) {
    LanSession& s = Session();
    s.ChooseFile(file);
    s.ClickOn("scanbtn");
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, ips);
    s.ClickOn("upgradeallbtn");
}

bool WaitForUpgradeEnd(const std::vector<std::string>& ips, milliseconds limit) {
    LanSession& s = Session();
    return WaitFor(
        [&] {
            return std::all_of(ips.begin(), ips.end(), [&](const std::string& ip) {
                const std::string text = s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
                return text == "Upgrade Success." || text == "Upgrade Failed.";
            });
        },
        limit);
}

bool UpgradeModeLeft() {
    return WaitFor([] { return Session().Find("upgradeallbtn")->IsEnabled(); }, milliseconds(5000));
}

void ApplyNetworkChange(CWindowWnd* window, CPaintManagerUI& pm) {
    CControlUI* apply = pm.FindControl("settingbtn");
    WaitFor([apply] { return apply->IsEnabled(); }, milliseconds(3000));
    Click(window->GetHWND(), apply);
}

void SaveFromSiteMenu(const char* item, const std::string& path) {
    LanSession& s = Session();
    SetSaveFileDialogHook([path](HWND, const CDuiString&, CDuiString& chosen) {
        chosen = path.c_str();
        return true;
    });
    s.ClickOn("sitebtn");
    CMenuWnd* menu = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"))) != nullptr; },
        milliseconds(3000)));
    CControlUI* entry = menu->PaintManager().FindControl(item);
    ASSERT_NE(entry, nullptr) << item;
    ASSERT_TRUE(WaitFor([&] { return entry->GetPos().bottom > 0; }, milliseconds(3000)));
    Click(menu->GetHWND(), entry);
    ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("MenuWnd") == nullptr; }, milliseconds(3000)));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); }, milliseconds(10000)))
        << path;
    SetSaveFileDialogHook(nullptr);
}

namespace {

// Upgrades `ips` with `file` and checks that each ends with success and,
// once back from its reboot, online with `version` (a later one than it
// has, so that an end text left from an earlier upgrade is not taken for
// this one's). A recorder reports success only once it is back: the row
// that shows success after its percentages already shows the new version.
void UpgradeToVersion(const std::string& file, const std::vector<std::string>& ips,
                      const std::string& version, bool recorders = false) {
    LanSession& s = Session();
    StartUpgrade(file, ips);
    EXPECT_TRUE(s.TakeMessages().empty());
    EXPECT_FALSE(s.Find("upgradeallbtn")->IsEnabled()) << "no upgrade started";
    std::map<std::string, bool> sawPercent;
    std::map<std::string, std::string> versionAtSuccess;
    const bool ended = WaitFor(
        [&] {
            bool all = true;
            for (const std::string& ip : ips) {
                const std::string text = s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
                if (!text.empty() && text.back() == '%') {
                    sawPercent[ip] = true;
                } else if (text == "Upgrade Success." && sawPercent[ip] &&
                           versionAtSuccess.count(ip) == 0) {
                    versionAtSuccess[ip] = s.DeviceCell(ip, DEVICE_VERSION_COLUMN);
                }
                all = all && text == "Upgrade Success." &&
                      s.DeviceCell(ip, DEVICE_VERSION_COLUMN) == version &&
                      s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online";
            }
            return all;
        },
        UPGRADE_LIMIT);
    for (const std::string& ip : ips) {
        SCOPED_TRACE(ip);
        EXPECT_TRUE(ended) << s.DeviceCell(ip, DEVICE_STATUS_COLUMN) << ", "
                           << s.DeviceCell(ip, DEVICE_VERSION_COLUMN) << ", "
                           << s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
        if (recorders) {
            ASSERT_TRUE(sawPercent[ip]) << "no progress shown";
            EXPECT_EQ(versionAtSuccess[ip], version) << "success shown before the device was back";
        }
    }
    EXPECT_TRUE(UpgradeModeLeft());
}

const std::vector<std::string> CAMERAS = {Lan(11), Lan(12), Lan(13)};
const std::vector<std::string> RECORDERS = {Lan(31), Lan(32)};

}  // namespace

// A dozen and more devices of every kind answer one search: the one on a
// wrong subnet too (its reply is a broadcast), the one behind the PC's
// second interface, and the ONVIF cameras.
TEST(Journey, SearchFindsEveryDeviceOnBothInterfacesOnce) {
    const std::vector<std::string> found = Session().Search();
    std::vector<std::string> expected = MainSegmentDevices();
    expected.emplace_back(FAR_DEVICE);
    for (const std::string& camera : OnvifCameras()) {
        expected.push_back(camera);
    }
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(found.size(), expected.size()) << "a device is listed twice";
}

// Ticked results with the login dialog's default login, ticked results with
// a login typed into it, and one typed by hand on its own data port; each
// logs in.
TEST(Journey, AddFromTheSearchAndByHandAndEachComesOnline) {
    LanSession& s = Session();
    s.AddFromSearch({Lan(11), Lan(12)});
    s.AddFromSearchWithLogin({Lan(13)}, "installer", "Cam#2024");
    s.AddByHand(Lan(23), "6036", KIND_DVR, "admin", "");
    struct Expected {
        std::string ip;
        const char* kind;
    } devices[] = {{Lan(11), "IPC"}, {Lan(12), "IPC"}, {Lan(13), "IPC"}, {Lan(23), "DVR"}};
    for (const Expected& d : devices) {
        SCOPED_TRACE(d.ip);
        ASSERT_GE(s.DeviceRow(d.ip), 0) << "not listed";
        EXPECT_TRUE(s.WaitForDeviceCell(d.ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT))
            << "shows " << s.DeviceCell(d.ip, DEVICE_STATUS_COLUMN);
        EXPECT_EQ(s.DeviceCell(d.ip, DEVICE_KIND_COLUMN), d.kind);
    }
    // The hand-added recorder's version comes from the search's details.
    EXPECT_TRUE(s.WaitForDeviceCell(Lan(23), DEVICE_VERSION_COLUMN, "V3.0.2", ONLINE_LIMIT))
        << "shows " << s.DeviceCell(Lan(23), DEVICE_VERSION_COLUMN);
    EXPECT_EQ(s.DeviceList()->GetCount(), 4);
}

TEST(Journey, CamerasUpgradeThroughTheirRebootTwice) {
    ListOnline(CAMERAS);
    UpgradeToVersion(FirmwareFile("IPC_V2.1.0.img"), CAMERAS, "V2.1.0");
    UpgradeToVersion(FirmwareFile("IPC_V2.1.1.img"), CAMERAS, "V2.1.1");
}

TEST(Journey, RecordersUpgradeThroughTheirReboot) {
    ListOnline(RECORDERS);
    UpgradeToVersion(FirmwareFile("NVR_V4.3.0.tar"), RECORDERS, "V4.3.0", true);
}

TEST(Journey, RecordersUpgradeASecondTime) {
    LanSession& s = Session();
    ListOnline(RECORDERS);
    // A restart between the two: each logs in again after its first upgrade.
    for (const std::string& ip : RECORDERS) {
        ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(ip), "menu_restart"));
    }
    for (const std::string& ip : RECORDERS) {
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    }
    UpgradeToVersion(FirmwareFile("NVR_V4.3.1.tar"), RECORDERS, "V4.3.1", true);
}

// A camera file with a recorder ticked among the cameras: refused with the
// kind message, and no device starts.
TEST(Journey, KindMismatchIsRefused) {
    LanSession& s = Session();
    ListOnline({Lan(11), Lan(21)});
    StartUpgrade(FirmwareFile("IPC_V2.1.0.img"), {Lan(11), Lan(21)});
    const std::vector<std::string> messages = s.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "IPC upgrade files cannot be upgraded to other types of devices!");
    EXPECT_TRUE(s.Find("upgradeallbtn")->IsEnabled()) << "upgrade mode was entered";
    RunEventsFor(milliseconds(500));
    EXPECT_EQ(s.DeviceCell(Lan(21), DEVICE_PROGRESS_COLUMN), "");
    EXPECT_EQ(s.DeviceCell(Lan(21), DEVICE_STATUS_COLUMN), "Online");
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// Through the SDK: the device restarts at its new address and the row
// follows it there.
TEST(Journey, NetworkChangeThroughTheSdkComesBackAtTheNewAddress) {
    LanSession& s = Session();
    ListOnline({Lan(15)});
    OnWindow dialog("networkconfig_wnd", [](CWindowWnd* window, CPaintManagerUI& pm) {
        // The read on open runs on a worker; the edits take typing after it.
        auto* config = dynamic_cast<CNetWorkConfigWnd*>(window);
        WaitFor([config] { return config != nullptr && !config->IsExchanging(); },
                milliseconds(8000));
        Type(window->GetHWND(), pm.FindControl("ipedit"), "192.168.77.115");
        ApplyNetworkChange(window, pm);
    });
    ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(Lan(15)), "menu_network"));
    ASSERT_TRUE((WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran()));
    ASSERT_TRUE(
        WaitFor([] { return VisibleWindowOf("networkconfig_wnd") == nullptr; }, milliseconds(5000)))
        << "the dialog did not apply the change";
    EXPECT_TRUE(s.WaitForDeviceCell("192.168.77.115", DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT))
        << "row at the old address shows " << s.DeviceCell(Lan(15), DEVICE_STATUS_COLUMN);
    EXPECT_LT(s.DeviceRow(Lan(15)), 0);
}

// By broadcast, for a device only known from the search: the next search
// finds it at its new address, and no longer at the old one.
TEST(Journey, NetworkChangeByBroadcastIsFoundAtTheNewAddress) {
    LanSession& s = Session();
    if (LanSession::RowOf(s.SearchList(), SEARCH_IP_COLUMN, Lan(16)) < 0) {
        s.Search();
    }
    OnWindow dialog("networkconfig_wnd", [](CWindowWnd* window, CPaintManagerUI& pm) {
        Type(window->GetHWND(), pm.FindControl("ipedit"), "192.168.77.116");
        ApplyNetworkChange(window, pm);
    });
    ASSERT_TRUE(s.MenuCommand(s.SearchList(),
                              LanSession::RowOf(s.SearchList(), SEARCH_IP_COLUMN, Lan(16)),
                              "menu_network"));
    ASSERT_TRUE((WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran()));
    ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("networkconfig_wnd") == nullptr; },
                        milliseconds(5000)));
    std::vector<std::string> found;
    // The device is silent while it restarts.
    ASSERT_TRUE(WaitFor(
        [&] {
            found = s.Search();
            return Contains(found, "192.168.77.116");
        },
        milliseconds(20000)));
    EXPECT_FALSE(Contains(found, Lan(16)));
}

// Restore and restart: the row shows "Offline" once sent, the device really
// restarts, and its row comes back online.
TEST(Journey, RestoreAndRestartOfACameraAndARecorder) {
    LanSession& s = Session();
    ListOnline({Lan(17), Lan(22), Lan(21)});
    struct Case {
        std::string ip;
        const char* command;
    } cases[] = {
        {Lan(22), "menu_default"},
        {Lan(17), "menu_restart"},
        {Lan(21), "menu_restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip + " " + c.command);
        ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(c.ip), c.command));
        // The command runs on a worker; the row says Offline once it is sent.
        EXPECT_TRUE(s.WaitForDeviceCell(c.ip, DEVICE_STATUS_COLUMN, "Offline", milliseconds(5000)));
        // These devices take three seconds to restart (e2e/lan.json); one
        // that had not restarted would be logged in again at once.
        RunEventsFor(milliseconds(1500));
        EXPECT_EQ(s.DeviceCell(c.ip, DEVICE_STATUS_COLUMN), "Offline") << "no restart";
        EXPECT_TRUE(s.WaitForDeviceCell(c.ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    }
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// A device typed in with a wrong password stays offline; its information
// dialog takes the right one and it logs in.
TEST(Journey, InformationDialogFixesTheWrongPasswordOfAnOfflineDevice) {
    LanSession& s = Session();
    s.AddByHand(Lan(18), "5000", KIND_IPC, "admin", "wrong");
    ASSERT_GE(s.DeviceRow(Lan(18)), 0);
    RunEventsFor(milliseconds(2500));
    ASSERT_EQ(s.DeviceCell(Lan(18), DEVICE_STATUS_COLUMN), "Offline");
    OnWindow dialog("device_local_info_wnd", [](CWindowWnd* window, CPaintManagerUI& pm) {
        Type(window->GetHWND(), pm.FindControl("pwdedit"), "site-7");
        Click(window->GetHWND(), pm.FindControl("okbtn"));
    });
    ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(Lan(18)), "menu_local_info"));
    ASSERT_TRUE((WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran()));
    EXPECT_TRUE(s.WaitForDeviceCell(Lan(18), DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// A search while a batch runs: the window stays in upgrade mode until the
// batch ends, and the batch ends as it would without the search. No
// address can be assigned meanwhile: a change frame would reboot the
// camera mid-install.
TEST(Journey, SearchAndAssignDuringABatch) {
    LanSession& s = Session();
    ListOnline({Lan(14)});
    StartUpgrade(FirmwareFile("IPC_V2.1.0.img"), {Lan(14)});
    ASSERT_FALSE(s.Find("upgradeallbtn")->IsEnabled());
    s.Search();
    for (const char* command : {"modifybtn", "assignbtn", "addmanualbtn", "deleteallbtn"}) {
        EXPECT_FALSE(s.Find(command)->IsEnabled()) << command << " enabled during the batch";
    }
    const int row = LanSession::RowOf(s.SearchList(), SEARCH_IP_COLUMN, Lan(14));
    ASSERT_GE(row, 0);
    s.SetTick(s.SearchList(), row, true);
    {
        // Should the dialog open, it is closed again at once.
        OnWindow dialog("assignaddresses_wnd", [](CWindowWnd* window, CPaintManagerUI& pm) {
            Click(window->GetHWND(), pm.FindControl("closebtn"));
        });
        Click(s.Widget(), s.Find("assignbtn"));
        RunEventsFor(milliseconds(300));
        EXPECT_FALSE(dialog.Done()) << "the assign dialog opened during a batch";
    }
    ASSERT_TRUE(WaitForUpgradeEnd({Lan(14)}, UPGRADE_LIMIT));
    EXPECT_EQ(s.DeviceCell(Lan(14), DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    EXPECT_TRUE(UpgradeModeLeft());
    EXPECT_TRUE(s.Find("assignbtn")->IsEnabled());
    s.SetTick(s.SearchList(), row, false);
}

// The keys that move through the device list tick nothing: three Down
// presses and a Delete once removed three devices.
TEST(Journey, ArrowKeysMoveThroughTheDeviceListAndTickNothing) {
    LanSession& s = Session();
    CListUI* list = s.DeviceList();
    ASSERT_GE(list->GetCount(), 4);
    s.TickOnly(list, DEVICE_IP_COLUMN, {});
    list->EnsureVisible(0);
    // A click on the first row makes it current (and ticks it), a second
    // one unticks it again.
    Click(s.Widget(), list->GetItemAt(0));
    Click(s.Widget(), list->GetItemAt(0));
    ASSERT_EQ(list->GetCurSel(), 0);
    ASSERT_FALSE(LanSession::Ticked(list, 0));
    const int before = list->GetCount();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Home,
                        Qt::Key_PageDown, Qt::Key_Up}) {
        QTest::keyClick(s.Widget(), key);
        RunEventsFor(milliseconds(20));
    }
    for (int row = 0; row < list->GetCount(); ++row) {
        EXPECT_FALSE(LanSession::Ticked(list, row)) << "row " << row;
    }
    QTest::keyClick(s.Widget(), Qt::Key_Delete);
    RunEventsFor(milliseconds(50));
    EXPECT_EQ(list->GetCount(), before) << "Delete after moving keys removed devices";
}

TEST(Journey, DeleteRemovesExactlyTheTickedRows) {
    LanSession& s = Session();
    ASSERT_GE(s.DeviceRow(Lan(12)), 0);
    ASSERT_GE(s.DeviceRow(Lan(13)), 0);
    const int before = s.DeviceList()->GetCount();
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {Lan(12), Lan(13)});
    s.ClickOn("deleteallbtn");
    EXPECT_LT(s.DeviceRow(Lan(12)), 0);
    EXPECT_LT(s.DeviceRow(Lan(13)), 0);
    EXPECT_EQ(s.DeviceList()->GetCount(), before - 2);
    EXPECT_GE(s.DeviceRow(Lan(11)), 0);
}

}  // namespace lt::e2e
