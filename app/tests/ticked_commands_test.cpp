// The context menu's commands on its row and on the ticked devices, chosen
// with the mouse from the real menu: copying the address or MAC, Open Web
// Page without a browser, Restart Ticked and Change Login….
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "app/user_info_wnd.h"
#include "device/upgrade_device.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/menu_wnd.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;
using lt::toolkit::testing::MouseClickIn;

namespace lt::apptest {
namespace {

// Every message box is answered by the hook, so no test stops at a question nobody can press. The
// hook keeps each question's text in m_questions, in the order asked, and returns whatever
// m_answer holds at that moment, so a test sets m_answer before it runs the command that asks.
class TickedCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString&, UINT) {
            m_questions.push_back(std::string(text));
            return m_answer;
        });
    }
    void TearDown() override {
        // The base teardown runs while the hook is still set, so a box raised on the way down is
        // answered too. The hook holds this, so it has to be cleared before the fixture goes.
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
    }
    // A press on a row's tick box, as the mouse gives it.
    void ClickTickBox(int row) {
        // The click aims at the box's laid-out position, so the layout is brought up to date
        // first; after a refill the old position could belong to another place.
        Window().PaintManager().UpdateLayout();
        MouseClickIn(Window().GetHWND(), RowTickBox(DeviceList(), row)->GetPos());
    }
    std::string Hint() { return Text("searchhintlbl"); }
    std::vector<std::string> m_questions;
    int m_answer = IDYES;
};

TEST_F(TickedCommands, CopyPutsTheRowsAddressOrMacOnTheClipboard) {
    DeviceRecord result{};
    result.devType = DEV_TYPE_NVR;
    SetFieldText(result.ip, "127.0.0.44");
    SetFieldText(result.mac, "00:12:34:56:78:9A");
    ShowSearchResults(std::span<const DeviceRecord>(&result, 1));
    // Listed by hand: its MAC is not known.
    ASSERT_TRUE(AddManualDevice("127.0.0.45", 2, 1, 80, "admin", "", ""));
    RefillDeviceList();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);

    // An empty copied text stands for a command that has nothing to copy: the clipboard must then
    // keep what it held, and the hint gives the reason instead of the copied text.
    const struct {
        bool searchList;
        const char* item;
        std::string copied;
    } cases[] = {
        {true, "menu_copy_ip", "127.0.0.44"},
        {true, "menu_copy_mac", "00:12:34:56:78:9A"},
        {false, "menu_copy_ip", "127.0.0.45"},
        {false, "menu_copy_mac", ""},  // nothing copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.searchList ? " on the search list" : ""));
        // A known text goes in before each case. Without it the last case, which copies nothing,
        // would find the address left by the case before it.
        clipboard->setText(QStringLiteral("before"));
        RowMenu(c.searchList ? SearchList() : DeviceList(), 0, c.item);
        EXPECT_EQ(clipboard->text().toStdString(), c.copied.empty() ? "before" : c.copied);
        EXPECT_EQ(Hint(), c.copied.empty() ? "The MAC of this device is not known yet."
                                           : "Copied " + c.copied + " to the clipboard.");
    }
}

TEST_F(TickedCommands, OpenWebPageSaysSoWhenNoBrowserStarts) {
    DeviceRecord result{};
    result.devType = DEV_TYPE_IPC;
    result.httpPort = 8080;
    SetFieldText(result.ip, "127.0.0.46");
    ShowSearchResults(std::span<const DeviceRecord>(&result, 1));
    // The offscreen platform starts no browser.
    RowMenu(SearchList(), 0, "menu_webpage");
    EXPECT_EQ(Hint(), "No web browser could be started. The page is at http://127.0.0.46:8080/");
}

TEST_F(TickedCommands, RestartTickedAsksOnceWithTheCountAndRestartsOnlyTheTicked) {
    std::vector<int> emulated;
    for (int i = 0; i < 3; ++i) {
        // The middle device is a DVR and the others are IPCs; it is online like them but stays
        // unticked.
        emulated.push_back(ListDevice("127.0.0." + std::to_string(60 + i),
                                      i == 1 ? DEV_TYPE_DVR : DEV_TYPE_IPC));
        ASSERT_GE(emulated.back(), 0);
    }
    // A fourth, ticked and offline: counted, and left alone.
    ASSERT_TRUE(AddManualDevice("127.0.0.63", 2, 1, 80, "admin", "", ""));
    RefillDeviceList();
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(WaitForStatus(row, "Online"));
        // Cleared once the device is online, so that the later checks on its commands start from
        // an empty record.
        m_lan.Emulator().ClearOperations(emulated[static_cast<size_t>(row)]);
    }
    // Row 1, where the menu is opened below, is left unticked: the command has to go by the ticks
    // and not by the row under the mouse.
    for (int row : {0, 2, 3}) {
        ClickTickBox(row);
    }
    ASSERT_TRUE(RowTicked(DeviceList(), 0) && !RowTicked(DeviceList(), 1) &&
                RowTicked(DeviceList(), 2) && RowTicked(DeviceList(), 3));

    // No comes first: the question still counts all 3 ticked devices, and the 50 ms of events give
    // a command sent by mistake time to arrive.
    m_answer = IDNO;
    RowMenu(DeviceList(), 1, "menu_restart_ticked");
    ASSERT_EQ(m_questions, std::vector<std::string>{"Restart the 3 ticked devices?"});
    RunEventsFor(std::chrono::milliseconds(50));
    for (int e : emulated) {
        EXPECT_TRUE(m_lan.Commands(e).empty());
    }

    m_answer = IDYES;
    RowMenu(DeviceList(), 1, "menu_restart_ticked");
    // The list of questions is not cleared in between, so two in all means that the second run
    // asked exactly once.
    EXPECT_EQ(m_questions.size(), 2u);
    // Of the 3 ticked rows, 0 and 2 are online and restart; row 3 is the 1 left alone.
    EXPECT_EQ(Hint(), "Restarting 2 devices. 1 is offline or busy and left alone.");
    ASSERT_TRUE(WaitFor([&] {
        return !m_lan.Commands(emulated[0]).empty() && !m_lan.Commands(emulated[2]).empty();
    }));
    EXPECT_TRUE(m_lan.Commands(emulated[1]).empty()) << "not ticked";
}

TEST_F(TickedCommands, ChangeLoginGivesTheTickedDevicesANewLoginAndLogsThemIn) {
    std::vector<int> emulated;
    for (int i = 0; i < 2; ++i) {
        const std::string ip = "127.0.0." + std::to_string(70 + i);
        // The emulated device expects the installer login while the list entry says admin, so
        // these two rows need the new login to come online.
        emulated.push_back(AddDevice(ip, DEV_TYPE_IPC, "installer", "Cam#2024"));
        ASSERT_GE(emulated.back(), 0);
        ASSERT_TRUE(AddManualDevice(ip.c_str(), 2, m_lan.Emulator().DataPort(emulated.back()), 80,
                                    "admin", "", ""));
    }
    // One that is online with its own login, not ticked: it keeps it.
    ASSERT_GE(ListDevice("127.0.0.72"), 0);
    RefillDeviceList();
    ASSERT_TRUE(WaitForStatus(2, "Online"));
    ClickTickBox(0);
    ClickTickBox(1);

    // The dialog as a user fills it: the keys, then a click on OK.
    bool shown = false;
    // The timer is started before the menu command, so the dialog gets filled even if that command
    // does not return until the dialog closes.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dialog = dynamic_cast<CUserInfoWnd*>(VisibleWindowOf("user_info_wnd"));
        if (dialog == nullptr) {
            return;
        }
        // Stopped before events are processed, or the next tick could enter this handler again. It
        // is deleted later because it is still sending the signal that runs this code.
        timer->stop();
        timer->deleteLater();
        shown = true;
        QApplication::processEvents();
        CPaintManagerUI& pm = dialog->PaintManager();
        auto type = [&](const char* name, const char* text) {
            QLineEdit* edit = dynamic_cast<CEditUI*>(pm.FindControl(name))->NativeEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
        };
        type("user_edit", "installer");
        type("pwd_edit", "Cam#2024");
        pm.UpdateLayout();
        MouseClickIn(dialog->GetHWND(), pm.FindControl("okbtn")->GetPos());
    });
    timer->start(5);
    RowMenu(DeviceList(), 2, "menu_change_login");
    ASSERT_TRUE(WaitFor([&] { return shown; }));

    EXPECT_EQ(Hint(), "2 devices log in again with the new login.");
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Devices()[static_cast<size_t>(row)]->UserName(), "installer");
        EXPECT_TRUE(WaitForStatus(row, "Online")) << "row " << row;
    }
    // The menu was opened on this row, but it is not ticked, so neither its login nor its
    // connection changes.
    EXPECT_EQ(Devices()[2]->UserName(), "admin");
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_STATUS_COLUMN), "Online");
}

}  // namespace
}  // namespace lt::apptest
