// Sorting, filtering and choosing rows in the real main window, with the
// mouse and the keys on its rows, headers, filter boxes and Tick menus.

#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/upgrade_device.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/menu_wnd.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

// Drives the main window the way a user does: the fixture turns headers, rows and boxes into
// points or native edits, sends Qt mouse and key events there, and runs events briefly so that the
// window can react. Tests fill the search list from RESULTS, built with Result, or add devices
// through the probe, then compare the visible rows and the count line as text. Positions are valid
// only after a layout update, and row numbers count hidden rows too. The remembering test ends the
// window and starts it again over one settings file.
DeviceRecord Result(uint32_t kind, const char* ip, const char* mac, const char* version) {
    DeviceRecord record{};
    record.devType = kind;
    SetFieldText(record.ip, ip);
    SetFieldText(record.mac, mac);
    SetFieldText(record.version, version);
    record.httpPort = 80;
    return record;
}

class ListFind : public MainWindowTest {
protected:
    // The window must be on screen before a test clicks in it. A failed ASSERT in SetUp keeps the
    // test body from running at all.
    void SetUp() override {
        MainWindowTest::SetUp();
        Window().ShowWindow(true);
        ASSERT_TRUE(WaitFor([this] { return IsWindowVisible(Window().GetHWND()) != 0; }));
    }

    // The window handle is itself a QWidget, so QTest can send its events straight to it.
    QWidget* Widget() { return Window().GetHWND(); }

    // The middle keeps a click clear of a header's right edge, where the separator drag starts.
    static QPoint Centre(const RECT& rc) {
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // The point is already fixed when this updates the layout. That is why ClickHeader, ClickRow
    // and FilterBox also update it before they read a position.
    void Press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Window().PaintManager().UpdateLayout();
        QTest::mouseClick(Widget(), Qt::LeftButton, modifiers, at);
        RunEventsFor(std::chrono::milliseconds(20));
    }
    // `column` counts the header's items with hidden columns included, so the column constants
    // stay right whichever columns show.
    void ClickHeader(CListUI* list, int column) {
        Window().PaintManager().UpdateLayout();
        Press(Centre(list->GetHeader()->GetItemAt(column)->GetPos()));
    }
    // A click on the row's address cell, as the user chooses a row.
    void ClickRow(CListUI* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Window().PaintManager().UpdateLayout();
        auto* element = dynamic_cast<CContainerUI*>(list->GetItemAt(row));
        ASSERT_NE(element, nullptr);
        // The rectangle of a hidden row says nothing about what is under the mouse, and a click
        // there could hit another row. A failed ASSERT leaves only this helper, not the test, so
        // tests that build on the tick check it themselves.
        ASSERT_TRUE(element->IsOwnVisible()) << "row " << row << " is hidden";
        Press(Centre(element->GetItemAt(2)->GetPos()), modifiers);
    }
    // The key goes to the window, not to a list. Tests click in a list first to decide which one
    // acts on it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        lt::toolkit::testing::PressKeyIn(Widget(), key, modifiers);
        RunEventsFor(std::chrono::milliseconds(20));
    }
    // Clicks into the filter box and types, as the user does. The
    // offscreen platform moves no native focus with a click: the keys go to
    // the box's line edit itself.
    QLineEdit* FilterBox(const char* edit) {
        // Works for any CEditUI, and the batch size box uses it too. The click moves the toolkit's
        // focus and setFocus moves Qt's; the caller then sends its keys to the edit returned.
        Window().PaintManager().UpdateLayout();
        Press(Centre(Find(edit)->GetPos()));
        QLineEdit* native = FindAs<CEditUI>(edit)->NativeEdit();
        native->setFocus();
        return native;
    }
    void TypeFilter(const char* edit, const char* text) {
        // Nothing is cleared first, so a test that has typed a filter empties the box with
        // EscapeIn before it types another.
        QTest::keyClicks(FilterBox(edit), text);
        RunEventsFor(std::chrono::milliseconds(20));
    }
    void EscapeIn(const char* edit) {
        QTest::keyClick(FilterBox(edit), Qt::Key_Escape);
        RunEventsFor(std::chrono::milliseconds(20));
    }
    // Column `column` of the shown rows, top to bottom, with a "*" after a
    // ticked one.
    std::string Shown(CListUI* list, int column) {
        // Reads rows in list order and skips hidden ones, so one string checks order, filter and
        // ticks together: "V2.1.0 V2.9.1*" means two shown rows, the second ticked. Cells are
        // parted by a single space, which suits columns whose texts have none.
        std::string shown;
        for (int row = 0; row < list->GetCount(); ++row) {
            if (!list->GetItemAt(row)->IsOwnVisible()) {
                continue;
            }
            shown += (shown.empty() ? "" : " ") + Cell(list, row, column) +
                     (RowTicked(list, row) ? "*" : "");
        }
        return shown;
    }
    std::string CountLine(const char* label) {
        // Events run first so that a count still waiting to be updated is in the label when it is
        // read.
        RunEventsFor(std::chrono::milliseconds(20));
        return Text(label);
    }
};

const std::vector<DeviceRecord> RESULTS = {
    Result(DEV_TYPE_IPC, "192.168.77.100", "00:00:00:00:00:01", "V2.10.0"),
    Result(DEV_TYPE_NVR, "192.168.77.9", "00:00:00:00:00:02", "V4.3.0"),
    Result(DEV_TYPE_IPC, "192.168.77.11", "00:00:00:00:00:03", "V2.9.1"),
    Result(DEV_TYPE_DVR, "10.20.30.40", "00:00:00:00:00:04", "V3.2.0"),
    Result(DEV_TYPE_IPC, "192.168.77.20", "00:00:00:00:00:05", "V2.1.0"),
};

TEST_F(ListFind, HeaderClicksSortByValueAndKeepTicksAndARefillKeepsTheSort) {
    ShowSearchResults(RESULTS);
    CListUI* list = SearchList();
    ClickRow(list, 2);  // 192.168.77.11
    ASSERT_TRUE(RowTicked(list, 2));

    ClickHeader(list, SEARCH_IP_COLUMN);
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN),
              "10.20.30.40 192.168.77.9 192.168.77.11* 192.168.77.20 192.168.77.100");
    ClickHeader(list, SEARCH_IP_COLUMN);
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN),
              "192.168.77.100 192.168.77.20 192.168.77.11* 192.168.77.9 10.20.30.40");
    ClickHeader(list, SEARCH_VERSION_COLUMN);
    EXPECT_EQ(Shown(list, SEARCH_VERSION_COLUMN), "V2.1.0 V2.9.1* V2.10.0 V3.2.0 V4.3.0");
    // The rows are the results: what a row shows is the result at its place.
    for (int row = 0; row < list->GetCount(); ++row) {
        // Rows are matched to results by place alone. A sort that moved the rows but not the
        // results would show one device and act on another.
        EXPECT_EQ(Cell(list, row, SEARCH_IP_COLUMN),
                  FieldText(WindowProbe::SearchResult(Window(), row).ip));
    }

    // The next search's results come sorted.
    std::vector<DeviceRecord> again(RESULTS.rbegin(), RESULTS.rend());
    // The results come in reverse, and the version sort chosen before still applies. The ticks do
    // not carry over: V2.9.1 comes back without its mark.
    ShowSearchResults(again);
    EXPECT_EQ(Shown(list, SEARCH_VERSION_COLUMN), "V2.1.0 V2.9.1 V2.10.0 V3.2.0 V4.3.0");
}

TEST_F(ListFind, TheFilterHidesRowsKeysPassThemAndCountsFollow) {
    ShowSearchResults(RESULTS);
    CListUI* list = SearchList();
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 0 ticked");

    TypeFilter("searchfilteredit", "ipc 192.168");
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN), "192.168.77.100 192.168.77.11 192.168.77.20");
    // The total stays 5, as filtered rows are hidden and not removed; "showing" joins the line
    // only while a filter is set.
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 0 ticked \xC2\xB7 showing 3");

    // Keys move over the shown rows only and tick nothing; Space ticks.
    ClickRow(list, 0);
    ASSERT_TRUE(RowTicked(list, 0));
    // With rows 1 and 3 hidden, Down goes from 0 to 2 to 4 and then stays.
    Key(Qt::Key_Down);
    EXPECT_EQ(list->SelectedIndex(), 2) << "row 1 (the recorder) is hidden";
    Key(Qt::Key_Down);
    EXPECT_EQ(list->SelectedIndex(), 4);
    Key(Qt::Key_Down);
    EXPECT_EQ(list->SelectedIndex(), 4) << "the last shown row";
    Key(Qt::Key_Space);
    // Row 0 keeps the tick from its click, while row 2, which the keys passed over, has none.
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN), "192.168.77.100* 192.168.77.11 192.168.77.20*");
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 2 ticked \xC2\xB7 showing 3");

    // A refill keeps the filter.
    ShowSearchResults(RESULTS);
    // The filter outlives the refill but the two ticks do not, so no mark is expected here.
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN), "192.168.77.100 192.168.77.11 192.168.77.20");

    // Escape in the box clears it; every row shows again.
    EscapeIn("searchfilteredit");
    EXPECT_EQ(Text("searchfilteredit"), "");
    // The five kinds stand in the order of RESULTS again, which shows that filtering did not move
    // any row.
    EXPECT_EQ(Shown(list, SEARCH_KIND_COLUMN), "IPC NVR IPC DVR IPC");
}

TEST_F(ListFind, AShiftClickTicksTheShownRangeAndCtrlATicksWhatTheFilterShows) {
    ShowSearchResults(RESULTS);
    CListUI* list = SearchList();
    TypeFilter("searchfilteredit", "192.168");
    ClickRow(list, 0);
    ClickRow(list, 4, Qt::ShiftModifier);
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN),
              "192.168.77.100* 192.168.77.9* 192.168.77.11* 192.168.77.20*");
    EscapeIn("searchfilteredit");
    EXPECT_FALSE(RowTicked(list, 3)) << "the hidden row stayed out of the range";

    // None, then Ctrl+A in the list: every shown row, and no hidden one.
    PickTick("searchtickcombo", "None");
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 0 ticked");
    TypeFilter("searchfilteredit", "ipc");
    ClickRow(list, 2);
    // The click has already ticked row 2. Ctrl+A sets ticks rather than switching them, so that
    // row must still be ticked afterwards.
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN), "192.168.77.100* 192.168.77.11* 192.168.77.20*");
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 3 ticked \xC2\xB7 showing 3");
}

TEST_F(ListFind, TheTickMenuPicksDevicesByKindAndVersionAmongTheShownRows) {
    struct {
        const char* ip;
        int kindIndex;  // 0 NVR, 1 DVR, 2 IPC
        const char* version;
    } devices[] = {
        {"10.0.1.1", 2, "V2.1.0"},  {"10.0.1.2", 2, "V2.0.3"}, {"10.0.1.3", 0, "V4.3.0"},
        {"10.0.1.4", 2, "V2.10.0"}, {"10.0.1.5", 1, "V2.0.0"},
    };
    for (const auto& d : devices) {
        // These devices have no connection, which is why the count line later says that 5 are
        // offline.
        ASSERT_TRUE(WindowProbe::AddManualDevice(Window(), d.ip, d.kindIndex, 5000, 80, "admin", "",
                                                 d.version));
    }
    RefillDeviceList();
    CListUI* list = DeviceList();
    ClickHeader(list, DEVICE_VERSION_COLUMN);
    EXPECT_EQ(Shown(list, DEVICE_VERSION_COLUMN), "V2.0.0 V2.0.3 V2.1.0 V2.10.0 V4.3.0");

    TypeFilter("devicefilteredit", "ipc");
    PickTick("devicetickcombo", "All at or below version V2.1.0");
    EXPECT_EQ(Shown(list, DEVICE_IP_COLUMN), "10.0.1.2* 10.0.1.1* 10.0.1.4");
    EXPECT_EQ(CountLine("devicecountlbl"),
              "5 devices \xC2\xB7 5 offline \xC2\xB7 2 ticked \xC2\xB7 showing 3");
    // The devices know their ticks: a refill, the site and Delete read them.
    int ticked = 0;
    // Adding up works as a count because a ticked device answers 1. It shows that the marks on the
    // rows reached the devices themselves.
    for (CUpgradeDevice* device : Devices()) {
        ticked += device->Ticked();
    }
    EXPECT_EQ(ticked, 2);

    // The ticks are cleared first so that the next check sees only what the kind entry picked.
    PickTick("devicetickcombo", "None");
    PickTick("devicetickcombo", "All of kind IPC");
    EXPECT_EQ(Shown(list, DEVICE_IP_COLUMN), "10.0.1.2* 10.0.1.1* 10.0.1.4*");
    EscapeIn("devicefilteredit");
    // With the filter gone, the DVR and the NVR appear unticked at the two ends of the version
    // order.
    EXPECT_EQ(Shown(list, DEVICE_IP_COLUMN), "10.0.1.5 10.0.1.2* 10.0.1.1* 10.0.1.4* 10.0.1.3");

    // A device added later goes where the sort puts it, and the ticks stay.
    ASSERT_TRUE(
        WindowProbe::AddManualDevice(Window(), "10.0.1.6", 2, 5000, 80, "admin", "", "V2.0.5"));
    // V2.0.5 must land between V2.0.3 and V2.1.0 and without a tick. Were the ticks kept by row
    // number, the marks after it would slip by one row.
    WindowProbe::AppendDeviceRow(Window());
    EXPECT_EQ(Shown(list, DEVICE_VERSION_COLUMN), "V2.0.0 V2.0.3* V2.0.5 V2.1.0* V2.10.0* V4.3.0");
    // The device at an index must be the one shown in the row with that number, also after an
    // insertion in the middle.
    for (int row = 0; row < list->GetCount(); ++row) {
        EXPECT_EQ(Cell(list, row, DEVICE_IP_COLUMN),
                  FieldText(Devices()[static_cast<size_t>(row)]->RecordCopy().ip));
        EXPECT_EQ(RowTicked(list, row), Devices()[static_cast<size_t>(row)]->Ticked() != 0);
    }
}

// The arrow keys on a closed Tick menu open it; they never pick an entry,
// so that no key but Space ticks a row by itself.
TEST_F(ListFind, KeysOnAClosedTickMenuOpenItAndTickNothing) {
    ShowSearchResults(RESULTS);
    // Picks one entry and then None, so the keys below meet a list without ticks and a menu that
    // has been used.
    PickTick("searchtickcombo", "What the filter shows");
    PickTick("searchtickcombo", "None");
    QComboBox* native = FindAs<CComboUI>("searchtickcombo")->NativeCombo();
    native->setFocus();
    // A plain QComboBox changes its entry on these keys while closed, which here would tick rows
    // at once. The index must therefore stay 0 although the popup opens.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown}) {
        QTest::keyClick(native, key);
        ASSERT_TRUE(WaitFor([native] { return native->view()->isVisible(); }));
        EXPECT_EQ(native->currentIndex(), 0) << "still at its title";
        // Closes the popup so that the next key meets a closed menu again.
        native->hidePopup();
        RunEventsFor(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(CountLine("searchcountlbl"), "5 results \xC2\xB7 0 ticked");
}

TEST_F(ListFind, CtrlFPutsTheFocusInTheFilterOfTheListInUse) {
    ShowSearchResults(RESULTS);
    ClickRow(SearchList(), 0);
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Window().PaintManager().GetFocus(), Find("searchfilteredit"));
    RefillDeviceList();
    // No device is listed in this test, so the click goes to the middle of the list itself instead
    // of a row.
    Press(Centre(DeviceList()->GetPos()));
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Window().PaintManager().GetFocus(), Find("devicefilteredit"));
}

TEST_F(ListFind, DraggingAHeaderSeparatorResizesTheColumnAndItsCells) {
    ShowSearchResults(RESULTS);
    CListUI* list = SearchList();
    Window().PaintManager().UpdateLayout();
    CControlUI* mac = list->GetHeader()->GetItemAt(SEARCH_MAC_COLUMN);
    const int width = mac->GetFixedWidth();
    ASSERT_GT(width, 0);
    // Two pixels inside the right edge is close enough to take hold of the separator.
    const QPoint grip(mac->GetPos().right - 2, Centre(mac->GetPos()).y());
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(Widget(), grip + QPoint(20, 0));
    QTest::mouseMove(Widget(), grip + QPoint(40, 3));
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 3));
    RunEventsFor(std::chrono::milliseconds(20));
    Window().PaintManager().UpdateLayout();
    // The width follows the distance from press to release, 40, and not the sum of the two moves,
    // 20 and 40. The 3 pixels downwards do not count.
    EXPECT_EQ(mac->GetFixedWidth(), width + 40);
    auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(0));
    ASSERT_NE(row, nullptr);
    const RECT& cell = row->GetItemAt(SEARCH_MAC_COLUMN)->GetPos();
    EXPECT_EQ(cell.right - cell.left, width + 40) << "the rows' cells follow the header";
    EXPECT_EQ(Shown(list, SEARCH_IP_COLUMN),
              "192.168.77.100 192.168.77.9 192.168.77.11 10.20.30.40 192.168.77.20")
        << "a drag on the separator does not sort";

    // Never narrower than a column can show anything in.
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 0));
    // The separator has moved with the column, so this drag began at grip + 40 and pulls it 440
    // pixels to the left. The width stops at the minimum instead of following the mouse.
    QTest::mouseMove(Widget(), grip + QPoint(-400, 0));
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(-400, 0));
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(mac->GetFixedWidth(), CListHeaderItemUI::MIN_WIDTH);
}

TEST_F(ListFind, TheHeaderMenuShowsTheOptionalColumnsHiddenAtFirst) {
    for (uint32_t port : {6036u, 5000u, 37777u}) {
        ASSERT_TRUE(WindowProbe::AddManualDevice(Window(),
                                                 ("10.0.2." + std::to_string(port % 250)).c_str(),
                                                 2, port, 80, "admin", "", "V1"));
    }
    RefillDeviceList();
    CListUI* list = DeviceList();
    CListHeaderUI* header = list->GetHeader();
    for (int column : {DEVICE_NAME_COLUMN, DEVICE_SERIAL_COLUMN, DEVICE_DATA_PORT_COLUMN}) {
        EXPECT_FALSE(header->GetItemAt(column)->IsOwnVisible()) << column;
    }
    // A hidden column still has its header item and its cell, but the cell holds no text until the
    // column is shown.
    EXPECT_EQ(Cell(list, 0, DEVICE_DATA_PORT_COLUMN), "");

    // Looks the menu up anew at each call, since it is a window of its own that goes away after a
    // pick; null means that none is open.
    auto menu = [] { return dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd")); };
    // Returns the result of the wait so that the test itself can stop on it. The layout is updated
    // first because showing a column moves the headers.
    auto openHeaderMenu = [&] {
        Window().PaintManager().UpdateLayout();
        QTest::mouseClick(Widget(), Qt::RightButton, Qt::NoModifier,
                          Centre(header->GetItemAt(DEVICE_MAC_COLUMN)->GetPos()));
        return WaitFor([&] { return menu() != nullptr; });
    };
    ASSERT_TRUE(openHeaderMenu());
    RunEventsFor(std::chrono::milliseconds(30));
    ASSERT_NE(menu(), nullptr) << "the menu stays open while the window's lines follow";
    CControlUI* item = menu()->PaintManager().FindControl("menu_column_dataport");
    ASSERT_NE(item, nullptr);
    // The click goes to the menu's own window, in that window's coordinates. `item` belongs to
    // this menu and must be looked up again in the next one.
    lt::toolkit::testing::MouseClickIn(menu()->GetHWND(), item->GetPos());
    ASSERT_TRUE(WaitFor([&] { return menu() == nullptr; }));
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(header->GetItemAt(DEVICE_DATA_PORT_COLUMN)->IsOwnVisible());
    EXPECT_EQ(Shown(list, DEVICE_DATA_PORT_COLUMN), "6036 5000 37777");
    EXPECT_EQ(Shown(list, DEVICE_STATUS_COLUMN), "Offline Offline Offline")
        << "a right-click on the header ticks no row";

    // The new column sorts by value, as the others do.
    ClickHeader(list, DEVICE_DATA_PORT_COLUMN);
    // As text, 37777 would come first; by value it is the last.
    EXPECT_EQ(Shown(list, DEVICE_DATA_PORT_COLUMN), "5000 6036 37777");

    // The menu says which columns show; a second pick hides it again.
    ASSERT_TRUE(openHeaderMenu());
    RunEventsFor(std::chrono::milliseconds(30));
    item = menu()->PaintManager().FindControl("menu_column_dataport");
    EXPECT_NE(std::string(item->GetBkImage()).find("checkbox_p.png"), std::string::npos);
    // The name column was never switched on, so its entry must lack the picture that marks a shown
    // column.
    EXPECT_EQ(std::string(menu()->PaintManager().FindControl("menu_column_name")->GetBkImage())
                  .find("checkbox_p.png"),
              std::string::npos);
    lt::toolkit::testing::MouseClickIn(menu()->GetHWND(), item->GetPos());
    ASSERT_TRUE(WaitFor([&] { return menu() == nullptr; }));
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(header->GetItemAt(DEVICE_DATA_PORT_COLUMN)->IsOwnVisible());
}

// The window's choices kept in a settings file of its own for the test.
class ListFindRemembered : public ListFind {
protected:
    // The path is set in the constructor, before SetUp opens the window, so the first window
    // already uses the temporary file.
    ListFindRemembered() { m_settingsFile = m_dir.filePath("lan-trevisk.conf"); }
    // The program ends and starts again with the same settings file.
    void Restart() {
        // Connections stop before the window goes. SetUp then opens a new window over the same
        // m_settingsFile, so pointers to controls of the old window are no longer valid.
        EXPECT_TRUE(StopAllConnections(lt::testing::WAIT_LIMIT));
        DestroyWindowNow();
        ListFind::SetUp();
    }
    // Belongs to the fixture and not to a window, so the settings file lives through Restart and
    // is deleted after the test.
    QTemporaryDir m_dir;
};

TEST_F(ListFindRemembered, SortFilterWidthsBatchSizeAndTheFirmwareFileComeBackAfterARestart) {
    ShowSearchResults(RESULTS);
    ClickHeader(SearchList(), SEARCH_IP_COLUMN);
    ClickHeader(SearchList(), SEARCH_IP_COLUMN);
    TypeFilter("devicefilteredit", "nvr");
    QLineEdit* atOnce = FilterBox("batchsizeedit");
    // Two Backspaces from the end clear a number of up to two digits. A longer starting value
    // would leave digits in front of 48.
    QTest::keyClick(atOnce, Qt::Key_End);
    QTest::keyClick(atOnce, Qt::Key_Backspace);
    QTest::keyClick(atOnce, Qt::Key_Backspace);
    QTest::keyClicks(atOnce, "48");
    DeviceList()->GetHeader()->GetItemAt(DEVICE_MAC_COLUMN)->SetFixedWidth(210);
    const std::string firmware = m_dir.filePath("IPC_V2.1.0.img").toStdString();
    std::vector<std::string> starts;
    // `path` carries values both ways: on entry the place where the dialog would start, on return
    // the chosen file. Only the name matters, as no such file is created.
    SetOpenFileDialogHook([&](HWND, const CDuiString&, CDuiString& path) {
        starts.push_back(path);
        path = firmware;
        return true;
    });
    Click("scanbtn");

    Restart();
    EXPECT_EQ(Text("devicefilteredit"), "nvr");
    EXPECT_EQ(Text("batchsizeedit"), "48");
    // Controls are fetched again after the restart, as the earlier ones went with the old window.
    auto* header =
        dynamic_cast<CListHeaderItemUI*>(SearchList()->GetHeader()->GetItemAt(SEARCH_IP_COLUMN));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetSortMark(), -1) << "falling, as it was left";
    EXPECT_EQ(DeviceList()->GetHeader()->GetItemAt(DEVICE_MAC_COLUMN)->GetFixedWidth(), 210);
    // The results themselves are not remembered. The list is filled again to show that the falling
    // order also applies to new rows.
    ShowSearchResults(RESULTS);
    EXPECT_EQ(Shown(SearchList(), SEARCH_IP_COLUMN),
              "192.168.77.100 192.168.77.20 192.168.77.11 192.168.77.9 10.20.30.40");
    Click("scanbtn");
    // The hook refers to local variables of this test, so it is taken out before they go.
    SetOpenFileDialogHook({});
    EXPECT_EQ(starts, (std::vector<std::string>{"", firmware}))
        << "the dialog starts at the file chosen last";
}

}  // namespace
}  // namespace lt::apptest
