/*
 * Drives the main window's list context menus and their commands against emulated devices and
 * addresses where nothing answers. Most tests pass a notification straight to the window, as the
 * menu would, while one clicks an item in the real menu. The usual order is to list devices, wait
 * for a status, select a row and then send the command, because the commands act on the device
 * list's current row. Message boxes go to a hook that records the question and returns a preset
 * answer. What reached a device is read back from the emulator.
 */
#include <QApplication>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/upgrade_device.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/mouse_click.h"
#include "toolkit/win_api.h"
#include "ui/device_local_info_wnd.h"
#include "ui/menu_wnd.h"
#include "ui/network_config_wnd.h"

using lt::discovery::FieldText;

namespace lt::apptest {
namespace {

class MenuCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The hook captures this fixture, so TearDown has to clear it before the object goes. It
        // is cleared last, which keeps a box raised during the base teardown answered.
        SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString& caption, UINT) {
            // The caption is joined in front of the text, so one string comparison checks both.
            // Entries pile up through a test: a second question makes the size 2.
            m_questions.push_back(caption + ": " + text);
            return m_answer;
        });
    }
    void TearDown() override {
        CloseMenu();
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
    }
    std::vector<std::string> m_questions;
    // Yes by default, so tests that are not about the question get past it.
    int m_answer = IDYES;

    // A right-click on a list, as the toolkit reports it.
    void ContextRequest(CListUI* list) {
        TNotifyUI msg;
        msg.sType = DUI_MSGTYPE_MENU;
        msg.pSender = list;
        // A fixed point, not one computed from a row: which device the menu is for comes from the
        // list's current row, so callers use SelectRow first.
        msg.ptMouse = POINT{200, 300};
        Window().HandleNotification(msg);
    }
    // A command chosen from a menu; the menu hands it back with its list as
    // the sender.
    void Command(const char* name, CListUI* list) {
        TNotifyUI msg;
        msg.sType = name;
        msg.pSender = list;
        Window().HandleNotification(msg);
    }
    // Null when no menu is showing, which the tests use as the sign that nothing opened.
    CMenuWnd* Menu() { return dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd")); }
    void CloseMenu() {
        if (CMenuWnd* menu = Menu()) {
            DestroyWindow(menu->GetHWND());
            // Gives the loop a turn to finish the destruction before the next lookup by window
            // name.
            RunEventsFor(std::chrono::milliseconds(20));
        }
    }
    // A press and release on a menu item, as the mouse gives them.
    void ClickMenuItem(CMenuWnd* menu, const char* name) {
        CControlUI* item = menu->PaintManager().FindControl(name);
        // A failed ASSERT leaves only this helper; the calling test carries on and fails at its
        // own later wait.
        ASSERT_NE(item, nullptr) << name;
        lt::toolkit::testing::MouseClickIn(menu->GetHWND(), item->GetPos());
    }
    // Lists a device that never logs in: nothing answers at its address.
    void ListUnreachable(const char* ip) {
        ASSERT_TRUE(AddManualDevice(ip, 2, 1, 80, "admin", "", ""));
        RefillDeviceList();
    }
};

TEST_F(MenuCommands, ContextRequestDuringAnUpgradeOpensNoMenuAndChangesNoTick) {
    ASSERT_GE(ListDevice("127.0.0.2"), 0);
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    SelectRow(SearchList(), 0);
    SelectRow(DeviceList(), 0);
    // Read after both selections, so a tick changed by selecting a row is already part of the
    // baseline.
    const bool searchTick = RowTicked(SearchList(), 0);
    const bool deviceTick = RowTicked(DeviceList(), 0);

    SetUpgradeRunning(true);
    for (CListUI* list : {DeviceList(), SearchList()}) {
        ContextRequest(list);
        // Leaves time for a menu that would open late, from the loop, to show up.
        RunEventsFor(std::chrono::milliseconds(50));
        EXPECT_EQ(Menu(), nullptr);
    }
    EXPECT_EQ(RowTicked(SearchList(), 0), searchTick);
    EXPECT_EQ(RowTicked(DeviceList(), 0), deviceTick);
    // The flag was set by hand with no batch behind it, so the test has to put it back itself.
    SetUpgradeRunning(false);
}

TEST_F(MenuCommands, ContextRequestShowsTheMenuOfTheListAndTheDevicesState) {
    ASSERT_GE(ListDevice("127.0.0.2"), 0);
    // Listed second, so it is row 1 and the emulated device is row 0; the cases below refer to
    // them by these numbers.
    ListUnreachable("10.0.3.1");
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);

    // No current row on either list: nothing opens.
    for (CListUI* list : {DeviceList(), SearchList()}) {
        ContextRequest(list);
        EXPECT_EQ(Menu(), nullptr);
    }

    struct Case {
        const char* name;
        bool onSearchList;
        int row;
        int32_t kind;
    } cases[] = {
        {"online device", false, 0, MENU_KIND_REMOTE},
        {"offline device", false, 1, MENU_KIND_LOCAL},
        {"search result", true, 0, MENU_KIND_BROADCAST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListUI* list = c.onSearchList ? SearchList() : DeviceList();
        SelectRow(list, c.row);
        const bool searchTick = RowTicked(SearchList(), 0);
        // Read again in each pass, because an earlier pass has flipped ticks. If row 0 starts
        // unticked, the first case leaves it ticked, and the search case then expects it to stay
        // ticked.
        const bool deviceTick = RowTicked(DeviceList(), c.row);

        ContextRequest(list);
        CMenuWnd* menu = Menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->m_menuKind, c.kind);
        EXPECT_EQ(MenuFromSearchList(), c.onSearchList);
        // The device list's current row changes its tick; the search list's
        // does not.
        EXPECT_EQ(RowTicked(DeviceList(), c.row), c.onSearchList ? deviceTick : !deviceTick);
        EXPECT_EQ(RowTicked(SearchList(), 0), searchTick);
        // Without this the next pass could find the old menu and check the wrong kind.
        CloseMenu();
    }
}

TEST_F(MenuCommands, InfoCommandShowsTheCurrentDeviceRowWhateverListTheMenuCameFrom) {
    ListUnreachable("10.0.3.1");
    ListUnreachable("10.0.3.2");
    // Declared before the watch, whose callback holds a reference to it.
    std::vector<std::string> shown;
    ModalWatch watch("device_local_info_wnd", [&](CWindowWnd* dialog) {
        auto* info = dynamic_cast<CDeviceLocalInfoWnd*>(dialog);
        ASSERT_NE(info, nullptr);
        shown.emplace_back(info->PaintManager().FindControl("ipedit")->GetText());
    });

    // No current device row: nothing opens, for either command name.
    SetMenuFromSearchList(true);
    for (const char* command : {"menu_local_info", "menu_remote_info"}) {
        Command(command, SearchList());
    }
    RunEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.Seen(), 0);

    SelectRow(DeviceList(), 1);
    Command("menu_local_info", SearchList());
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    SetMenuFromSearchList(false);
    SelectRow(DeviceList(), 0);
    Command("menu_remote_info", DeviceList());
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 2; }));
    EXPECT_EQ(shown, (std::vector<std::string>{"10.0.3.2", "10.0.3.1"}));
}

TEST_F(MenuCommands, RestoreAndRestartActOnlyOnAnOnlineDeviceAndShowOfflineWhenSent) {
    struct Case {
        const char* name;
        uint32_t kind;
        const char* command;
        const char* running;
        std::vector<std::string> calls;
    } cases[] = {
        {"IPC restore", DEV_TYPE_IPC, "menu_default", "Restoring…", {"SetIPCConfig 0x5331 size 0"}},
        {"DVR restore",
         DEV_TYPE_DVR,
         "menu_default",
         "Restoring…",
         {"EnterDVRConfig", "RestoreConfig", "ExitDVRConfig"}},
        {"NVR restart", DEV_TYPE_NVR, "menu_restart", "Restarting…", {"RebootDVR"}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int emulated = ListDevice("127.0.0." + std::to_string(10 + row), c.kind);
        ASSERT_GE(emulated, 0);
        ASSERT_TRUE(WaitForStatus(row, "Online"));
        // Drops what the login and status polling left behind, so that the comparison below sees
        // the command's calls alone.
        m_lan.Emulator().ClearOperations(emulated);
        SelectRow(DeviceList(), row);

        Command(c.command, DeviceList());
        // Checked without running the loop, so the window must set this text while it handles the
        // command.
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), c.running);
        // Once the calls are made, before any report.
        ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), row, DEVICE_STATUS_COLUMN) != c.running; }));
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), "Offline");
        EXPECT_EQ(Devices()[static_cast<size_t>(row)]->Online(), 0);
        EXPECT_EQ(m_lan.Commands(emulated), c.calls);
        // The device restarts and its status thread logs it in again.
        EXPECT_TRUE(WaitForStatus(row, "Online"));
        ++row;
    }

    // A device that cannot log in gets no call.
    lt::devsim::DeviceConfig refusing = lt::testing::DeviceAt("127.0.0.20");
    refusing.faults.rejectCredentials = true;
    const int emulated = m_lan.Add(refusing);
    ASSERT_TRUE(
        AddManualDevice("127.0.0.20", 2, m_lan.Emulator().DataPort(emulated), 80, "admin", "", ""));
    RefillDeviceList();
    // Waits for an attempted login, so the commands below meet a device that has already been
    // tried. The attempt appears in Operations, while Commands is still expected to be empty.
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& op : m_lan.Emulator().Operations(emulated)) {
            if (op.rfind("Login", 0) == 0) {
                return true;
            }
        }
        return false;
    }));
    SelectRow(DeviceList(), row);
    Command("menu_default", DeviceList());
    Command("menu_restart", DeviceList());
    EXPECT_TRUE(m_lan.Commands(emulated).empty());
}

TEST_F(MenuCommands, RestoreChosenFromTheRealMenuReachesTheWindow) {
    const int emulated = ListDevice("127.0.0.2");
    ASSERT_GE(emulated, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    m_lan.Emulator().ClearOperations(emulated);
    SelectRow(DeviceList(), 0);
    ContextRequest(DeviceList());
    CMenuWnd* menu = Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->m_menuKind, MENU_KIND_REMOTE);
    // Laid out and focused once it has had its turn in the loop.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == menu->GetHWND(); }));
    RunEventsFor(std::chrono::milliseconds(20));
    ClickMenuItem(menu, "menu_default");
    // The command comes back later, from the loop.
    ASSERT_TRUE(WaitFor([&] { return !m_lan.Commands(emulated).empty(); }));
    EXPECT_EQ(m_lan.Commands(emulated), std::vector<std::string>{"SetIPCConfig 0x5331 size 0"});
    // The menu has to close by itself after the choice; the test does not close it.
    EXPECT_TRUE(WaitFor([&] { return Menu() == nullptr; }));
}

TEST_F(MenuCommands, RemoveTakesTheCurrentDeviceAndTheLastOneLeavesAnEmptyList) {
    ListUnreachable("10.0.3.1");
    ListUnreachable("10.0.3.2");
    Command("menu_local_delete", DeviceList());
    EXPECT_EQ(Devices().size(), 2u) << "no current row";

    SelectRow(DeviceList(), 1);
    Command("menu_remote_delete", DeviceList());
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().ip), "10.0.3.1");
    // The removed row was the current one, so a row is selected again before the next removal.
    SelectRow(DeviceList(), 0);
    // The sender is the search list, but the device list's current row is still the one removed.
    Command("menu_local_delete", SearchList());
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(DeviceList()->GetCount(), 0);
}

TEST_F(MenuCommands, NetworkDialogOpensForTheListTheMenuCameFromAndItsCurrentRow) {
    ASSERT_GE(ListDevice("127.0.0.2"), 0);
    ListUnreachable("10.0.3.1");
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    std::vector<bool> broadcast;
    ModalWatch watch("networkconfig_wnd", [&](CWindowWnd* dialog) {
        auto* config = dynamic_cast<CNetWorkConfigWnd*>(dialog);
        ASSERT_NE(config, nullptr);
        broadcast.push_back(config->m_broadcastMode);
    });
    // Sets the list the menu is said to come from, then asks for the dialog, which reads that
    // choice when it opens.
    auto open = [&](uint8_t fromSearchList) {
        SetMenuFromSearchList(fromSearchList != 0);
        Window().SendMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
    };

    // No current row on the list in question, or an offline device.
    open(1);
    open(0);
    SelectRow(DeviceList(), 1);
    open(0);
    RunEventsFor(std::chrono::milliseconds(200));
    // One check covers three refusals: no search row, no device row, and row 1, which is offline.
    EXPECT_EQ(watch.Seen(), 0);

    SelectRow(DeviceList(), 0);
    open(0);
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    SelectRow(SearchList(), 0);
    open(1);
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 2; }));
    EXPECT_EQ(broadcast, (std::vector<bool>{false, true}));
}

TEST_F(MenuCommands, RestoreAsksNamingTheDeviceAndNoSendsNothing) {
    const int emulated = ListDevice("127.0.0.12");
    ASSERT_GE(emulated, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    m_lan.Emulator().ClearOperations(emulated);
    SelectRow(DeviceList(), 0);
    const std::string question =
        "Reminder: Restore factory settings of 127.0.0.12? Its configuration will be lost.";

    m_answer = IDNO;
    Command("menu_default", DeviceList());
    EXPECT_EQ(m_questions, std::vector<std::string>{question});
    // An accepted restore is sent from a worker, so a wrongly sent one needs time to arrive before
    // the log is checked.
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_lan.Commands(emulated).empty());
    // The status must not turn to the running text until the question is answered with yes.
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");

    m_answer = IDYES;
    Command("menu_default", DeviceList());
    EXPECT_EQ(m_questions.size(), 2u);
    // The restore is sent from a worker.
    ASSERT_TRUE(WaitFor([&] { return !m_lan.Commands(emulated).empty(); }));
    EXPECT_EQ(m_lan.Commands(emulated), std::vector<std::string>{"SetIPCConfig 0x5331 size 0"});

    // Restart asks nothing.
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    Command("menu_restart", DeviceList());
    EXPECT_EQ(m_questions.size(), 2u);
}

// The question runs a loop of its own, and the list may change under it:
// when the device asked about goes and another becomes the current row, the
// answer restores nothing. A restart chosen afterwards shows what reached
// the devices.
TEST_F(MenuCommands, ListChangedDuringTheRestoreQuestionRestoresNothing) {
    const int asked = ListDevice("127.0.0.13");
    const int other = ListDevice("127.0.0.14");
    ASSERT_GE(asked, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    ASSERT_TRUE(WaitForStatus(1, "Online"));
    m_lan.Emulator().ClearOperations(asked);
    m_lan.Emulator().ClearOperations(other);
    SelectRow(DeviceList(), 0);
    SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString& caption, UINT) {
        m_questions.push_back(caption + ": " + text);
        // Row 0 is the device asked about and row 1 the other. After the removal the other becomes
        // row 0 and is selected, so code that looked up the current row again after the answer
        // would restore the wrong device.
        RemoveDeviceAt(0);
        SelectRow(DeviceList(), 0);
        return IDYES;
    });

    Command("menu_default", DeviceList());
    ASSERT_EQ(m_questions.size(), 1u);
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    // The restart serves as a marker: once it arrives, the log of the remaining device is known to
    // be live and can be searched for the restore's 0x5331.
    Command("menu_restart", DeviceList());
    ASSERT_TRUE(WaitFor([&] { return !m_lan.Commands(other).empty(); }));
    for (const std::string& command : m_lan.Commands(other)) {
        EXPECT_EQ(command.find("0x5331"), std::string::npos) << "restored: " << command;
    }
    EXPECT_TRUE(m_lan.Commands(asked).empty());
}

}  // namespace
}  // namespace lt::apptest
