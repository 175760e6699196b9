// The mouse on the rows of both lists of the real main window: which clicks
// tick a row, which make it current, and when the context menu opens.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "app/list_views.h"
#include "device/staged_files.h"
#include "app/tests/app_fixture.h"
#include "device/staged_path.h"
#include "devsim/firmware_image.h"
#include "toolkit/dialogs.h"
#include "toolkit/win_api.h"

namespace lt::apptest {
namespace {

// Sends mouse buttons and keys to the rows of the search list and the device list, with emulated
// devices behind them, and compares the ticks of both lists, the current row and whether the
// context menu is open. Where says whether a click aims at a row's address cell or at its tick
// box. The click tests run tables of steps in order over one window, so an expected state builds
// on the steps before it. The key tests use the same helpers to choose the list that the keys act
// on.
enum class Where { Text, TickBox };

class ListMouse : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Beside the program the folder is always there; firmware is staged in it.
        std::filesystem::create_directories(StagingFolder());
    }
    void TearDown() override {
        // The menu is closed while the main window still exists. Staged files are removed last,
        // after the base class has finished with the window.
        CloseMenu();
        MainWindowTest::TearDown();
        RemoveOwnStagedFiles();
    }

    // Two devices listed and online, and both found by a search.
    void ListTwoDevicesAndSearch() {
        // ListDevice gives the new device's index, and a negative one means failure. The ASSERTs
        // leave only this helper, so callers that need the starting state check it through Ticks.
        ASSERT_GE(ListDevice("127.0.0.2"), 0);
        ASSERT_GE(ListDevice("127.0.0.3"), 0);
        ASSERT_TRUE(WaitForStatus(0, "Online"));
        ASSERT_TRUE(WaitForStatus(1, "Online"));
        SearchAndWait();
        ASSERT_EQ(SearchList()->GetCount(), 2);
    }

    QPoint PointOn(CListUI* list, int row, Where where) {
        Window().PaintManager().UpdateLayout();
        CControlUI* target = nullptr;
        if (where == Where::TickBox) {
            target = RowTickBox(list, row);
        } else if (auto* element = dynamic_cast<CContainerUI*>(list->GetItemAt(row))) {
            target = element->GetItemAt(2);
        }
        // This method returns a value, so it cannot use ASSERT. It records the failure and gives
        // back a null point instead of reading a position from nothing.
        EXPECT_NE(target, nullptr);
        if (target == nullptr) {
            return {};
        }
        const RECT& rc = target->GetPos();
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // Presses and releases a mouse button on a row, as the user does.
    void ClickRow(CListUI* list, int row, Where where, Qt::MouseButton button, int clicks) {
        const QPoint at = PointOn(list, row, where);
        QWidget* widget = Window().GetHWND();
        QTest::mouseClick(widget, button, Qt::NoModifier, at);
        if (clicks == 2) {
            // A window gets the second press of a double click as the
            // double click itself.
            QTest::mouseDClick(widget, button, Qt::NoModifier, at);
            QTest::mouseRelease(widget, button, Qt::NoModifier, at);
        }
        RunEventsFor(std::chrono::milliseconds(30));
    }

    // The ticks of both lists, "x" ticked and "-" not, row by row.
    std::string Ticks() {
        // Hidden rows would count as well, since this walks the whole list. "search -x, devices
        // x-" means that the second result and the first device are ticked.
        auto of = [this](CListUI* list) {
            std::string ticks;
            for (int row = 0; row < list->GetCount(); ++row) {
                ticks += RowTicked(list, row) ? 'x' : '-';
            }
            return ticks;
        };
        return "search " + of(SearchList()) + ", devices " + of(DeviceList());
    }

    bool MenuShown() { return VisibleWindowOf("MenuWnd") != nullptr; }
    // Does nothing when no menu is open, so it can run after any step. The events let the menu go
    // before the next check looks for one.
    void CloseMenu() {
        if (CWindowWnd* menu = VisibleWindowOf("MenuWnd")) {
            DestroyWindow(menu->GetHWND());
            RunEventsFor(std::chrono::milliseconds(20));
        }
    }
};

// One action and the whole state expected after it. As `ticks` covers both lists, a step that also
// changed the other list would fail.
struct MouseStep {
    const char* what;
    bool onSearchList;
    int row;
    Where where;
    Qt::MouseButton button;
    int clicks;
    const char* ticks;  // both lists after the step
    bool menu;
};

TEST_F(ListMouse, LeftClicksChooseTheRowRightPressesOnlyMakeItCurrentForTheMenu) {
    ListTwoDevicesAndSearch();
    // In the steps below a right press on a search row leaves its tick alone, but on a device row
    // it switches it: "--" becomes "-x" and then "--" again. Left clicks switch the tick in either
    // list, on the text or on the box. A double click counts as two, so a ticked row ends up
    // ticked.
    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    const std::vector<MouseStep> steps = {
        {"right press on a search row", true, 1, Where::Text, R, 1, "search --, devices --", true},
        {"right press on a device row not current", false, 1, Where::Text, R, 1,
         "search --, devices -x", true},
        {"right press on the current device row", false, 1, Where::Text, R, 1,
         "search --, devices --", true},
        {"left click on a device row not current", false, 0, Where::Text, L, 1,
         "search --, devices x-", false},
        {"left click on the current device row", false, 0, Where::Text, L, 1,
         "search --, devices --", false},
        {"left click on its tick box", false, 0, Where::TickBox, L, 1, "search --, devices x-",
         false},
        {"left click on the tick box of a row not current", false, 1, Where::TickBox, L, 1,
         "search --, devices xx", false},
        {"left click on a search row", true, 0, Where::Text, L, 1, "search x-, devices xx",
         false},
        {"left click on the same search row", true, 0, Where::Text, L, 1,
         "search --, devices xx", false},
        {"double click on a device row: two clicks", false, 1, Where::Text, L, 2,
         "search --, devices xx", false},
        {"double click on its tick box: two clicks too", false, 1, Where::TickBox, L, 2,
         "search --, devices xx", false},
        {"left click on it once more", true, 0, Where::Text, L, 1, "search x-, devices xx",
         false},
        {"right press on the ticked search row", true, 0, Where::Text, R, 1,
         "search x-, devices xx", true},
    };
    for (const MouseStep& s : steps) {
        SCOPED_TRACE(s.what);
        CListUI* list = s.onSearchList ? SearchList() : DeviceList();
        ClickRow(list, s.row, s.where, s.button, s.clicks);
        EXPECT_EQ(Ticks(), s.ticks);
        EXPECT_EQ(MenuShown(), s.menu);
        // Only clicks on the text are checked for the current row; steps on a tick box leave that
        // open.
        if (s.where == Where::Text) {
            EXPECT_EQ(list->SelectedIndex(), s.row) << "the row under the mouse is current";
        }
        // A menu left open would be seen by MenuShown in the next step, so each step starts
        // without one.
        CloseMenu();
    }
}

TEST_F(ListMouse, DuringAnUpgradeNoMouseButtonChangesADeviceTickAndNoMenuOpens) {
    const int recorder = ListDevice("127.0.0.2", DEV_TYPE_NVR);
    ASSERT_GE(recorder, 0);
    lt::devsim::Faults gone;
    // The device never comes back after its upgrade, which keeps the window in upgrade mode while
    // the steps below run.
    gone.neverReturnAfterUpgrade = true;
    // The index from ListDevice also names the device in the emulator. The fault has to be set
    // before the upgrade starts.
    m_lan.Emulator().SetFaults(recorder, gone);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const std::string firmware = files.filePath("nvr.img").toStdString();
    // The image is made for the same kind as the listed device and is 64 << 10, that is 65536,
    // bytes long.
    const std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(DEV_TYPE_NVR, "V2.0.0", 64 << 10);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the upgrade reads it.
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ClickRow(DeviceList(), 0, Where::Text, Qt::LeftButton, 1);
    ASSERT_EQ(Ticks(), "search -, devices x");
    SetText("pathedit", firmware);
    std::string shown;
    // The hook answers in place of a message box, which would wait for a user, and keeps its text.
    // An empty `shown` afterwards means that the start brought up no message.
    SetMessageBoxHook([&](HWND, const CDuiString& text, const CDuiString&, UINT) {
        shown = text;
        return IDOK;
    });
    Click("upgradeallbtn");
    SetMessageBoxHook(nullptr);
    ASSERT_EQ(shown, "");
    // The disabled button is the sign of upgrade mode. The steps must not begin before it, or a
    // click could still change the device's tick.
    ASSERT_TRUE(WaitFor([this] { return !Find("upgradeallbtn")->IsEnabled(); }))
        << "upgrade mode";

    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    const std::vector<MouseStep> steps = {
        {"right press on the device row", false, 0, Where::Text, R, 1, "search -, devices x",
         false},
        {"right press on the search row", true, 0, Where::Text, R, 1, "search -, devices x",
         false},
        {"left click on the device row", false, 0, Where::Text, L, 1, "search -, devices x",
         false},
        {"left click on the search row still ticks it", true, 0, Where::Text, L, 1,
         "search x, devices x", false},
        {"right press on it again", true, 0, Where::Text, R, 1, "search x, devices x", false},
    };
    // The device's tick stays "x" throughout and no step opens a menu, on the search list either.
    // The search row still follows a left click, so only the devices are locked.
    for (const MouseStep& s : steps) {
        SCOPED_TRACE(s.what);
        ClickRow(s.onSearchList ? SearchList() : DeviceList(), s.row, s.where, s.button, s.clicks);
        EXPECT_EQ(Ticks(), s.ticks);
        EXPECT_EQ(MenuShown(), s.menu);
        CloseMenu();
    }
    // Nor does Space on the device row, made current by a click.
    ClickRow(DeviceList(), 0, Where::Text, L, 1);
    // The device is ticked, so a Space that worked would show as "-" in the device part.
    QTest::keyClick(Window().GetHWND(), Qt::Key_Space);
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Ticks(), "search x, devices x") << "Space on the device list";
    // Shows that the mode lasted to the end. Had the upgrade finished early, the checks above
    // would have proved nothing about it.
    EXPECT_FALSE(Find("upgradeallbtn")->IsEnabled()) << "still upgrading";
}

TEST_F(ListMouse, SpaceTicksTheCurrentRowOfTheClickedListAndDeleteRemovesTheTickedDevices) {
    ListTwoDevicesAndSearch();
    QWidget* window = Window().GetHWND();
    auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        RunEventsFor(std::chrono::milliseconds(20));
    };
    ClickRow(DeviceList(), 0, Where::Text, Qt::LeftButton, 1);
    ASSERT_EQ(Ticks(), "search --, devices x-");
    // The click has ticked the row, so the first Space unticks it and the second ticks it again.
    press(Qt::Key_Space);
    EXPECT_EQ(Ticks(), "search --, devices --");
    press(Qt::Key_Space);
    EXPECT_EQ(Ticks(), "search --, devices x-");

    ClickRow(SearchList(), 1, Where::Text, Qt::LeftButton, 1);
    ASSERT_EQ(Ticks(), "search -x, devices x-");
    // Both lists have a current row now, and Space acts only on the list clicked last: the
    // device's tick stays.
    press(Qt::Key_Space);
    EXPECT_EQ(Ticks(), "search --, devices x-");
    // Device 0 is still ticked here, so a Delete that ignored which list is in use would remove
    // it.
    press(Qt::Key_Delete);
    EXPECT_EQ(DeviceList()->GetCount(), 2) << "Delete belongs to the device list";

    // The click ticks row 1, and the two Spaces untick and tick it again, so both devices are
    // ticked for the Delete.
    ClickRow(DeviceList(), 1, Where::Text, Qt::LeftButton, 1);
    press(Qt::Key_Space);
    press(Qt::Key_Space);
    ASSERT_EQ(Ticks(), "search --, devices xx");
    press(Qt::Key_Delete);
    // The rows and the devices behind them are checked separately, as one could go without the
    // other.
    EXPECT_EQ(DeviceList()->GetCount(), 0);
    EXPECT_TRUE(Devices().empty());
}

// The keys that move through a list only move its current row: three
// Down presses and a Delete removed three devices the user never ticked.
TEST_F(ListMouse, MovingKeysMoveTheCurrentRowOfEitherListAndTickNothing) {
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        ASSERT_GE(ListDevice(ip), 0);
    }
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(WaitForStatus(row, "Online"));
    }
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 3);
    QWidget* window = Window().GetHWND();
    // `current` depends on the keys pressed before, starting at row 0: the rows run 1, 2, 1, 0, 2,
    // 0, 2. With only three rows a page covers the whole list, so Page Up and Page Down reach its
    // ends.
    struct KeyStep {
        const char* what;
        Qt::Key key;
        int current;  // the list's current row after the key
    };
    const KeyStep steps[] = {
        {"Down", Qt::Key_Down, 1},     {"Down again", Qt::Key_Down, 2},
        {"Up", Qt::Key_Up, 1},         {"Home", Qt::Key_Home, 0},
        {"End", Qt::Key_End, 2},       {"Page Up", Qt::Key_PageUp, 0},
        {"Page Down", Qt::Key_PageDown, 2},
    };
    for (const bool onSearchList : {false, true}) {
        CListUI* list = onSearchList ? SearchList() : DeviceList();
        // A click gives the list the focus and ticks its row; a second one
        // unticks it again.
        ClickRow(list, 0, Where::Text, Qt::LeftButton, 1);
        ClickRow(list, 0, Where::Text, Qt::LeftButton, 1);
        // The state is taken after the two clicks and compared after each key, so a tick set by
        // any one of the keys is found at that key.
        const std::string before = Ticks();
        ASSERT_EQ(before, "search ---, devices ---");
        for (const KeyStep& step : steps) {
            SCOPED_TRACE(std::string(onSearchList ? "search list: " : "device list: ") + step.what);
            QTest::keyClick(window, step.key);
            RunEventsFor(std::chrono::milliseconds(20));
            EXPECT_EQ(list->SelectedIndex(), step.current);
            EXPECT_EQ(Ticks(), before);
        }
    }
    ClickRow(DeviceList(), 0, Where::Text, Qt::LeftButton, 1);
    ClickRow(DeviceList(), 0, Where::Text, Qt::LeftButton, 1);
    // Three Downs from row 0 reach row 2 and push once more against the end. Since no row is
    // ticked on the way, the Delete finds nothing to remove, although there is a current row.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window, Qt::Key_Down);
    }
    QTest::keyClick(window, Qt::Key_Delete);
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(DeviceList()->GetCount(), 3) << "Delete after moving keys removes nothing";
    EXPECT_EQ(Devices().size(), 3u);
}

}  // namespace
}  // namespace lt::apptest
