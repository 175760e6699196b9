#include <QTest>
#include <cstring>
#include <vector>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/upgrade_device.h"

using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

class ListViews : public MainWindowTest {
protected:
    // Puts records into the result table as a finished search does.
    void ShowResults(int count) {
        std::vector<DeviceRecord> results(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            DeviceRecord& r = results[static_cast<size_t>(i)];
            SetFieldText(r.ip, "10.0.0." + std::to_string(i + 1));
            SetFieldText(r.mac, "00:11:22:33:44:0" + std::to_string(i));
            SetFieldText(r.version, "V2.0." + std::to_string(i));
            r.httpPort = static_cast<uint16_t>(i == 0 ? 80 : 0);
            // Row 0 is an NVR, row 1 has type 0, which the list shows as "Unknown", and later rows
            // are IPCs, so three records are enough to cover all three texts.
            r.devType = i == 0 ? DEV_TYPE_NVR : i == 1 ? 0 : DEV_TYPE_IPC;
        }
        ShowSearchResults(results);
    }
};

TEST_F(ListViews, SearchRowsShowKindAddressMacPortAndVersionUnticked) {
    ShowResults(3);
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 3);
    struct Case {
        int row;
        const char* texts[5];
    } cases[] = {
        {0, {"NVR", "10.0.0.1", "00:11:22:33:44:00", "80", "V2.0.0"}},
        {1, {"Unknown", "10.0.0.2", "00:11:22:33:44:01", "0", "V2.0.1"}},
        {2, {"IPC", "10.0.0.3", "00:11:22:33:44:02", "0", "V2.0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_FALSE(RowTicked(list, c.row));
        // Starts at 1 because column 0 holds no text but the tick box; column 1 is compared with
        // texts[0], column 5 with texts[4].
        for (int column = 1; column <= 5; ++column) {
            EXPECT_EQ(Cell(list, c.row, column), c.texts[column - 1]) << "column " << column;
        }
        auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(c.row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetFixedHeight(), 30);
        // A row needs one cell for each header column, or cells and headings would no longer pair
        // up.
        EXPECT_EQ(row->GetCount(), list->GetHeader()->GetCount());
    }
    // A refill unticks every row.
    RowTickBox(list, 1)->SetCheck(true, false);
    // The tick set just before must not outlive this: search ticks are not taken over into the new
    // rows.
    RefillSearchList();
    EXPECT_FALSE(IsAnyRowTicked(list));
}

// A refill reuses the rows it finds; whatever the old rows went through,
// the list must look as if it had been built anew.
TEST_F(ListViews, ARefillOverUsedRowsLooksLikeAFreshList) {
    ShowResults(40);
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 40);
    RowTickBox(list, 1)->SetCheck(true, false);
    EnableRowTicks(list, false);
    SetCellText(list, 0, 6, "37%");
    SelectRow(list, 2);
    list->GetList()->SetScrollPos(300);
    ASSERT_GT(list->GetList()->GetScrollPos(), 0) << "the rows must not all fit";

    for (int count : {3, 5}) {
        SCOPED_TRACE(count);
        ShowResults(count);
        ASSERT_EQ(list->GetCount(), count);
        EXPECT_EQ(list->GetCurSel(), -1);
        EXPECT_EQ(list->GetList()->GetScrollPos(), 0);
        for (int row = 0; row < count; ++row) {
            SCOPED_TRACE(row);
            ASSERT_NE(RowTickBox(list, row), nullptr);
            EXPECT_FALSE(RowTicked(list, row));
            EXPECT_TRUE(RowTickBox(list, row)->IsEnabled());
            EXPECT_EQ(Cell(list, row, SEARCH_IP_COLUMN), "10.0.0." + std::to_string(row + 1));
            EXPECT_EQ(Cell(list, row, 6), "");
            auto* element = dynamic_cast<CListContainerElementUI*>(list->GetItemAt(row));
            ASSERT_NE(element, nullptr);
            EXPECT_FALSE(element->IsSelected());
        }
    }
}

TEST_F(ListViews, SetCellTextKeepsOneLabelWithTheLastTextAndIgnoresMissingCells) {
    ShowResults(1);
    CListUI* list = SearchList();
    // The MAC column: the address cell of these results carries a mark
    // (they lie outside the test namespace's networks).
    SetCellText(list, 0, 3, "first");
    SetCellText(list, 0, 3, "second");
    // A row is a container whose children are its cells, and a cell is a container holding the
    // label. The count of 1 below shows that the second text went into the existing label instead
    // of adding another.
    auto* cell =
        dynamic_cast<CContainerUI*>(dynamic_cast<CContainerUI*>(list->GetItemAt(0))->GetItemAt(3));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetCount(), 1);
    EXPECT_EQ(Cell(list, 0, 3), "second");
    auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTextColor(), 0xFF008080u);
    EXPECT_TRUE(label->GetTextStyle() & DT_CENTER);
    // Nothing happens for a row or column that does not exist.
    SetCellText(list, 5, 1, "x");
    SetCellText(list, 0, 99, "x");
    // Column 0 exists but belongs to the tick box; the text must not be put in its place, which
    // the next check confirms.
    SetCellText(list, 0, 0, "x");
    EXPECT_NE(RowTickBox(list, 0), nullptr);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(ListViews, HeaderBoxTicksAndUnticksEveryRow) {
    ShowResults(3);
    CListUI* list = SearchList();
    auto* header = FindAs<CCheckBoxUI>("searchcheckbox");
    Click("searchcheckbox");
    EXPECT_TRUE(header->GetCheck());
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(RowTicked(list, row)) << row;
    }
    Click("searchcheckbox");
    EXPECT_FALSE(header->GetCheck());
    EXPECT_FALSE(IsAnyRowTicked(list));
}

TEST_F(ListViews, SelectingARowTogglesItsTickAndUntickingClearsTheHeaderBox) {
    ShowResults(3);
    CListUI* list = SearchList();
    auto* header = FindAs<CCheckBoxUI>("searchcheckbox");
    Click("searchcheckbox");
    ASSERT_TRUE(header->GetCheck());

    // The header box has ticked row 1, so this first selection takes its tick away.
    SelectRow(list, 1);
    EXPECT_FALSE(RowTicked(list, 1));
    EXPECT_FALSE(header->GetCheck()) << "unticking a row unticks the header box";
    EXPECT_TRUE(RowTicked(list, 0));

    // Ticking every row one by one leaves the header box unticked.
    SelectRow(list, 0);
    // Before this step only row 2 is ticked, as row 0 has just been toggled off. Selecting 1 and
    // then 0 ticks both again, so all three rows end up ticked while the header box stays clear.
    SelectRow(list, 1);
    EXPECT_TRUE(RowTicked(list, 1));
    SelectRow(list, 0);
    EXPECT_TRUE(RowTicked(list, 0));
    EXPECT_FALSE(header->GetCheck());
    EXPECT_TRUE(AnySearchResultTicked());
}

TEST_F(ListViews, OldTickedRowsDoNotCountWhileASearchRuns) {
    ShowResults(2);
    SelectRow(SearchList(), 0);
    ASSERT_TRUE(AnySearchResultTicked());
    Click("searchbtn");
    // The old rows stay on show while the new search runs, which is why their ticks need to be
    // discounted.
    EXPECT_EQ(SearchList()->GetCount(), 2);
    EXPECT_FALSE(AnySearchResultTicked());
    // The box itself is still ticked; only the question whether a result is ticked has a different
    // answer during a search.
    EXPECT_TRUE(IsAnyRowTicked(SearchList()));
    AddTickedResults("admin", "");
    EXPECT_TRUE(Devices().empty()) << "nothing to add while a search runs";
    // Lets the search come to its end so that the test does not finish with it in flight.
    ASSERT_TRUE(WaitFor([this] { return !Window().IsSearching(); }));
}

// A refill reuses the rows it has: a row shows the result of its own
// device only, never one left in its cell by the device it showed before.
TEST_F(ListViews, ARefilledRowShowsNoResultOfTheDeviceBeforeIt) {
    for (const char* ip : {"10.0.0.7", "10.0.0.8"}) {
        ASSERT_TRUE(AddManualDevice(ip, 2, 1, 80, "admin", "", "V1"));
    }
    // What an upgrade that ended leaves to be shown again.
    Devices()[0]->SetProgressText("Upgrade Success.");
    RefillDeviceList();
    CListUI* list = DeviceList();
    ASSERT_EQ(Cell(list, 0, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");

    SelectRow(list, 0);
    ASSERT_TRUE(RowTicked(list, 0));
    Click("deleteallbtn");
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(Cell(list, 0, DEVICE_IP_COLUMN), "10.0.0.8");
    EXPECT_EQ(Cell(list, 0, DEVICE_PROGRESS_COLUMN), "");
}

TEST_F(ListViews, DeviceRowsFollowEachDevicesTickAfterARefill) {
    for (const char* ip : {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) {
        ASSERT_TRUE(AddManualDevice(ip, 2, 1, 80, "admin", "", "V1"));
    }
    RefillDeviceList();
    CListUI* list = DeviceList();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(Cell(list, 0, DEVICE_STATUS_COLUMN), "Offline");
    EXPECT_EQ(Cell(list, 0, DEVICE_KIND_COLUMN), "IPC");
    EXPECT_EQ(Cell(list, 0, DEVICE_IP_COLUMN), "10.0.0.7");
    EXPECT_EQ(Cell(list, 0, DEVICE_VERSION_COLUMN), "V1");
    EXPECT_EQ(Cell(list, 0, DEVICE_PROGRESS_COLUMN), "");

    SelectRow(list, 1);
    EXPECT_TRUE(RowTicked(list, 1));
    EXPECT_EQ(Devices()[1]->Ticked(), 1);
    Click("devicelistcheckbox");
    EXPECT_TRUE(RowTicked(list, 0) && RowTicked(list, 2));
    // The header box ticks the devices with their rows: a refill keeps
    // what the rows showed, and a device added later is not ticked.
    ASSERT_TRUE(AddManualDevice("10.0.0.10", 0, 1, 80, "admin", "", ""));
    RefillDeviceList();
    EXPECT_TRUE(RowTicked(list, 0));
    EXPECT_TRUE(RowTicked(list, 1));
    EXPECT_TRUE(RowTicked(list, 2));
    EXPECT_FALSE(RowTicked(list, 3));
    SelectRow(list, 0);
    SelectRow(list, 2);
    RefillDeviceList();
    EXPECT_FALSE(RowTicked(list, 0));
    EXPECT_TRUE(RowTicked(list, 1));
    EXPECT_FALSE(RowTicked(list, 2));
    EXPECT_FALSE(RowTicked(list, 3));

    EnableRowTicks(list, false);
    EXPECT_FALSE(RowTickBox(list, 1)->IsEnabled());
    EXPECT_TRUE(RowTicked(list, 1));
    EnableRowTicks(list, true);
    EXPECT_TRUE(RowTickBox(list, 1)->IsEnabled());
}

TEST_F(ListViews, AddListRowRefusesAPositionOutsideTheList) {
    // The list is empty, so position 0 is the only one where a row can go. Position 3 gives -1 and
    // adds nothing; position 0 below appends a row and returns its index.
    EXPECT_EQ(AddListRow(SearchList(), 3), -1);
    EXPECT_EQ(SearchList()->GetCount(), 0);
    EXPECT_EQ(AddListRow(SearchList(), 0), 0);
    EXPECT_EQ(SearchList()->GetCount(), 1);
}

// The mouse, as the user gives it: a press on a row selects it and toggles
// its tick once; a press on the tick box itself toggles it once too.
TEST_F(ListViews, MouseClicksOnRowsAndTickBoxesToggleEachTickOnce) {
    ShowResults(3);
    CListUI* list = SearchList();
    Window().PaintManager().UpdateLayout();
    auto centre = [](const RECT& rc) {
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    };
    QWidget* widget = Window().GetHWND();
    auto click = [&](QPoint at) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        RunEventsFor(std::chrono::milliseconds(20));
    };

    click(centre(dynamic_cast<CContainerUI*>(list->GetItemAt(1))->GetItemAt(3)->GetPos()));
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_TRUE(RowTicked(list, 1)) << "a press on a row ticks it";

    click(centre(RowTickBox(list, 2)->GetPos()));
    EXPECT_TRUE(RowTicked(list, 2)) << "a press on a tick box ticks it";
    click(centre(RowTickBox(list, 2)->GetPos()));
    EXPECT_FALSE(RowTicked(list, 2)) << "a second press unticks it";
    EXPECT_TRUE(RowTicked(list, 1));

    // A device ticked by its box stays ticked through a refill, and
    // unticking a box unticks the header box.
    for (const char* ip : {"10.0.0.7", "10.0.0.8"}) {
        ASSERT_TRUE(AddManualDevice(ip, 2, 1, 80, "admin", "", ""));
    }
    RefillDeviceList();
    Window().PaintManager().UpdateLayout();
    CListUI* devices = DeviceList();
    click(centre(RowTickBox(devices, 1)->GetPos()));
    ASSERT_TRUE(RowTicked(devices, 1));
    EXPECT_EQ(Devices()[1]->Ticked(), 1);
    RefillDeviceList();
    EXPECT_TRUE(RowTicked(devices, 1));
    Click("devicelistcheckbox");
    Window().PaintManager().UpdateLayout();
    click(centre(RowTickBox(devices, 0)->GetPos()));
    EXPECT_FALSE(RowTicked(devices, 0));
    EXPECT_FALSE(FindAs<CCheckBoxUI>("devicelistcheckbox")->GetCheck());
}

}  // namespace
}  // namespace lt::apptest
