// The drawn controls as assistive technology sees them through Qt's
// accessibility framework: the tree under the window, the actions, the
// events a screen reader hears, and interfaces that go with their controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>

#include "toolkit/accessible.h"
#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

// The window that each test opens. Several parts stand for a naming or visibility case: a button
// with only a tool tip, a label with no text, a tab page that is not shown, and a header cell that
// holds just a check box. The tests look controls up by these names and texts.
constexpr const char* FORM = R"(<Window size="420,320">
  <VerticalLayout inset="10,10,10,10" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Label text="Title text" width="100"/>
      <Button name="iconbtn" width="30" tooltip="Close"/>
    </HorizontalLayout>
    <VerticalLayout height="60">
      <HorizontalLayout height="26" accessiblename="Pages">
        <Option name="firstopt" width="80" group="pages" selected="true" text="One"/>
        <Option name="secondopt" width="80" group="pages" text="Two"/>
      </HorizontalLayout>
      <TabLayout name="tabs">
        <HorizontalLayout height="26">
          <Label text="Address" width="60"/>
          <Edit name="addressedit" width="100" tooltip="Where the device is."/>
        </HorizontalLayout>
        <Label text="Second page"/>
      </TabLayout>
    </VerticalLayout>
    <Label name="emptylbl" text="" width="40"/>
    <List name="rowslist" accessiblename="Devices" height="150">
      <ListHeader height="24">
        <ListHeaderItem width="40">
          <CheckBox name="allbox" width="15" height="15" accessiblename="Tick all"/>
        </ListHeaderItem>
        <ListHeaderItem text="Status" width="80"/>
        <ListHeaderItem text="Name"/>
      </ListHeader>
    </List>
    <Button name="okbtn" width="80" height="30" text="OK"/>
  </VerticalLayout>
</Window>)";

// What one event said, copied while it was being handled, since the interface behind it may be
// gone when a test looks. `checkedChange` is true only for a state change that involves the
// checked flag.
struct HeardEvent {
    QAccessible::Event type;
    QAccessible::Role role;
    std::string name;
    bool checkedChange;
};

// Qt's update handler is a plain function with no user data, so it reaches the running fixture
// through this pointer. While it is null, events are dropped.
std::vector<HeardEvent>* g_heard = nullptr;

void RecordEvent(QAccessibleEvent* event) {
    if (g_heard == nullptr)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    bool checked = false;
    // Only events of this type are QAccessibleStateChangeEvent objects, so the cast has to stay
    // behind the check.
    if (event->type() == QAccessible::StateChanged)
        checked = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    g_heard->push_back({event->type(), iface ? iface->role() : QAccessible::NoRole,
                        iface ? iface->text(QAccessible::Name).toStdString() : "", checked});
}

// Gives a readable text for a missing interface, so that a comparison fails with a message instead
// of a crash.
std::string NameOf(QAccessibleInterface* iface) {
    return iface != nullptr ? iface->text(QAccessible::Name).toStdString() : "<null>";
}

// Looks at direct children only. The role is needed besides the name, because a label and the edit
// after it are both called "Address". A null parent gives null.
QAccessibleInterface* ChildNamed(QAccessibleInterface* parent, QAccessible::Role role,
                                 const std::string& name) {
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (child != nullptr && child->role() == role && NameOf(child) == name)
            return child;
    }
    return nullptr;
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        QAccessible::installUpdateHandler(RecordEvent);
        QAccessible::setActive(true);
        // Qt sends no event until its bridge has found the accessibility
        // bus enabled, which it asks over D-Bus after start-up: on a busy
        // machine the answer came after the events of a test.
        ASSERT_TRUE(WaitFor([] { return QAccessible::isActive(); }));
        // Recording starts before the window is shown, so the record also holds events of the
        // set-up; a test that cares clears it first.
        g_heard = &m_heard;
        ASSERT_NE(m_window.CreateShown(420, 320), nullptr);
        SetFocus(m_window.GetHWND());
        // The window system activates a window in its own time, so the set-up waits for it before
        // going on to the rows.
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == m_window.GetHWND(); }));
        m_list = dynamic_cast<CListUI*>(m_window.m_pm.FindControl("rowslist"));
        ASSERT_NE(m_list, nullptr);
        for (const char* status : {"Offline", "Online"})
            AddRow(status, "camera");
        Drain();
        m_root = QAccessible::queryAccessibleInterface(m_window.GetHWND());
        ASSERT_NE(m_root, nullptr);
        m_table = ChildNamed(m_root, QAccessible::Table, "Devices");
        ASSERT_NE(m_table, nullptr);
    }

    void TearDown() override {
        // Cleared before the fixture's members go. m_window is destroyed before m_heard, and
        // events raised by its end are no longer wanted.
        g_heard = nullptr;
        QAccessible::installUpdateHandler(nullptr);
    }

    // Builds a row with three cells to match the header: a tick box, the status and the name. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void AddRow(const char* status, const char* name) {
        auto* row = new CListContainerElementUI;
        auto* tickCell = new CHorizontalLayoutUI;
        auto* tick = new CCheckBoxUI;
        tick->SetFixedWidth(15);
        ASSERT_TRUE(tickCell->Add(tick));
        ASSERT_TRUE(row->Add(tickCell));
        for (const char* text : {status, name}) {
            auto* cell = new CHorizontalLayoutUI;
            auto* label = new CLabelUI;
            label->SetText(text);
            ASSERT_TRUE(cell->Add(label));
            ASSERT_TRUE(row->Add(cell));
        }
        ASSERT_TRUE(m_list->Add(row));
    }

    // Row `index` of the table (the header comes first).
    QAccessibleInterface* Row(int index) { return m_table->child(index + 1); }

    // Searches the whole record without regard to order or number, so it shows that an event came
    // at some time since the last clear, not that it came just now.
    bool Heard(QAccessible::Event type, const std::string& name) const {
        for (const auto& heard : m_heard) {
            if (heard.type == type && heard.name == name)
                return true;
        }
        return false;
    }

    std::vector<HeardEvent> m_heard;
    CTestWindow m_window{FORM};
    CListUI* m_list = nullptr;
    QAccessibleInterface* m_root = nullptr;
    QAccessibleInterface* m_table = nullptr;
};

TEST_F(Accessibility, TheWindowsChildrenAreItsControlsInLayoutOrder) {
    struct Expected {
        QAccessible::Role role;
        std::string name;
    };
    // Plain layouts do not appear: their contents count as direct children of the window. The
    // label without text is left out as well, while the label on the hidden tab page is listed.
    const std::vector<Expected> expected = {
        {QAccessible::StaticText, "Title text"},
        {QAccessible::PushButton, "Close"},  // no text: its tooltip
        {QAccessible::PageTabList, "Pages"},
        {QAccessible::StaticText, "Address"},
        {QAccessible::EditableText, "Address"},  // the label before it
        {QAccessible::StaticText, "Second page"},
        {QAccessible::Table, "Devices"},
        {QAccessible::PushButton, "OK"},
    };
    std::vector<std::string> got;
    for (int i = 0; i < m_root->childCount(); ++i) {
        QAccessibleInterface* child = m_root->child(i);
        // Scroll bars are left out of the compared list, but still have to pass the index and
        // parent checks below.
        if (child->role() != QAccessible::ScrollBar)
            got.push_back(std::to_string(child->role()) + " " + NameOf(child));
        EXPECT_EQ(m_root->indexOfChild(child), i) << NameOf(child);
        EXPECT_EQ(child->parent(), m_root) << NameOf(child);
    }
    // Both sides are turned into "role name" strings, so that a failure prints the two lists in
    // full.
    std::vector<std::string> want;
    for (const auto& e : expected)
        want.push_back(std::to_string(e.role) + " " + e.name);
    EXPECT_EQ(got, want);

    QAccessibleInterface* tabs = ChildNamed(m_root, QAccessible::PageTabList, "Pages");
    ASSERT_EQ(tabs->childCount(), 2);
    EXPECT_EQ(tabs->child(0)->role(), QAccessible::PageTab);
    EXPECT_TRUE(tabs->child(0)->state().selected);
    EXPECT_FALSE(tabs->child(1)->state().selected);

    QAccessibleInterface* edit = ChildNamed(m_root, QAccessible::EditableText, "Address");
    // The edit takes its name from the label before it, which leaves the tool tip to serve as the
    // description. The icon button has no text, so there the tool tip is the name.
    EXPECT_EQ(edit->text(QAccessible::Description).toStdString(), "Where the device is.");
    // Listed, but marked invisible, because the tab layout shows its first page.
    EXPECT_TRUE(ChildNamed(m_root, QAccessible::StaticText, "Second page")->state().invisible);
}

TEST_F(Accessibility, TheListIsATableOfRowsWithACheckableTickCell) {
    ASSERT_EQ(m_table->childCount(), 3);  // the header and two rows
    QAccessibleInterface* header = m_table->child(0);
    ASSERT_EQ(header->childCount(), 3);
    EXPECT_EQ(header->child(1)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(NameOf(header->child(1)), "Status");
    // The header cell has no text of its own and takes the name of the check box inside it.
    EXPECT_EQ(NameOf(header->child(0)), "Tick all");
    EXPECT_EQ(header->child(0)->child(0)->role(), QAccessible::CheckBox);

    QAccessibleInterface* row = Row(0);
    EXPECT_EQ(row->role(), QAccessible::Row);
    // The name of a row joins the texts of its cells with a comma; the tick cell adds nothing to
    // it.
    EXPECT_EQ(NameOf(row), "Offline, camera");
    ASSERT_EQ(row->childCount(), 3);
    QAccessibleInterface* tick = row->child(0);
    EXPECT_EQ(tick->role(), QAccessible::Cell);
    // The cell itself reports the state of the box inside it, so a reader need not go one level
    // deeper.
    EXPECT_TRUE(tick->state().checkable);
    EXPECT_FALSE(tick->state().checked);
    EXPECT_EQ(NameOf(row->child(1)), "Offline");
    EXPECT_EQ(row->child(1)->parent(), row);
    EXPECT_EQ(row->parent(), m_table);
}

TEST_F(Accessibility, ActionsDoWhatAClickDoesFromTheEventLoop) {
    QAccessibleInterface* ok = ChildNamed(m_root, QAccessible::PushButton, "OK");
    auto* press = ok->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The action is only queued. The check right after it relies on no event loop running in
    // between; the click arrives during WaitFor.
    press->doAction(QAccessibleActionInterface::pressAction());
    // Not yet: a dialog the click opens must not hold up the reader's call.
    EXPECT_TRUE(m_window.m_notes.empty() || m_window.m_notes.back().sType != "click");
    ASSERT_TRUE(WaitFor([&] {
        return !m_window.m_notes.empty() && m_window.m_notes.back().sType == "click" &&
               m_window.m_notes.back().pSender == m_window.m_pm.FindControl("okbtn");
    }));

    // The second data row, which is child 2 of the table because the header is child 0.
    QAccessibleInterface* tick = Row(1)->child(0);
    tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(WaitFor([&] { return tick->state().checked; }));
    // AddRow gives the box neither a text nor a name, so "Tick" is the toolkit's own name for it.
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "Tick"));

    QAccessibleInterface* second =
        ChildNamed(m_root, QAccessible::PageTabList, "Pages")->child(1);
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The same interface is asked again on each round, so it has to report the current state and
    // not the one from when it was fetched.
    ASSERT_TRUE(WaitFor([&] { return second->state().selected; }));
}

TEST_F(Accessibility, ReadersHearFocusTextTicksAndRows) {
    // Drops the events of the set-up, which would otherwise satisfy the checks below.
    m_heard.clear();
    PressKeyIn(m_window.GetHWND(), Qt::Key_Tab);  // the icon button
    EXPECT_TRUE(Heard(QAccessible::Focus, "Close"));

    // The status cell changing its text, as when a device comes online.
    auto* statusLabel = dynamic_cast<CContainerUI*>(
        dynamic_cast<CContainerUI*>(m_list->GetItemAt(0))->GetItemAt(1))->GetItemAt(0);
    QAccessibleInterface* statusCell = Row(0)->child(1);
    // Reading the old name first proves that the later "Online" is a change in this very cell.
    ASSERT_EQ(NameOf(statusCell), "Offline");
    statusLabel->SetText("Online");
    EXPECT_TRUE(Heard(QAccessible::NameChanged, "Online"));
    EXPECT_EQ(NameOf(statusCell), "Online");

    AddRow("Offline", "recorder");
    EXPECT_TRUE(Heard(QAccessible::ObjectCreated, "Offline, recorder"));
    // The header, the two rows of the set-up and the new one.
    EXPECT_EQ(m_table->childCount(), 4);

    auto* header = dynamic_cast<CCheckBoxUI*>(m_window.m_pm.FindControl("allbox"));
    (void)m_table->child(0)->child(0)->child(0);  // the reader has seen the box
    header->SetCheck(true, false);
    // Heard() compares only type and name. Here the changed state must be the checked flag, so the
    // record is searched directly.
    EXPECT_TRUE(std::any_of(m_heard.begin(), m_heard.end(), [](const auto& h) {
        return h.type == QAccessible::StateChanged && h.name == "Tick all" && h.checkedChange;
    }));

    // List indexes leave the header out, so 2 is the third row, the one just added. The event
    // still has to carry the row's full name, which means that it must be raised while the cells
    // exist.
    ASSERT_TRUE(m_list->RemoveAt(2));
    EXPECT_TRUE(Heard(QAccessible::ObjectDestroyed, "Offline, recorder"));
    EXPECT_EQ(m_table->childCount(), 3);
}

TEST_F(Accessibility, AnInterfaceGoesWithItsControl) {
    QAccessibleInterface* cell = Row(1)->child(2);
    // The ids are kept because the pointers dangle once the rows are gone; looking up an id that
    // is no longer registered gives null.
    const QAccessible::Id cellId = QAccessible::uniqueId(cell);
    const QAccessible::Id rowId = QAccessible::uniqueId(Row(1));
    ASSERT_EQ(QAccessible::accessibleInterface(cellId), cell);

    m_list->RemoveAll();
    EXPECT_EQ(QAccessible::accessibleInterface(cellId), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(rowId), nullptr);
    EXPECT_EQ(m_table->childCount(), 1);  // the header stays

    // A press queued for a control that is gone by then does nothing.
    QAccessibleInterface* ok = ChildNamed(m_root, QAccessible::PushButton, "OK");
    ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto* okButton = m_window.m_pm.FindControl("okbtn");
    auto* parent = dynamic_cast<CContainerUI*>(okButton->GetParent());
    // Counted after the press was queued and before the button goes. An equal count at the end
    // shows that the queued press sent no notification, and neither did the removal.
    const size_t notes = m_window.m_notes.size();
    ASSERT_TRUE(parent->Remove(okButton));
    Drain();
    EXPECT_EQ(m_window.m_notes.size(), notes);
}

}  // namespace
}  // namespace lt::toolkit::testing
