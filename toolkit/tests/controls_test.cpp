/*
 * Drives the toolkit's controls inside a real Qt window and compares what they report and where
 * they lie with fixed expectations. The fixture shows a window built from the layout text in FORM,
 * waits for its init and empties the recorded notes. Tests then add rows with AddRow, run Layout
 * so that positions are current before a click is aimed, send input, and read the notes, the
 * control state or the native Qt widgets. The notes pile up in the window's m_notes, so their
 * order and number matter, and a test with several cases clears them itself. The last test builds
 * its own window and judges text colours by counting pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

// The tests lean on the numbers here. The list header has three columns, so AddRow makes three
// cells, and the last column has no width, so its right edge shows where the columns end. The edit
// sits on tab page 0 and the combo on page 1, which means the combo starts out hidden.
constexpr const char* FORM = R"(<Window size="400,360">
  <VerticalLayout inset="10,10,10,10" childpadding="4">
    <HorizontalLayout height="30">
      <Option name="searchmenubtn" group="tabs" selected="true" text="Search" selectedbkcolor="#FF2F6FED"/>
      <Option name="manualmenubtn" group="tabs" text="Manual" selectedbkcolor="#FF2F6FED"/>
      <CheckBox name="tickbox" width="120" text="Tick"/>
    </HorizontalLayout>
    <TabLayout name="tabctrl" height="40">
      <HorizontalLayout><Edit name="pwdedit"/></HorizontalLayout>
      <HorizontalLayout><Combo name="devtypecombo" selectedid="0">
        <ListLabelElement text="NVR"/><ListLabelElement text="DVR"/><ListLabelElement text="IPC"/>
      </Combo></HorizontalLayout>
    </TabLayout>
    <List name="deviceslistctrl" itemlinecolor="#FFD0E7F4">
      <ListHeader height="28">
        <ListHeaderItem width="40"><CheckBox name="devicelistcheckbox" width="15" height="15" padding="12,7,0,0"/></ListHeaderItem>
        <ListHeaderItem text="Status" width="80"/>
        <ListHeaderItem text="IP"/>
      </ListHeader>
    </List>
  </VerticalLayout>
</Window>)";

// A row as the device lists make them: fixed height, one cell per column,
// a tick box in cell 0 and labels in the others.
CListContainerElementUI* AddRow(CListUI* list, const std::vector<std::string>& texts) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(30);
    // The row joins the list before it has any cells. Passing the current count as the index
    // appends it, so rows keep the order of the calls and a test can find its n-th row at index n.
    EXPECT_TRUE(list->AddAt(row, list->GetCount()));
    // The header decides how many cells a row gets, not the number of texts. A column without a
    // text still receives an empty cell, which keeps cell n under column n.
    for (int column = 0; column < list->GetHeader()->GetCount(); ++column) {
        auto* cell = new CHorizontalLayoutUI;
        row->Add(cell);
        if (column == 0) {
            cell->SetAttribute("inset", "3,7,0,0");
            auto* tick = new CCheckBoxUI;
            tick->SetFixedWidth(15);
            tick->SetFixedHeight(15);
            cell->Add(tick);
        } else if (static_cast<size_t>(column) <= texts.size()) {
            cell->SetAttribute("inset", "3,8,0,0");
            auto* label = new CLabelUI;
            label->SetTextStyle(DT_CENTER);
            label->SetAttribute("endellipsis", "true");
            label->SetText(texts[static_cast<size_t>(column) - 1].c_str());
            cell->Add(label);
        }
    }
    return row;
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_window.CreateShown(400, 360), nullptr);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests may use m_list
        // without checking it again.
        ASSERT_TRUE(WaitFor([&] { return m_window.m_windowInits == 1; }));
        m_list = static_cast<CListUI*>(m_window.m_pm.FindControl("deviceslistctrl"));
        ASSERT_NE(m_list, nullptr);
        // Creating the window may already have recorded notes. Dropping them lets a test compare
        // the whole list with the results of its own actions.
        m_window.m_notes.clear();
    }

    CControlUI* Find(const char* name) { return m_window.m_pm.FindControl(name); }
    void Layout() { m_window.m_pm.UpdateLayout(); }

    // GoogleTest makes a new fixture object for each test, so rows, selection and notes do not
    // carry over from one test to the next.
    CTestWindow m_window{FORM};
    CListUI* m_list = nullptr;
};

TEST_F(ControlsTest, CheckBoxClickReportsTheStateBeforeTheClick) {
    auto* tick = static_cast<CCheckBoxUI*>(Find("tickbox"));
    ASSERT_NE(tick, nullptr);
    std::vector<bool> stateDuringClick;
    // The state has to be read while the click is being delivered, because by the time Click
    // returns the box has already toggled. Two clicks on an unticked box give false, then true,
    // and leave it unticked.
    m_window.m_onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "click")
            stateDuringClick.push_back(static_cast<CCheckBoxUI*>(msg.pSender)->GetCheck());
    };
    Layout();
    Click(m_window.GetHWND(), CentreOf(tick));
    Click(m_window.GetHWND(), CentreOf(tick));
    EXPECT_EQ(stateDuringClick, (std::vector<bool>{false, true}));
    EXPECT_FALSE(tick->GetCheck());
    EXPECT_EQ(m_window.NoteTypes(),
              (std::vector<std::string>{"click", "selectchanged", "click", "selectchanged"}));
}

TEST_F(ControlsTest, OptionsOfAGroupSelectOneAndReportTheNewOne) {
    auto* search = static_cast<COptionUI*>(Find("searchmenubtn"));
    auto* manual = static_cast<COptionUI*>(Find("manualmenubtn"));
    Layout();
    Click(m_window.GetHWND(), CentreOf(manual));
    EXPECT_TRUE(manual->IsSelected());
    EXPECT_FALSE(search->IsSelected());
    // Exactly two notes means that the option losing the selection sends none of its own. This is
    // an ASSERT because the next lines index m_notes[1].
    ASSERT_EQ(m_window.m_notes.size(), 2u);
    EXPECT_EQ(m_window.m_notes[1].sType, "selectchanged");
    EXPECT_EQ(m_window.m_notes[1].pSender, manual);
    // Clicking the selected option again changes nothing.
    Click(m_window.GetHWND(), CentreOf(manual));
    // The notes were not cleared after the first click, so the list holds both clicks; the second
    // adds a "click" without a "selectchanged".
    EXPECT_EQ(m_window.NoteTypes(), (std::vector<std::string>{"click", "selectchanged", "click"}));
}

TEST_F(ControlsTest, TabLayoutShowsOnlyTheSelectedPageWithItsNativeWidgets) {
    auto* tabs = static_cast<CTabLayoutUI*>(Find("tabctrl"));
    auto* edit = static_cast<CEditUI*>(Find("pwdedit"));
    auto* combo = static_cast<CComboUI*>(Find("devtypecombo"));
    ASSERT_TRUE(tabs && edit && combo);
    Layout();
    EXPECT_TRUE(edit->IsVisible());
    EXPECT_FALSE(combo->IsVisible());
    // The native widgets are checked apart from their controls, since a Qt widget has its own
    // visibility and could stay on screen after its page was switched away.
    EXPECT_TRUE(edit->NativeEdit()->isVisible());
    EXPECT_FALSE(combo->NativeCombo()->isVisible());
    EXPECT_TRUE(tabs->SelectItem(1));
    Layout();
    EXPECT_FALSE(edit->NativeEdit()->isVisible());
    EXPECT_TRUE(combo->NativeCombo()->isVisible());
    // There are two pages, so index 2 is one past the end. It is refused and page 1 stays
    // selected.
    EXPECT_FALSE(tabs->SelectItem(2));
    EXPECT_EQ(tabs->GetCurSel(), 1);
}

TEST_F(ControlsTest, EditMasksInPasswordModeAndComboReportsItsIndex) {
    auto* edit = static_cast<CEditUI*>(Find("pwdedit"));
    edit->SetPasswordMode(true);
    edit->SetPasswordChar('*');
    // The text goes in through the Qt widget, as typing would, so this also shows that GetText
    // reads the native content. Masking changes displayText and not the stored value.
    edit->NativeEdit()->insert(QStringLiteral("abc"));
    EXPECT_EQ(edit->GetText(), "abc");
    EXPECT_EQ(edit->NativeEdit()->displayText(), QStringLiteral("***"));

    auto* combo = static_cast<CComboUI*>(Find("devtypecombo"));
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->SelectedIndex(), 0);
    EXPECT_EQ(combo->NativeCombo()->currentText(), QStringLiteral("NVR"));
    EXPECT_TRUE(combo->SelectItem(2));
    EXPECT_EQ(combo->GetText(), "IPC");
    // With three entries, 0 to 2 are valid and 3 is refused, while -1 is accepted and clears the
    // selection.
    EXPECT_FALSE(combo->SelectItem(3));
    EXPECT_TRUE(combo->SelectItem(-1));
    EXPECT_EQ(combo->SelectedIndex(), -1);
}

// A long value set by code shows its start; typing then goes on as usual.
TEST_F(ControlsTest, EditShowsTheStartOfATextSetByCodeAndTypingStaysNormal) {
    auto* edit = static_cast<CEditUI*>(Find("pwdedit"));
    QLineEdit* native = edit->NativeEdit();
    ASSERT_NE(native, nullptr);
    const std::string path = "/home/installer/firmware/" + std::string(80, 'x') + "/NVR_8CH.bin";
    edit->SetText(path.c_str());
    native->grab();  // the shown part follows the cursor when painted
    EXPECT_EQ(native->cursorPosition(), 0);
    // A cursor position of 0 does not prove which part is on view, so the cursor's rectangle is
    // checked too: it must lie in the left quarter of the field.
    EXPECT_LT(native->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), native->width() / 4)
        << "the start is in view";
    EXPECT_EQ(edit->GetText(), path);

    edit->SetText("V4.2.1");
    // The events go straight to the native edit and are handled before sendEvent returns, so this
    // does not depend on which window has the keyboard focus.
    const auto press = [native](int key, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(native, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(native, &up);
    };
    // SetText leaves the cursor at the start, so without End the new text would land in front of
    // "V4.2.1". Six characters plus the six of " build" put the cursor at 12.
    press(Qt::Key_End);
    for (QChar ch : QStringLiteral(" build"))
        press(ch == ' ' ? Qt::Key_Space : Qt::Key_A + (ch.toLatin1() - 'a'), QString(ch));
    EXPECT_EQ(edit->GetText(), "V4.2.1 build");
    EXPECT_EQ(native->cursorPosition(), 12) << "typing keeps the cursor after the typed text";
    Drain();
    const std::vector<std::string> notes = m_window.NoteTypes();
    // Six notes match the six typed characters, which leaves none for the two SetText calls or the
    // End key.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "textchanged"), 6);
}

TEST_F(ControlsTest, EveryClickOnARowReportsTheClickAndTheChoiceOfTheRow) {
    for (int i = 0; i < 3; ++i)
        AddRow(m_list, {"Online", "10.0.0." + std::to_string(i + 1)});
    Layout();
    auto* row1 = static_cast<CListContainerElementUI*>(m_list->GetItemAt(1));
    // A press on the label of cell 2 goes to the row.
    CControlUI* label = static_cast<CContainerUI*>(row1->GetItemAt(2))->GetItemAt(0);
    Click(m_window.GetHWND(), CentreOf(label));
    Click(m_window.GetHWND(), CentreOf(label));
    EXPECT_EQ(m_list->SelectedIndex(), 1);
    // The second click, on the row that is current now, chooses it again.
    EXPECT_EQ(m_window.NoteTypes(),
              (std::vector<std::string>{"itemclick", "itemselect", "itemclick", "itemselect"}));
    EXPECT_EQ(m_window.m_notes[0].pSender, row1);
    EXPECT_EQ(m_window.m_notes[1].pSender, m_list);
    // In "itemselect", wParam is the row now chosen and lParam the one that was current before: -1
    // for no row at the first click, then 1 at the second, where row 1 follows itself.
    EXPECT_EQ(m_window.m_notes[1].wParam, 1u);
    EXPECT_EQ(m_window.m_notes[1].lParam, -1);
    EXPECT_EQ(m_window.m_notes[3].wParam, 1u);
    EXPECT_EQ(m_window.m_notes[3].lParam, 1);
}

TEST_F(ControlsTest, RightClickGivesMenuFromTheListWithTheClientPoint) {
    for (int i = 0; i < 4; ++i)
        AddRow(m_list, {"Offline", "10.0.0." + std::to_string(i + 1)});
    Layout();
    // The points are functions, so they are worked out when their case runs. The order of the
    // cases matters: a click below the rows leaves the current row alone, so the third case
    // expects the 3 set by the second.
    struct Case {
        const char* name;
        std::function<QPoint()> where;
        int expectedRow;
    } cases[] = {
        {"on a cell label",
         [&] { return CentreOf(static_cast<CContainerUI*>(m_list->GetItemAt(2))->GetItemAt(1)); },
         2},
        {"on a tick box",
         [&] {
             return CentreOf(static_cast<CContainerUI*>(
                                 static_cast<CContainerUI*>(m_list->GetItemAt(3))->GetItemAt(0))
                                 ->GetItemAt(0));
         },
         3},
        {"below the rows", [&] { return QPoint(200, m_list->GetPos().bottom - 5); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.m_notes.clear();
        const QPoint at = c.where();
        Click(m_window.GetHWND(), at, Qt::RightButton);
        ASSERT_FALSE(m_window.m_notes.empty());
        // The row under the mouse becomes current without being chosen.
        ASSERT_EQ(m_window.NoteTypes(), std::vector<std::string>{"menu"});
        const TNotifyUI& menu = m_window.m_notes.back();
        EXPECT_EQ(menu.sType, "menu");
        // The sender is the list even when the click lands on a label or a tick box, so a handler
        // learns the row from SelectedIndex.
        EXPECT_EQ(menu.pSender, m_list);
        EXPECT_EQ(menu.ptMouse.x, at.x());
        EXPECT_EQ(menu.ptMouse.y, at.y());
        EXPECT_EQ(m_list->SelectedIndex(), c.expectedRow);
    }
}

TEST_F(ControlsTest, RowsFollowTheHeaderColumnsAndRemovalKeepsTheSelectionSound) {
    for (int i = 0; i < 5; ++i)
        AddRow(m_list, {"Online", "10.0.0." + std::to_string(i + 1)});
    Layout();
    CListHeaderUI* header = m_list->GetHeader();
    auto* row = static_cast<CContainerUI*>(m_list->GetItemAt(0));
    for (int column = 0; column < header->GetCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(row->GetItemAt(column)->GetPos().left, header->GetItemAt(column)->GetPos().left);
        EXPECT_EQ(row->GetItemAt(column)->GetPos().right,
                  header->GetItemAt(column)->GetPos().right);
    }
    // The header check box is found by name and by point, inside its item.
    CControlUI* headerBox = Find("devicelistcheckbox");
    ASSERT_NE(headerBox, nullptr);
    POINT centre{CentreOf(headerBox).x(), CentreOf(headerBox).y()};
    EXPECT_EQ(m_window.m_pm.FindControl(centre), headerBox);

    // Removing row 1 moves the selected row from 3 to 2, and both the list's selection and the
    // row's own index must follow. Removing row 2 then takes away the selected row itself, so the
    // selection becomes -1 and does not pass to a neighbour.
    EXPECT_TRUE(m_list->SelectItem(3));
    EXPECT_TRUE(m_list->RemoveAt(1));
    EXPECT_EQ(m_list->SelectedIndex(), 2);
    EXPECT_EQ(static_cast<CListContainerElementUI*>(m_list->GetItemAt(2))->GetIndex(), 2);
    EXPECT_TRUE(m_list->RemoveAt(2));
    EXPECT_EQ(m_list->SelectedIndex(), -1);
    auto* stray = new CListContainerElementUI;
    // Three rows are left, so 9 is past the end. A refused control still belongs to the caller,
    // which is why the test deletes it here and again for the label below.
    EXPECT_FALSE(m_list->AddAt(stray, 9)) << "a row beyond the end is refused";
    delete stray;
    auto* label = new CLabelUI;
    EXPECT_FALSE(m_list->AddAt(label, 0)) << "only row elements are rows";
    delete label;
    m_list->RemoveAll();
    EXPECT_EQ(m_list->GetCount(), 0);
    EXPECT_EQ(m_list->SelectedIndex(), -1);
}

TEST_F(ControlsTest, ScrolledRowsAreLaidOutAndHitWhereTheyAreShown) {
    for (int i = 0; i < 60; ++i)
        AddRow(m_list, {"Online", "10.0.0." + std::to_string(i + 1)});
    Layout();
    HWND hwnd = m_window.GetHWND();
    const QPoint inList = CentreOf(m_list->GetList());
    // Three rows per wheel notch, 30 pixels each.
    QWheelEvent wheel(QPointF(inList), hwnd->mapToGlobal(QPointF(inList)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(hwnd, &wheel);
    // An angle delta of -240 is two notches of 120, so the list moves 2 x 3 x 30 = 180 pixels.
    EXPECT_EQ(m_list->GetList()->GetScrollPos(), 180);
    Layout();
    // The first row in view is row 6; a click on its label selects it.
    auto* row = static_cast<CContainerUI*>(m_list->GetItemAt(6));
    // 180 pixels are six rows of 30, which puts row 6 at the top of the view. If this failed, the
    // click below would test some other row, so the test stops here.
    ASSERT_EQ(row->GetPos().top, m_list->GetList()->GetPos().top);
    CControlUI* label = static_cast<CContainerUI*>(row->GetItemAt(2))->GetItemAt(0);
    const RECT& cell = label->GetPos();
    EXPECT_GE(cell.top, row->GetPos().top);
    EXPECT_LE(cell.bottom, row->GetPos().bottom);
    Click(hwnd, CentreOf(label));
    EXPECT_EQ(m_list->SelectedIndex(), 6);

    // Selecting a row out of view scrolls it in.
    EXPECT_TRUE(m_list->SelectItem(59));
    Layout();
    const RECT& last = m_list->GetItemAt(59)->GetPos();
    EXPECT_LE(last.bottom, m_list->GetList()->GetPos().bottom);
    EXPECT_GE(last.top, m_list->GetList()->GetPos().top);
    POINT inLast{(last.left + last.right) / 2, (last.top + last.bottom) / 2};
    CControlUI* hit = m_window.m_pm.FindControl(inLast);
    // The hit is the innermost control at the point, such as a label or a cell. Climbing the
    // parents until one sits directly in the inner list yields the row; a miss ends the loop with
    // null and fails the comparison.
    while (hit && hit->GetParent() != m_list->GetList())
        hit = hit->GetParent();
    EXPECT_EQ(hit, m_list->GetItemAt(59));
}

// While the scroll bar shows, the columns of the header and the cells of the
// rows end where the bar begins, so that it covers no text; without it they
// take the whole width again.
TEST_F(ControlsTest, HeaderAndRowsLeaveTheScrollBarItsRoom) {
    auto* bar = m_window.GetHWND()->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    CListHeaderUI* header = m_list->GetHeader();
    CControlUI* lastColumn = header->GetItemAt(header->GetCount() - 1);
    // The overflowing case comes first, so the second one also shows that the columns widen again
    // once the bar has gone. Sixty rows need 1800 pixels in a window 360 high, and one row needs
    // 30.
    struct Case {
        const char* name;
        int rows;
        bool barShown;
    } cases[] = {{"rows overflow", 60, true}, {"rows fit", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_list->RemoveAll();
        for (int i = 0; i < c.rows; ++i)
            AddRow(m_list, {"Online", "Upgrade Success"});
        Layout();
        ASSERT_EQ(bar->isVisible(), c.barShown);
        const int columnsEnd =
            c.barShown ? bar->geometry().left() : m_list->GetList()->GetPos().right;
        EXPECT_EQ(lastColumn->GetPos().right, columnsEnd);
        EXPECT_EQ(header->GetPos().right, m_list->GetList()->GetPos().right)
            << "the header's background spans the bar";
        auto* row = static_cast<CContainerUI*>(m_list->GetItemAt(0));
        for (int column = 0; column < header->GetCount(); ++column) {
            SCOPED_TRACE(column);
            EXPECT_EQ(row->GetItemAt(column)->GetPos().left,
                      header->GetItemAt(column)->GetPos().left);
            EXPECT_EQ(row->GetItemAt(column)->GetPos().right,
                      header->GetItemAt(column)->GetPos().right);
        }
    }
}

// A menu row's own text colour wins over the list's item text colour, also
// while the row is current; the labels of a container row take it unless
// they have their own.
TEST(ListRowTest, ARowsOwnTextColourWinsOverTheListsOne) {
    // The header is hidden and the four rows of 40 pixels fill the height of 160, so row n covers
    // y from n * 40 to n * 40 + 39. The normal, hot and selected backgrounds are all white, which
    // leaves the text as the source of any red pixel.
    CTestWindow menu(R"(<Window size="200,160"><VerticalLayout>
      <List name="menu" header="hidden" itemtextcolor="#FF1F2933" itemhotbkcolor="#FFFFFFFF"
            itemselectedbkcolor="#FFFFFFFF" itembkcolor="#FFFFFFFF">
        <ListLabelElement text="MMMMMMMM" height="40"/>
        <ListLabelElement text="MMMMMMMM" height="40" textcolor="#FFFF0000"/>
        <ListContainerElement height="40" textcolor="#FFFF0000">
          <Label text="MMMMMMMM"/></ListContainerElement>
        <ListContainerElement height="40" textcolor="#FFFF0000">
          <Label text="MMMMMMMM" textcolor="#FF0000FF"/></ListContainerElement>
      </List></VerticalLayout></Window>)");
    ASSERT_NE(menu.CreateShown(200, 160), nullptr);
    auto* list = static_cast<CListUI*>(menu.m_pm.FindControl("menu"));
    ASSERT_EQ(list->GetCount(), 4);
    const auto reddish = [&](int row) {
        const QImage shown = menu.GetHWND()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = row * 40; y < row * 40 + 40; ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                // The limits accept strong red and reject white, the list's dark #1F2933 and the
                // blue of the last label. Pale edge pixels, such as a half blend of red and white
                // at about (255, 128, 128), are not counted either.
                count += qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
            }
        return count;
    };
    // Row 0 takes the list's colour, row 1 uses its own, the label in row 2 takes the red of its
    // container row, and the label in row 3 keeps its own blue.
    const bool red[] = {false, true, true, false};
    // The cases are no current row, a current label row and a current container row, because being
    // current must not bring the list's colour back.
    for (int current : {-1, 1, 2}) {
        SCOPED_TRACE(current);
        list->SelectItem(current, false, false);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            if (red[row])
                EXPECT_GT(reddish(row), 20);
            else
                EXPECT_EQ(reddish(row), 0);
        }
    }
}

}  // namespace
}  // namespace lt::toolkit::testing
