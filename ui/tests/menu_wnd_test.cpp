// The context menu: placement inside the work area, its shadow beneath it,
// the ways it closes, and the one command it hands back to its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QRegion>
#include <QWheelEvent>
#include <QWindow>

#include <string>
#include <vector>

#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/menu_wnd.h"
#include "ui/shade_window.h"
#include "ui/tests/dialog_test_support.h"

namespace lt::ui::testing {
namespace {

TEST(MenuPlacement, StaysInsideTheWorkArea) {
    // 1000 wide and 700 high, starting at y 30. The top is not zero, so a result at the top of the
    // screen can be told from one at the top of the work area.
    const RECT work{0, 30, 1000, 730};  // a panel along the top
    // An axis that would cross the far edge is moved back until it is flush with it: 995 + 212
    // passes 1000, so x is 1000 - 212 = 788, and 725 + 174 passes 730, so y is 730 - 174 = 556. A
    // menu 700 high at y 40 would come out at 730 - 700 = 30 by that rule, yet 0 is expected, so a
    // height that fills the work area goes to the top of the screen. A width of 1200 would give
    // -200 and is held at 0.
    struct Case {
        const char* name;
        POINT anchor;
        SIZE size;
        POINT expected;
    } cases[] = {
        {"fits: at the point", {100, 100}, {212, 174}, {100, 100}},
        {"lower-right corner: up and to the left, flush", {995, 725}, {212, 174}, {788, 556}},
        {"crosses the bottom only", {100, 700}, {212, 174}, {100, 556}},
        {"crosses the right only", {900, 100}, {212, 174}, {788, 100}},
        {"ends on the edges exactly: unchanged", {788, 556}, {212, 174}, {788, 556}},
        {"taller than the work area: the screen's top", {100, 100}, {212, 800}, {100, 0}},
        {"as tall as the work area: the screen's top", {100, 40}, {212, 700}, {100, 0}},
        {"wider than the work area: x 0", {500, 100}, {1200, 174}, {0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const POINT at = PlaceInWorkArea(c.anchor, c.size, work);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST(MenuLayouts, EachKindHasItsLayout) {
    EXPECT_STREQ(MenuLayoutFor(MENU_KIND_REMOTE), "menu_remote.xml");
    EXPECT_STREQ(MenuLayoutFor(MENU_KIND_LOCAL), "menu_local.xml");
    EXPECT_STREQ(MenuLayoutFor(MENU_KIND_BROADCAST), "menu_broadcast.xml");
    EXPECT_STREQ(MenuLayoutFor(MENU_KIND_SITE), "menu_site.xml");
    EXPECT_STREQ(MenuLayoutFor(MENU_KIND_COLUMNS), "menu_columns.xml");
    EXPECT_EQ(MenuLayoutFor(5), nullptr);
}

// Owns a window with one list, on whose behalf the menus open. Open() remembers the menu's window
// and its shadow's, so that the tests can ask whether they still exist after the menu object may
// have gone.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltSkin();
        ASSERT_NE(m_owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 50, 50, 640, 400),
                  nullptr);
        m_list = m_owner.m_pm.FindControl("deviceslistctrl");
        ASSERT_NE(m_list, nullptr);
        ::SetFocus(m_owner.GetHWND());
        // The menus live by focus changes, so the owner has to be active before a menu opens; a
        // late activation of the owner would count as focus going elsewhere and close the menu.
        WaitFor([&] { return QApplication::activeWindow() == m_owner.GetHWND(); });
        Drain();
        // Drops what the owner was notified of while it was being set up, so that OwnerCommands()
        // holds only what a menu sent.
        m_owner.m_notes.clear();
    }
    void TearDown() override {
        // Any menu still open goes with its owner window.
        DestroyWindow(m_owner.GetHWND());
        Drain();
    }

    // Opens a menu and waits until it has the focus.
    CMenuWnd* Open(int32_t kind, POINT at) {
        CMenuWnd* menu = ShowContextMenu(m_list, kind, at);
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr) {
            return nullptr;
        }
        m_menuWindow = menu->GetHWND();
        // A menu may come without a shadow. The pointer then stays null, ShadowOpen() is false,
        // and tests that need the shadow assert it themselves.
        m_shadowWindow = menu->Shadow() != nullptr ? menu->Shadow()->GetHWND() : nullptr;
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == m_menuWindow.data(); }));
        Drain();
        return menu;
    }
    // Both parts are needed: the QPointer is null once the widget is deleted, and IsWindow tells a
    // window already destroyed from one still in use.
    bool MenuOpen() const { return m_menuWindow && IsWindow(m_menuWindow); }
    bool ShadowOpen() const { return m_shadowWindow && IsWindow(m_shadowWindow); }
    std::vector<std::string> OwnerCommands() const {
        std::vector<std::string> types;
        for (const TNotifyUI& note : m_owner.m_notes) {
            types.push_back(note.sType);
        }
        return types;
    }

    CTestWindow m_owner{OWNER_LAYOUT};
    CControlUI* m_list = nullptr;
    QPointer<QWidget> m_menuWindow;
    QPointer<QWidget> m_shadowWindow;
};

TEST_F(MenuTest, OpensInTheCornerOfTheWorkAreaOverItsShadow) {
    RECT work;
    ASSERT_TRUE(GetMonitorWorkArea(m_owner.GetHWND(), MONITOR_DEFAULTTOPRIMARY, &work));
    CMenuWnd* menu = Open(MENU_KIND_REMOTE, POINT{work.right - 5, work.bottom - 5});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(ShadowOpen());
    EXPECT_STREQ(menu->WindowClassName(), "MenuWnd");
    EXPECT_STREQ(menu->Shadow()->WindowClassName(), "UIShadow");

    RECT rc;
    ASSERT_TRUE(GetWindowRect(menu->GetHWND(), &rc));
    EXPECT_EQ(rc.right, work.right);
    EXPECT_EQ(rc.bottom, work.bottom);
    EXPECT_EQ(RectWidth(rc), 212);  // the layout's size
    EXPECT_EQ(RectHeight(rc), 384);
    RECT shadow;
    ASSERT_TRUE(GetWindowRect(m_shadowWindow, &shadow));
    EXPECT_EQ(shadow.left, rc.left);
    EXPECT_EQ(shadow.top, rc.top);
    EXPECT_EQ(RectWidth(shadow), RectWidth(rc));
    EXPECT_EQ(RectHeight(shadow), RectHeight(rc));
    // The 8-pixel band all round shows the shadow.
    EXPECT_EQ(m_menuWindow->mask(), QRegion(8, 8, 212 - 16, 384 - 16));
    // The shadow follows the menu when it moves.
    SetWindowPos(menu->GetHWND(), nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(WaitFor([&] { return m_shadowWindow->pos() == QPoint(100, 120); }));
}

TEST_F(MenuTest, EscapeClosesWithoutACommandAndOtherKeysDoNothing) {
    CMenuWnd* menu = Open(MENU_KIND_LOCAL, POINT{100, 100});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->SendMessageA(WM_KEYDOWN, 'A', 0), 0);
    EXPECT_EQ(menu->SendMessageA(WM_KEYDOWN, VK_DOWN, 0), 0);
    // One wheel notch downwards, an angle delta of -120, in the middle of the menu.
    QWheelEvent wheel(QPointF(50, 50), m_menuWindow->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_menuWindow, &wheel);
    Drain();
    EXPECT_TRUE(MenuOpen());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_menuWindow, &escape);
    // Menu and shadow are waited for together, because one may go a turn before the other.
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen() && !ShadowOpen(); }));
    Drain();
    EXPECT_TRUE(OwnerCommands().empty());
}

TEST_F(MenuTest, FocusOnTheShadowComesBackAndFocusElsewhereCloses) {
    CMenuWnd* menu = Open(MENU_KIND_BROADCAST, POINT{100, 100});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(ShadowOpen());
    // Collects each change of the focus window. Looking only at the final focus would also pass if
    // the shadow had never received it.
    std::vector<QWindow*> focused;
    QMetaObject::Connection watch = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged,
                                                     [&](QWindow* now) { focused.push_back(now); });
    ::SetFocus(m_shadowWindow);
    // The shadow had the focus for a moment, and the menu took it back.
    ASSERT_TRUE(WaitFor([&] {
        return focused.size() >= 2 && focused[0] == m_shadowWindow->windowHandle() &&
               focused.back() == m_menuWindow->windowHandle();
    }));
    // The lambda refers to the local `focused`, so the connection must end before the test does,
    // and before closing the menu moves the focus again.
    QObject::disconnect(watch);
    Drain();
    EXPECT_TRUE(MenuOpen());
    EXPECT_TRUE(ShadowOpen());

    ::SetFocus(m_owner.GetHWND());
    ASSERT_TRUE(WaitFor([&] { return !MenuOpen() && !ShadowOpen(); }));
    Drain();
    EXPECT_TRUE(OwnerCommands().empty());
}

TEST_F(MenuTest, AnItemSendsItsNameOnceToTheOwnerLaterAndCloses) {
    // The items that must work in each kind of menu. Each click closes the menu, so a fresh one is
    // opened for every item.
    struct Case {
        int32_t kind;
        std::vector<std::string> items;
    } cases[] = {
        {MENU_KIND_REMOTE,
         {"menu_remote_info", "menu_network", "menu_default", "menu_restart", "menu_webpage",
          "menu_remote_delete"}},
        {MENU_KIND_LOCAL, {"menu_local_info", "menu_webpage", "menu_local_delete"}},
        {MENU_KIND_BROADCAST, {"menu_network", "menu_webpage"}},
        {MENU_KIND_SITE,
         {"menu_site_open", "menu_site_saveas", "menu_site_import", "menu_site_exportdevices",
          "menu_site_exportsearch", "menu_site_log"}},
    };
    for (const Case& c : cases) {
        for (const std::string& item : c.items) {
            SCOPED_TRACE(std::string(MenuLayoutFor(c.kind)) + " " + item);
            m_owner.m_notes.clear();
            CMenuWnd* menu = Open(c.kind, POINT{120, 90});
            ASSERT_NE(menu, nullptr);
            CControlUI* element = menu->PaintManager().FindControl(item.c_str());
            ASSERT_NE(element, nullptr);
            Click(menu->GetHWND(), CentreOf(element));
            // Asynchronous: nothing reached the owner during the click.
            EXPECT_TRUE(m_owner.m_notes.empty());
            ASSERT_TRUE(WaitFor([&] { return !MenuOpen() && !ShadowOpen(); }));
            Drain();
            // Comparing the whole list with a single name catches a command sent twice as well as
            // a wrong one.
            ASSERT_EQ(OwnerCommands(), std::vector<std::string>{item});
            // The sender is the control the menu was opened for, not the item that was clicked, so
            // the owner handles the command as if its own list had sent it.
            EXPECT_EQ(m_owner.m_notes[0].pSender, m_list);
        }
    }
}

TEST_F(MenuTest, NothingOpensWithoutAnOwnerInAWindow) {
    EXPECT_EQ(ShowContextMenu(nullptr, MENU_KIND_REMOTE, POINT{10, 10}), nullptr);
    CListUI detached;
    EXPECT_EQ(ShowContextMenu(&detached, MENU_KIND_REMOTE, POINT{10, 10}), nullptr);
    EXPECT_EQ(ShowContextMenu(m_list, 5, POINT{10, 10}), nullptr);
    Drain();
    EXPECT_EQ(FindWindowOfClass("MenuWnd"), nullptr);
    EXPECT_EQ(FindWindowOfClass("UIShadow"), nullptr);
}

}  // namespace
}  // namespace lt::ui::testing
