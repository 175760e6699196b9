// Operations that wait on a device which has stopped answering: the window
// keeps taking input, the row shows the operation, and the result lands on
// the device's row, or nowhere once the device has gone.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "device/upgrade_device.h"
#include "ui/background_work.h"

using lt::discovery::FieldText;

namespace lt::apptest {
namespace {

class DeviceOperations : public MainWindowTest {
protected:
    // A factory restore asks first; the user answers yes.
    void SetUp() override {
        MainWindowTest::SetUp();
        SetMessageBoxHook([](HWND, const CDuiString&, const CDuiString&, UINT) { return IDYES; });
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
    }
    void Command(const char* name) {
        TNotifyUI msg;
        msg.sType = name;
        msg.pSender = DeviceList();
        Window().HandleNotification(msg);
    }
    // A press on a row's tick box, as the mouse gives it.
    void ClickTickBox(int row) {
        Window().PaintManager().UpdateLayout();
        const RECT& rc = RowTickBox(DeviceList(), row)->GetPos();
        QTest::mouseClick(Window().GetHWND(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        RunEventsFor(std::chrono::milliseconds(20));
    }
    void StopAnswering(int emulated) {
        lt::devsim::Faults faults;
        faults.stopAnswering = true;
        m_lan.Emulator().SetFaults(emulated, faults);
    }
};

TEST_F(DeviceOperations, ASilentDeviceShowsItsOperationWhileTheWindowTakesInput) {
    struct Case {
        const char* name;
        uint32_t kind;
        const char* command;
        const char* running;
        const char* failed;
        const char* logged;
    } cases[] = {
        {"IPC restore", DEV_TYPE_IPC, "menu_default", "Restoring…", "Restore failed",
         "Factory restore"},
        {"DVR restore", DEV_TYPE_DVR, "menu_default", "Restoring…", "Restore failed",
         "Factory restore"},
        {"NVR restart", DEV_TYPE_NVR, "menu_restart", "Restarting…", "Restart failed", "Restart"},
        {"IPC restart", DEV_TYPE_IPC, "menu_restart", "Restarting…", "Restart failed", "Restart"},
    };
    // Row 0 answers throughout; the silent devices come after it.
    ASSERT_GE(ListDevice("127.0.0.9"), 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    int row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int emulated = ListDevice("127.0.0." + std::to_string(10 + row), c.kind);
        ASSERT_GE(emulated, 0);
        ASSERT_TRUE(WaitForStatus(row, "Online"));
        StopAnswering(emulated);
        SelectRow(DeviceList(), row);
        const int running = lt::ui::BackgroundWorkRunning();

        Command(c.command);
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), c.running);
        EXPECT_EQ(lt::ui::BackgroundWorkRunning(), running + 1);
        // Asked again while it waits: refused without a word.
        Command("menu_default");
        Command("menu_restart");
        EXPECT_EQ(lt::ui::BackgroundWorkRunning(), running + 1);
        // Another row takes a click meanwhile.
        const bool ticked = RowTicked(DeviceList(), 0);
        ClickTickBox(0);
        EXPECT_NE(RowTicked(DeviceList(), 0), ticked);
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), c.running);

        // The calls time out: the command never reached the device, and
        // the row, its tip and the log say so with the reason.
        EXPECT_TRUE(WaitFor(
            [&] { return Cell(DeviceList(), row, DEVICE_STATUS_COLUMN) != c.running; }));
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), c.failed);
        const std::string tip = CellTip(DeviceList(), row, DEVICE_STATUS_COLUMN);
        EXPECT_EQ(tip.rfind(std::string(c.failed) + ": the ", 0), 0u) << tip;
        const lt::site::LogEntry last = WindowProbe::SiteLog(Window()).back();
        EXPECT_EQ(last.action.toStdString(), c.logged);
        EXPECT_EQ(last.detail.toStdString().rfind("Failed: the ", 0), 0u)
            << last.detail.toStdString();
        EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");
        ++row;
    }
}

TEST_F(DeviceOperations, AResultLandsOnTheDevicesRowOrNowhereOnceItHasGone) {
    const int first = ListDevice("127.0.0.20");
    const int silent = ListDevice("127.0.0.21", DEV_TYPE_DVR);
    const int gone = ListDevice("127.0.0.22", DEV_TYPE_DVR);
    ASSERT_GE(first, 0);
    ASSERT_GE(silent, 0);
    ASSERT_GE(gone, 0);
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(WaitForStatus(row, "Online"));
    }
    StopAnswering(silent);
    StopAnswering(gone);
    SelectRow(DeviceList(), 1);
    Command("menu_default");
    SelectRow(DeviceList(), 2);
    Command("menu_restart");
    ASSERT_EQ(Cell(DeviceList(), 2, DEVICE_STATUS_COLUMN), "Restarting…");

    // The row above goes: the waiting device moves up with its text.
    SelectRow(DeviceList(), 0);
    Command("menu_local_delete");
    ASSERT_EQ(Devices().size(), 2u);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Restoring…");
    // The restarting device goes too; its silent link holds its logout,
    // which runs on a worker, so its session is still open here.
    SelectRow(DeviceList(), 1);
    Command("menu_local_delete");
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(m_lan.Sessions(gone), 1);

    EXPECT_TRUE(WaitForStatus(0, "Restore failed"));
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().ip), "127.0.0.21");
    // The removed device's result was dropped: nothing else changed.
    EXPECT_TRUE(WaitFor([] { return lt::ui::BackgroundWorkRunning() == 0; }));
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_TRUE(m_lan.WaitForSessions(gone, 0, lt::testing::WAIT_LIMIT));
}

// The restore question is a real box here: Return, pressed at once as a
// user in a hurry does, answers No and the device keeps its settings.
TEST_F(DeviceOperations, ReturnAtTheRestoreQuestionKeepsTheDevicesSettings) {
    SetMessageBoxHook(nullptr);
    const int emulated = ListDevice("127.0.0.30");
    ASSERT_GE(emulated, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    SelectRow(DeviceList(), 0);
    bool asked = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        asked = true;
        lt::toolkit::testing::PressKeyIn(box, Qt::Key_Return);
    });
    Command("menu_default");
    EXPECT_TRUE(asked);
    EXPECT_EQ(Cell(DeviceList(), 0, 1), "Online");
    EXPECT_EQ(lt::ui::BackgroundWorkRunning(), 0);
    for (const std::string& line : m_lan.Emulator().Operations(emulated)) {
        EXPECT_EQ(line.find("Restore"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace lt::apptest
