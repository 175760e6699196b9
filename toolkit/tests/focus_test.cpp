// Tab and Shift+Tab through a window's controls, and the ring that shows
// where the focus went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

using Names = std::vector<std::string>;

// Every kind of stop, and controls Tab passes by: a hidden, a disabled and
// an opted-out button, a label, a combo box's entries and a list's rows.
constexpr const char* FORM = R"(<Window size="320,300" focusringcolor="#FF0E7C7B">
  <VerticalLayout inset="10,10,10,10" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="26">
      <Option name="firstopt" width="80" group="pages" selected="true" text="One" bkcolor="#FFEEEEEE"/>
      <Option name="secondopt" width="80" group="pages" text="Two" bkcolor="#FFEEEEEE"/>
    </HorizontalLayout>
    <HorizontalLayout height="26">
      <Label text="Name" width="60"/>
      <Edit name="nameedit" width="100"/>
      <Button name="hiddenbtn" width="40" visible="false" text="H"/>
      <Button name="offbtn" width="40" enabled="false" text="D"/>
      <Combo name="kindcombo" width="80"><ListLabelElement text="A" selected="true"/>
        <ListLabelElement text="B"/></Combo>
    </HorizontalLayout>
    <List name="rowslist" height="120">
      <ListHeader height="24">
        <ListHeaderItem width="40"><CheckBox name="allbox" width="15" height="15"/></ListHeaderItem>
        <ListHeaderItem text="Text"/>
      </ListHeader>
    </List>
    <HorizontalLayout height="30">
      <Button name="skipbtn" width="60" text="Skip" tabstop="false" bkcolor="#FFEEEEEE"/>
      <Control width="20"/>
      <Button name="okbtn" width="80" text="OK" bkcolor="#FF0E7C7B" textcolor="#FFFFFFFF"/>
      <Control width="10"/>
      <Button name="cancelbtn" width="80" text="Cancel" bkcolor="#FFEEEEEE"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

class Focus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_window.CreateShown(320, 300), nullptr);
        SetFocus(m_window.GetHWND());
        ASSERT_TRUE(
            WaitFor([&] { return QApplication::activeWindow() == m_window.GetHWND(); }));
        auto* list = dynamic_cast<CListUI*>(m_window.m_pm.FindControl("rowslist"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 3; ++i) {
            auto* row = new CListContainerElementUI;
            auto* cell = new CHorizontalLayoutUI;
            auto* tick = new CCheckBoxUI;
            tick->SetName("rowbox");
            tick->SetFixedWidth(15);
            ASSERT_TRUE(cell->Add(tick));
            ASSERT_TRUE(row->Add(cell));
            ASSERT_TRUE(list->Add(row));
        }
        Drain();
    }

    HWND Hwnd() { return m_window.GetHWND(); }
    CControlUI* Find(const char* name) { return m_window.m_pm.FindControl(name); }
    // The colour of the window's pixel at a client point.
    QColor PixelAt(QPoint at) { return Hwnd()->grab().toImage().pixelColor(at); }

    CTestWindow m_window{FORM};
};

TEST_F(Focus, TabVisitsEveryStopInLayoutOrderAndShiftTabGoesBack) {
    const Names forward = {"firstopt", "secondopt", "nameedit", "kindcombo", "allbox",
                           "rowslist", "okbtn",     "cancelbtn", "firstopt"};
    EXPECT_EQ(TabWalk(Hwnd(), m_window.m_pm, 9), forward);
    // From "firstopt" back round the end.
    const Names backward = {"cancelbtn", "okbtn",     "rowslist",  "allbox",
                            "kindcombo", "nameedit",  "secondopt", "firstopt"};
    EXPECT_EQ(TabWalk(Hwnd(), m_window.m_pm, 8, true), backward);

    // The native widgets take the keys while their control has the focus.
    (void)TabWalk(Hwnd(), m_window.m_pm, 2);
    auto* edit = dynamic_cast<CEditUI*>(Find("nameedit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Hwnd()->focusWidget(), edit->FocusWidget());
    EXPECT_TRUE(edit->IsFocused());
    (void)TabWalk(Hwnd(), m_window.m_pm, 1);
    EXPECT_EQ(Hwnd()->focusWidget(), Find("kindcombo")->FocusWidget());
    EXPECT_FALSE(edit->IsFocused());

    // A control shown or enabled later joins the order at its place.
    Find("hiddenbtn")->SetVisible(true);
    Find("offbtn")->SetEnabled(true);
    Drain();
    EXPECT_EQ(TabWalk(Hwnd(), m_window.m_pm, 2, true), (Names{"offbtn", "hiddenbtn"}));
}

TEST_F(Focus, AClickIntoAnEditMovesTheStartOfTheNextTab) {
    auto* edit = dynamic_cast<CEditUI*>(Find("nameedit"));
    ASSERT_NE(edit, nullptr);
    edit->NativeEdit()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(m_window.m_pm.GetFocus(), edit);
    EXPECT_EQ(TabWalk(Hwnd(), m_window.m_pm, 1), (Names{"kindcombo"}));
}

TEST_F(Focus, TheRingShowsAfterTabOnFilledAndPlainButtonsUntilAMousePress) {
    CControlUI* ok = Find("okbtn");
    const RECT rc = ok->GetPos();
    // The ring's middle line, two pixels left of the button; the pixel
    // between ring and button stays the card's.
    const QPoint ring(rc.left - 2, (rc.top + rc.bottom) / 2);
    const QPoint gap(rc.left - 1, (rc.top + rc.bottom) / 2);
    const QColor accent(0x0E, 0x7C, 0x7B);
    const QColor card(Qt::white);
    EXPECT_EQ(PixelAt(ring), card) << "no ring before Tab";

    while (m_window.m_pm.GetFocus() != ok)
        (void)TabWalk(Hwnd(), m_window.m_pm, 1);
    EXPECT_TRUE(m_window.m_pm.ShowsFocusRing());
    EXPECT_EQ(PixelAt(ring), accent);
    EXPECT_NE(PixelAt(QPoint(rc.left - 4, ring.y())), accent) << "the ring is two pixels wide";
    EXPECT_EQ(PixelAt(gap), card) << "a filled button keeps a gap to its ring";

    // Space and Return click the button that has the focus.
    PressKeyIn(Hwnd(), Qt::Key_Space);
    PressKeyIn(Hwnd(), Qt::Key_Return);
    int clicks = 0;
    for (const TNotifyUI& note : m_window.m_notes)
        clicks += note.sType == DUI_MSGTYPE_CLICK && note.pSender == ok ? 1 : 0;
    EXPECT_EQ(clicks, 2);

    // The ring moves with the focus and goes at a press of the mouse.
    (void)TabWalk(Hwnd(), m_window.m_pm, 1);
    EXPECT_EQ(PixelAt(ring), card);
    const RECT cancel = Find("cancelbtn")->GetPos();
    EXPECT_EQ(PixelAt(QPoint(cancel.right + 1, (cancel.top + cancel.bottom) / 2)), accent);
    Click(Hwnd(), QPoint(300, 290));
    EXPECT_FALSE(m_window.m_pm.ShowsFocusRing());
    EXPECT_EQ(PixelAt(QPoint(cancel.right + 1, (cancel.top + cancel.bottom) / 2)), card);
}

}  // namespace
}  // namespace lt::toolkit::testing
