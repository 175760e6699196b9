/*
 * Drives toolkit windows through Qt events and Win32-style messages and checks what comes back:
 * close and quit codes, geometry, tool tips, pixels, focus and timers. Most tests build a window
 * from layout text, show it, hang a lambda on its messages or notifications, act, and then run the
 * event loop with Drain or WaitFor before they look. Handles are copied out before anything that
 * may end a window, since the object behind them can be gone afterwards. Tests that enter a
 * blocking loop arrange its end beforehand, from a notification or a timer that fires inside it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

// Two rows of 30 pixels above a filler. The caption strip is also 30 high, so okbtn lies just
// below the part that drags the window.
constexpr const char* PLAIN = R"(<Window size="200,120" caption="0,0,0,30">
  <VerticalLayout>
    <Label name="titlelbl" height="30" text="Caption"/>
    <Button name="okbtn" height="30" text="OK"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// A dialog that deletes itself when its native window is gone.
class CSelfDeletingDialog : public CTestWindow {
public:
    // The flag must outlive the dialog, because it is read after the dialog has deleted itself.
    CSelfDeletingDialog(bool* hookRan) : CTestWindow(PLAIN), m_hookRan(hookRan) {}
    // The flag is written before the delete, as no member can be reached after it. An object of
    // this class must therefore come from new and must not be deleted by its creator.
    void FinalMessageHook(HWND) override {
        *m_hookRan = true;
        delete this;
    }

private:
    bool* m_hookRan;
};

// Each case closes the dialog from inside its own modal loop and checks that the code passes
// through ShowModal unchanged, that the object ended itself and that the owner can take the next
// dialog.
TEST(WindowTest, ShowModalReturnsTheCloseCodeAndTheDialogEndsItself) {
    CTestWindow owner(PLAIN);
    ASSERT_NE(owner.CreateShown(400, 300), nullptr);
    struct Case {
        const char* name;
        // 77 stands for no usual button, so it shows that any code is handed back and not just the
        // two common ones.
        UINT code;
    } cases[] = {{"ok", 1}, {"cancel", 2}, {"other", 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool hookRan = false;
        // There is no matching delete here: FinalMessageHook does it while ShowModal is still on
        // the stack.
        auto* dialog = new CSelfDeletingDialog(&hookRan);
        ASSERT_NE(dialog->Create(owner.GetHWND(), "", WS_POPUP | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0,
                                 200, 120),
                  nullptr);
        dialog->CenterWindow();
        // Taken now because the dialog pointer dangles once ShowModal returns; IsWindow is then
        // asked about this handle.
        HWND dialogWindow = dialog->GetHWND();
        bool modalWhileOpen = false;
        // The dialog pointer and the code are captured by value, the result flags by reference.
        // Modality is sampled here because it holds only while the modal loop runs.
        dialog->m_onNotify = [&, dialog, code = c.code](TNotifyUI& msg) {
            if (msg.sType == "windowinit") {
                modalWhileOpen = dialogWindow->windowModality() == Qt::WindowModal &&
                                 QApplication::activeModalWidget() == dialogWindow;
                // Closing from windowinit is what lets ShowModal return; without it the test would
                // block.
                dialog->Close(code);
            }
        };
        EXPECT_EQ(dialog->ShowModal(), c.code);
        EXPECT_TRUE(hookRan);
        EXPECT_TRUE(modalWhileOpen);
        EXPECT_FALSE(IsWindow(dialogWindow));
        Drain();
    }
}

// A window that ends itself on its button's click, synchronously.
class CClosingOnClick : public CWindowWnd, public INotifyUI {
public:
    // Like the dialog's flag above, this one belongs to the test and survives the window.
    explicit CClosingOnClick(bool* gone) : m_gone(gone) {}
    LPCTSTR WindowClassName() const override { return "closing_wnd"; }
    // WM_CREATE builds the control tree; every other message goes to the manager first and to the
    // base class only if the manager left it unhandled and the window still exists.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            m_pm.Init(m_hWnd);
            CDialogBuilder builder;
            m_pm.AttachDialog(builder.Create(PLAIN, nullptr, nullptr, &m_pm));
            // Without this registration the button's click would not reach HandleNotification, and
            // the window would stay open.
            m_pm.AddNotifier(this);
            return 0;
        }
        bool* gone = m_gone;  // this object may end inside the manager
        LRESULT result = 0;
        // A click runs through MessageHandler, HandleNotification, WM_CLOSE and FinalMessageHook,
        // so this object can be freed when the call returns. The test reads just the local pointer
        // and the local result, and the base class call below is skipped once the flag is set.
        if (m_pm.MessageHandler(uMsg, wParam, lParam, result) || *gone)
            return result;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    // SendMessageA delivers WM_CLOSE before it returns, unlike a posted message, so this object
    // may already be deleted on the way out. Nothing may follow the call that uses a member.
    void HandleNotification(TNotifyUI& msg) override {
        if (msg.sType == "click")
            SendMessageA(WM_CLOSE, 1);
    }
    void FinalMessageHook(HWND) override {
        *m_gone = true;
        delete this;
    }
    CPaintManagerUI m_pm;

private:
    bool* m_gone;
};

TEST(WindowTest, AClickMayEndTheWindowAtOnce) {
    // The window, its manager and the clicked button are gone before the
    // click's handling unwinds; the toolkit may touch none of them after.
    bool gone = false;
    auto* window = new CClosingOnClick(&gone);
    ASSERT_NE(window->Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 120), nullptr);
    Drain();
    // The button needs its place in the layout before CentreOf can aim the click at it.
    window->m_pm.UpdateLayout();
    // Kept for the IsWindow check, as the window pointer may not be used after the click.
    HWND hwnd = window->GetHWND();
    Click(hwnd, CentreOf(window->m_pm.FindControl("okbtn")));
    EXPECT_TRUE(gone);
    EXPECT_FALSE(IsWindow(hwnd));
    Drain();
}

// A creation that fails returns null, clears the handle and does not call the final hook. If the
// hook ran, a class that deletes itself there would be freed once by the hook and again by the
// creator that saw the failure.
TEST(WindowTest, AFailedCreationLeavesTheObjectToItsCreator) {
    struct CFailing : CTestWindow {
        CFailing() : CTestWindow(PLAIN) {}
        LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
            // A result of -1 for WM_CREATE is the Win32 way to refuse creation; other messages
            // keep their usual handling.
            return uMsg == WM_CREATE ? -1 : CTestWindow::HandleMessage(uMsg, wParam, lParam);
        }
    } failing;
    EXPECT_EQ(failing.CreateShown(200, 120), nullptr);
    EXPECT_EQ(failing.GetHWND(), nullptr);
    // Queued events run first, so that a hook called late would be caught as well.
    Drain();
    EXPECT_FALSE(failing.m_finalHookCalled);
}

TEST(WindowTest, CloseRequestsAreRoutedAsTheWindowHandlesThem) {
    struct Case {
        const char* name;
        bool keepOnWmClose;  // like the main window, which ignores WM_CLOSE
        // True closes through Qt, which must arrive as WM_SYSCOMMAND before WM_CLOSE; false sends
        // WM_CLOSE directly, with no system command before it.
        bool fromWindowManager;
        bool expectDestroyed;
        // Compared as a whole, so the order counts and a repeated or extra message fails the case
        // too.
        std::vector<UINT> expectedMessages;
    } cases[] = {
        {"WM_CLOSE on a plain window", false, false, true, {WM_CLOSE, WM_DESTROY}},
        {"WM_CLOSE swallowed", true, false, false, {WM_CLOSE}},
        {"window manager close on a plain window",
         false,
         true,
         true,
         {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}},
        {"window manager close, WM_CLOSE swallowed", true, true, false, {WM_SYSCOMMAND, WM_CLOSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestWindow window(PLAIN);
        ASSERT_NE(window.CreateShown(200, 120), nullptr);
        Drain();
        std::vector<UINT> seen;
        WPARAM sysCommand = 0;
        window.m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
            // Other messages, such as paints, are left out because their number and timing do not
            // matter here.
            if (msg == WM_CLOSE || msg == WM_DESTROY || msg == WM_SYSCOMMAND)
                seen.push_back(msg);
            if (msg == WM_SYSCOMMAND)
                sysCommand = wParam;
            // Returning true marks the message as handled, so the default handling that destroys
            // the window does not run and WM_DESTROY never follows.
            if (msg == WM_CLOSE && c.keepOnWmClose) {
                result = 0;
                return true;
            }
            return false;
        };
        HWND hwnd = window.GetHWND();
        if (c.fromWindowManager)
            hwnd->close();  // what the title bar's close button and Alt+F4 do
        else
            window.SendMessageA(WM_CLOSE);
        Drain();
        EXPECT_EQ(seen, c.expectedMessages);
        if (c.fromWindowManager) {
            EXPECT_EQ(sysCommand, SC_CLOSE);
        }
        EXPECT_EQ(window.m_finalHookCalled, c.expectDestroyed);
        // IsWindow gives a BOOL, so it is compared with TRUE to get a bool that can be matched
        // against the expectation.
        EXPECT_EQ(IsWindow(hwnd) == TRUE, !c.expectDestroyed);
    }
}

// The window answers each hit test with a fixed code, and a press, a move and a release must then
// move or size it by the mouse's delta. The code alone decides what happens, wherever the press
// lands.
TEST(WindowTest, HitTestDrivesMoveAndResizeWithoutAWindowManager) {
    struct Case {
        const char* name;
        LRESULT hit;
        QPoint press;
        QPoint delta;
        // For the left edge, a delta of -25 takes x from 100 to 75 and the width from 200 to 225,
        // so the right edge stays at 300. For the corner, 200 + 40 and 120 + 30 give 240 x 150 and
        // the origin stays.
        QRect expected;  // from the start geometry (100, 100, 200 x 120)
    } cases[] = {
        {"caption drag moves", HTCAPTION, QPoint(50, 10), QPoint(30, 20),
         QRect(130, 120, 200, 120)},
        {"bottom-right corner sizes", HTBOTTOMRIGHT, QPoint(198, 118), QPoint(40, 30),
         QRect(100, 100, 240, 150)},
        {"left edge sizes", HTLEFT, QPoint(1, 60), QPoint(-25, 0), QRect(75, 100, 225, 120)},
        {"client area does nothing", HTCLIENT, QPoint(100, 60), QPoint(30, 30),
         QRect(100, 100, 200, 120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestWindow window(PLAIN);
        ASSERT_NE(window.CreateShown(200, 120), nullptr);
        Drain();
        window.m_onMessage = [&](UINT msg, WPARAM, LPARAM, LRESULT& result) {
            if (msg != WM_NCHITTEST)
                return false;
            result = c.hit;
            return true;
        };
        HWND hwnd = window.GetHWND();
        const QRect start = hwnd->geometry();
        // The expected rectangles are absolute, so a window placed elsewhere at the start would
        // make them meaningless.
        ASSERT_EQ(start, QRect(100, 100, 200, 120));
        SendMouse(hwnd, QEvent::MouseButtonPress, Qt::LeftButton, c.press);
        // The window may have moved under the mouse: send global positions.
        const QPoint globalTarget = start.topLeft() + c.press + c.delta;
        // A move has no button that caused it, so the first argument is NoButton and the held left
        // button stands in the second.
        QMouseEvent move(QEvent::MouseMove, QPointF(hwnd->mapFromGlobal(globalTarget)),
                         QPointF(hwnd->mapFromGlobal(globalTarget)), QPointF(globalTarget),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hwnd, &move);
        // The local point is worked out again because the move may have shifted the window. In the
        // left edge case the global target is (76, 160), which is local x -24 before the move and
        // 1 after it.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(hwnd->mapFromGlobal(globalTarget)),
                            QPointF(hwnd->mapFromGlobal(globalTarget)), QPointF(globalTarget),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(hwnd, &release);
        Drain();
        EXPECT_EQ(hwnd->geometry(), c.expected);
    }
}

// The caption covers the top 40 pixels and the 40 pixel button takes the right end of that row, x
// 160 to 200. The three points are the label in the caption, the button in the caption and the
// area below it.
TEST(WindowTest, DefaultHitTestDragsByTheLayoutCaptionButNotOnAButton) {
    CTestWindow window(R"(<Window caption="0,0,0,40"><HorizontalLayout height="40">
        <Label name="titlelbl"/><Button name="closebtn" width="40"/></HorizontalLayout></Window>)");
    ASSERT_NE(window.CreateShown(200, 120), nullptr);
    Drain();
    HWND hwnd = window.GetHWND();
    // WM_NCHITTEST carries screen coordinates, so the client point is mapped first: (20, 20) is
    // sent as (120, 120) for a window at (100, 100).
    auto hitAt = [&](QPoint local) {
        const QPoint global = hwnd->mapToGlobal(local);
        return window.SendMessageA(WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
    };
    EXPECT_EQ(hitAt(QPoint(20, 20)), HTCAPTION);
    EXPECT_EQ(hitAt(QPoint(180, 20)), HTCLIENT);
    EXPECT_EQ(hitAt(QPoint(20, 80)), HTCLIENT);
}

// Four rows of 30 pixels are probed at their middles, y 15, 45, 75 and 105: a control's own tip, a
// tip found on the parent row, a label cut to 40 pixels that shows its text, and a label that fits
// and shows nothing.
TEST(WindowTest, ToolTipsComeFromTheControlOrItsParentsOrACutLabel) {
    CTestWindow window(R"(<Window><VerticalLayout>
        <Button name="closebtn" height="30" tooltip="Close it"/>
        <HorizontalLayout height="30" tooltip="The row"><Label text="inside"/></HorizontalLayout>
        <HorizontalLayout height="30"><Label width="40" endellipsis="true"
            text="a text much wider than its forty pixels"/></HorizontalLayout>
        <Label height="30" text="plain"/>
        </VerticalLayout></Window>)");
    ASSERT_NE(window.CreateShown(200, 160), nullptr);
    Drain();
    HWND hwnd = window.GetHWND();
    const struct {
        QPoint at;
        const char* tip;  // null: none shows
    } cases[] = {
        {QPoint(20, 15), "Close it"},
        {QPoint(20, 45), "The row"},
        {QPoint(20, 75), "a text much wider than its forty pixels"},
        {QPoint(20, 105), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.y());
        // The help event is sent directly, so the test need not hover and wait for Qt's tool tip
        // delay.
        QHelpEvent help(QEvent::ToolTip, c.at, hwnd->mapToGlobal(c.at));
        QApplication::sendEvent(hwnd, &help);
        if (c.tip != nullptr) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text().toStdString(), c.tip);
        } else {
            // A tip hides after a short delay.
            EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
        }
    }
    // The tip is shared by the whole application and would otherwise stay up into the next test.
    QToolTip::hideText();
}

// An edit too narrow for its text shows the whole text as its tool tip: a
// path set by code, a MAC typed in; never a password.
TEST(WindowTest, AnEditCutByItsWidthShowsItsWholeTextAsATip) {
    CTestWindow window(R"(<Window><VerticalLayout>
        <Edit name="pathedit" height="26" width="120"/>
        <Edit name="macedit" height="26" width="120"/>
        <Edit name="pwdedit" height="26" width="120" password="true"/>
        </VerticalLayout></Window>)");
    ASSERT_NE(window.CreateShown(200, 100), nullptr);
    Drain();
    auto edit = [&](const char* name) {
        return dynamic_cast<CEditUI*>(window.m_pm.FindControl(name));
    };
    const std::string path = "/home/installer/firmware/site-warehouse/IPC_V2.1.0.img";
    const std::string mac = "00:1A:2B:3C:4D:5E:6F:70";  // 23 characters and the end
    edit("pathedit")->SetText(path.c_str());
    // A text that fits comes first, so the check below shows that the tip follows later edits.
    // Setting it on the native edit takes the path of typed text, while SetText takes the path of
    // code.
    edit("macedit")->NativeEdit()->setText("00:1A");
    EXPECT_TRUE(edit("macedit")->NativeEdit()->toolTip().isEmpty()) << "fits";
    edit("macedit")->NativeEdit()->setText(QString::fromStdString(mac));
    edit("pwdedit")->SetText(path.c_str());
    const struct {
        const char* name;
        std::string tip;  // empty: none shows
    } cases[] = {{"pathedit", path}, {"macedit", mac}, {"pwdedit", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* native = edit(c.name)->NativeEdit();
        const QPoint at(10, 10);
        QHelpEvent help(QEvent::ToolTip, at, native->mapToGlobal(at));
        QApplication::sendEvent(native, &help);
        if (!c.tip.empty()) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text().toStdString(), c.tip);
        } else {
            // The password is as long as the path, so it is cut too; the tip must be empty at its
            // source and not merely unseen.
            EXPECT_TRUE(native->toolTip().isEmpty());
        }
        QToolTip::hideText();
        // A tip hides with a delay, so without this wait the one from this edit could pass for the
        // next edit's.
        EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
    }
}

// The message box is drawn as the skin's dialogs: a title bar of their
// height that shows the caption, no platform frame; Return gives its first
// button (its second with MB_DEFBUTTON2), Escape its cancel.
TEST(WindowTest, TheMessageBoxHasTheDialogsTitleBarAndAnswersTheKeys) {
    CTestWindow owner(PLAIN);
    ASSERT_NE(owner.CreateShown(300, 200), nullptr);
    const struct {
        UINT type;
        Qt::Key key;
        // A box with OK alone has no separate cancel, so Escape must give IDOK there.
        int result;
    } cases[] = {
        {MB_OK, Qt::Key_Escape, IDOK},
        {MB_YESNO | MB_ICONQUESTION, Qt::Key_Return, IDYES},
        {MB_YESNO | MB_ICONQUESTION, Qt::Key_Escape, IDNO},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Qt::Key_Return, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, Qt::Key_Return, IDCANCEL},
        {MB_OKCANCEL, Qt::Key_Escape, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A height no bar can have, so the check after the box fails if the lambda never got to
        // measure it.
        int barHeight = -1;
        std::string caption;
        bool frameless = false;
        // MessageBoxA blocks, so the inspection is queued beforehand and runs inside the box's own
        // loop.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            auto* bar = box->findChild<QWidget*>(QStringLiteral("titlebar"));
            ASSERT_NE(bar, nullptr);
            barHeight = bar->height();
            auto* label = bar->findChild<QLabel*>();
            caption = label != nullptr ? label->text().toStdString() : "";
            frameless = (box->windowFlags() & Qt::FramelessWindowHint) != 0;
            // The key comes last because it ends the box, after which its title bar can no longer
            // be examined.
            PressKeyIn(box, c.key);
        });
        EXPECT_EQ(MessageBoxA(owner.GetHWND(), "Some text.", "Reminder", c.type), c.result);
        EXPECT_EQ(barHeight, DIALOG_TITLE_HEIGHT);
        EXPECT_EQ(caption, "Reminder");
        EXPECT_TRUE(frameless);
    }
}

TEST(WindowTest, TimerTicksUntilKilledAndCustomMessagesArrive) {
    CTestWindow window(PLAIN);
    ASSERT_NE(window.CreateShown(200, 120), nullptr);
    int ticks = 0;
    std::vector<LPARAM> custom;
    window.m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if (msg == WM_TIMER && wParam == 9000)
            ++ticks;
        if (msg == WM_USER + 101)
            custom.push_back(lParam);
        return false;
    };
    ASSERT_EQ(SetTimer(window.GetHWND(), 9000, 5), 9000u);
    ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(KillTimer(window.GetHWND(), 9000));
    // Read after KillTimer, so that any tick counted later is one the kill failed to stop.
    const int atKill = ticks;
    window.PostMessageA(WM_USER + 101, 0, 7);
    EXPECT_TRUE(custom.empty()) << "a posted message waits for the loop";
    // The lambda leaves the message unhandled, so the default result 0 comes back. The sent 8
    // overtakes the 7 that was posted earlier, hence the order 8, 7 below.
    EXPECT_EQ(window.SendMessageA(WM_USER + 101, 0, 8), 0);
    ASSERT_EQ(custom.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return custom.size() == 2; }));
    EXPECT_EQ(custom, (std::vector<LPARAM>{8, 7}));
    Drain();
    EXPECT_EQ(ticks, atKill);
}

TEST(WindowTest, LayeredWindowShowsOnlyThePixelsItWasGiven) {
    CTestWindow window(PLAIN);
    ASSERT_NE(window.Create(nullptr, "", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS,
                            WS_EX_LAYERED | WS_EX_TOOLWINDOW, 50, 50, 120, 80),
              nullptr);
    QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
    // All pixels start fully transparent, so anything visible outside the rectangle was added by
    // the toolkit.
    image.fill(0);
    {
        // The inner scope ends the painter before the image is handed over, as Qt wants no active
        // painter on an image in use elsewhere.
        QPainter painter(&image);
        painter.fillRect(QRect(10, 10, 40, 20), QColor(200, 30, 30, 128));
    }
    ASSERT_TRUE(UpdateLayeredWindow(window.GetHWND(), image));
    Drain();
    const QImage shown = window.GetHWND()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(120, 80));
    // Stray pixels are counted and checked once, so a wrong background gives one failure and not
    // thousands.
    int opaqueOutside = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // The right and bottom edges are exclusive: x runs from 10 to 49 and y from 10 to 29,
            // which matches the 40 x 20 fill.
            const bool inside = x >= 10 && x < 50 && y >= 10 && y < 30;
            if (!inside && qAlpha(shown.pixel(x, y)) != 0)
                ++opaqueOutside;
        }
    }
    EXPECT_EQ(opaqueOutside, 0);
    // The small tolerance allows for rounding when the half-transparent colour is composed and
    // converted.
    EXPECT_NEAR(qAlpha(shown.pixel(20, 20)), 128, 2);
}

TEST(WindowTest, RegionsPositionsAndTheWorkArea) {
    CTestWindow window(PLAIN);
    ASSERT_NE(window.CreateShown(200, 120), nullptr);
    HWND hwnd = window.GetHWND();
    EXPECT_EQ(SetWindowRgn(hwnd, CreateRectRgn(8, 8, 192, 112), TRUE), 1);
    // CreateRectRgn takes edges while QRegion takes a size: 192 - 8 is 184 and 112 - 8 is 104.
    EXPECT_EQ(hwnd->mask(), QRegion(8, 8, 184, 104));
    SetWindowRgn(hwnd, nullptr, TRUE);
    EXPECT_TRUE(hwnd->mask().isEmpty());

    // SWP_NOSIZE makes the two zeros for the size meaningless. The window keeps 200 x 120, so its
    // far corner lands at (230, 160).
    ASSERT_TRUE(
        SetWindowPos(hwnd, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    RECT rc;
    ASSERT_TRUE(GetWindowRect(hwnd, &rc));
    EXPECT_EQ((std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}),
              (std::vector<LONG>{30, 40, 230, 160}));
    // The window has no frame, so its client origin is its corner (30, 40), and (5, 6) becomes
    // (35, 46).
    POINT pt{5, 6};
    ASSERT_TRUE(ClientToScreen(hwnd, &pt));
    EXPECT_EQ(pt.x, 35);
    EXPECT_EQ(pt.y, 46);

    RECT work;
    ASSERT_TRUE(GetMonitorWorkArea(hwnd, MONITOR_DEFAULTTOPRIMARY, &work));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(RectWidth(work), available.width());
    EXPECT_EQ(RectHeight(work), available.height());

    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & (WS_POPUP | WS_VISIBLE),
              static_cast<LONG>(WS_POPUP | WS_VISIBLE));
    // WS_CAPTION and Qt's frameless hint are opposites: setting the style must drop the hint, and
    // clearing it must bring the hint back.
    SetWindowLongA(hwnd, GWL_STYLE, (GetWindowLongA(hwnd, GWL_STYLE) | WS_CAPTION));
    EXPECT_FALSE(hwnd->windowFlags() & Qt::FramelessWindowHint);
    SetWindowLongA(hwnd, GWL_STYLE, (GetWindowLongA(hwnd, GWL_STYLE) & ~WS_CAPTION));
    EXPECT_TRUE(hwnd->windowFlags() & Qt::FramelessWindowHint);
    // Qt hides a widget when its window flags are set, so a style change must leave the window
    // shown again.
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST(WindowTest, FocusMovesBetweenWindowsWithTheirHandles) {
    CTestWindow first(PLAIN);
    CTestWindow second(PLAIN);
    ASSERT_NE(first.CreateShown(200, 120), nullptr);
    ASSERT_NE(
        second.Create(nullptr, "", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 400, 100, 200, 120),
        nullptr);
    SetFocus(first.GetHWND());
    // Activation may come later than the call. The first window must really be active, or it would
    // have no focus to lose below.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == first.GetHWND(); }));
    HWND lostTo = nullptr;
    first.m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
        if (msg == WM_KILLFOCUS)
            lostTo = reinterpret_cast<HWND>(wParam);
        return false;
    };
    SetFocus(second.GetHWND());
    ASSERT_TRUE(WaitFor([&] { return lostTo != nullptr; }));
    EXPECT_EQ(lostTo, second.GetHWND());
}

TEST(WindowTest, PostedWorkRunsOnTheUiThreadUntilItsContextIsGone) {
    auto context = std::make_unique<CUiContext>();
    // The poster shares the context's state, so it can still be asked, and refuse, after the
    // context is gone.
    CUiPoster poster = context->Poster();
    std::atomic<int> ran{0};
    bool onUiThread = false;
    std::thread worker([&] {
        EXPECT_TRUE(poster.Post([&] {
            onUiThread = IsUiThread();
            ++ran;
        }));
    });
    // Post just queues the work and does not wait for it, so joining on the UI thread cannot
    // deadlock.
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return ran == 1; }));
    EXPECT_TRUE(onUiThread);

    // Queued before the context goes, never run after.
    EXPECT_TRUE(poster.Post([&] { ++ran; }));
    // The queued work is bound to an object that the context deletes, and Qt drops the calls still
    // queued for it. Later posts find no target and return false.
    context.reset();
    EXPECT_FALSE(poster.Post([&] { ++ran; }));
    EXPECT_FALSE(poster.IsAlive());
    Drain();
    EXPECT_EQ(ran, 1);
}

TEST(WindowTest, QuitMessageEndsTheLoopAlsoWhenPostedBeforeIt) {
    // No loop runs yet, so the code has to be kept until MessageLoop starts and takes it. The
    // second half posts from inside the running loop.
    PostQuitMessage(3);
    EXPECT_EQ(CPaintManagerUI::MessageLoop(), 3);
    CTestWindow window(PLAIN);
    ASSERT_NE(window.CreateShown(200, 120), nullptr);
    window.m_onNotify = [](TNotifyUI& msg) {
        if (msg.sType == "windowinit")
            PostQuitMessage(5);
    };
    EXPECT_EQ(CPaintManagerUI::MessageLoop(), 5);
}

// Ends a modal dialog with `code` after a while, in case nothing else does.
void CloseLater(CTestWindow& dialog, UINT code) {
    // The window is the timer's context object, so Qt drops the timer with it and the captured
    // reference is not used after the window has gone.
    QTimer::singleShot(5000, dialog.GetHWND(), [&dialog, code] { dialog.Close(code); });
}

// A quit belongs to the loops that run when it is posted: a modal loop
// started afterwards runs as usual, and the next message loop takes it.
TEST(WindowTest, AQuitPostedWithoutTheMessageLoopEndsNoLaterModalLoop) {
    struct Case {
        const char* name;
        bool fromModalLoop;
    } cases[] = {{"no loop runs", false}, {"posted inside a modal loop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromModalLoop) {
            CTestWindow first(PLAIN);
            ASSERT_NE(first.CreateShown(200, 120), nullptr);
            first.m_onNotify = [](TNotifyUI& msg) {
                if (msg.sType == "windowinit")
                    PostQuitMessage(8);
            };
            CloseLater(first, 99);
            // Unlike Close, a quit gives 0 and leaves the window alive, so the test destroys it
            // itself.
            EXPECT_EQ(first.ShowModal(), 0u) << "the quit ends the loop it was posted in";
            EXPECT_TRUE(IsWindow(first.GetHWND())) << "and leaves the window";
            DestroyWindow(first.GetHWND());
        } else {
            PostQuitMessage(8);
        }
        Drain();

        CTestWindow dialog(PLAIN);
        ASSERT_NE(dialog.CreateShown(200, 120), nullptr);
        HWND dialogWindow = dialog.GetHWND();
        dialog.m_onNotify = [&dialog](TNotifyUI& msg) {
            if (msg.sType == "windowinit")
                dialog.Close(4);
        };
        CloseLater(dialog, 99);
        // If the earlier quit reached this loop, the result would be 0 and not 4. It has to stay
        // pending until the message loop below.
        EXPECT_EQ(dialog.ShowModal(), 4u);
        EXPECT_FALSE(IsWindow(dialogWindow));
        EXPECT_EQ(CPaintManagerUI::MessageLoop(), 8) << "the next message loop ends at once";
        Drain();
    }
}

// Posted inside a modal loop that runs in the message loop, the quit ends the
// modal loop first and then the message loop, and nothing of it is left over.
TEST(WindowTest, AQuitFromANestedModalLoopEndsItAndThenTheMessageLoop) {
    CTestWindow main(PLAIN);
    ASSERT_NE(main.CreateShown(400, 300), nullptr);
    CTestWindow dialog(PLAIN);
    std::vector<std::string> steps;
    main.m_onNotify = [&](TNotifyUI& msg) {
        if (msg.sType != "windowinit")
            return;
        ASSERT_NE(dialog.CreateShown(200, 120, main.GetHWND()), nullptr);
        dialog.m_onNotify = [](TNotifyUI& note) {
            if (note.sType == "windowinit")
                PostQuitMessage(6);
        };
        CloseLater(dialog, 99);
        // ShowModal blocks here, inside a notification of the running message loop. The quit makes
        // it return 0, the step is recorded, and only then can the outer loop end with 6.
        steps.push_back("modal " + std::to_string(dialog.ShowModal()));
    };
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Ends the message loop with a code that fails the check if the quit is lost, so that the test
    // does not hang.
    QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(99); });
    watchdog.start(5000);
    EXPECT_EQ(CPaintManagerUI::MessageLoop(), 6);
    // Left running, it could post its own quit into the loops that follow.
    watchdog.stop();
    EXPECT_EQ(steps, std::vector<std::string>{"modal 0"});
    EXPECT_TRUE(IsWindow(dialog.GetHWND()));
    DestroyWindow(dialog.GetHWND());
    DestroyWindow(main.GetHWND());
    Drain();

    CTestWindow later(PLAIN);
    ASSERT_NE(later.CreateShown(200, 120), nullptr);
    later.m_onNotify = [&later](TNotifyUI& msg) {
        if (msg.sType == "windowinit")
            later.Close(3);
    };
    CloseLater(later, 99);
    // A leftover of the quit would end this loop with 0 before the dialog's own code 3 came
    // through.
    EXPECT_EQ(later.ShowModal(), 3u);
}

// Counts the paints that reach it.
class CPaintCounter : public CControlUI {
public:
    void DoPaint(HDC hDC, const RECT& rcPaint) override {
        ++m_paints;
        // The base class still paints, so counting does not change what is shown.
        CControlUI::DoPaint(hDC, rcPaint);
    }
    int m_paints = 0;
};

TEST(WindowTest, AChangeBelowTheWindowDoesNotSilenceLaterChanges) {
    // A box below the window's bottom edge changes first: its repaint
    // request covers nothing on screen, so no paint comes of it. What
    // changes on screen after it must still reach the screen by itself,
    // without the mouse passing over it.
    CTestWindow window(R"(<Window size="200,120">
  <VerticalLayout name="root">
    <Control height="200"/>
    <HorizontalLayout name="farbox" height="30"><Label name="far" text="far"/></HorizontalLayout>
  </VerticalLayout>
</Window>)");
    ASSERT_NE(window.CreateShown(200, 120), nullptr);
    auto* root = static_cast<CContainerUI*>(window.m_pm.FindControl("root"));
    auto* counter = new CPaintCounter;
    counter->SetFixedHeight(20);
    // Put first, the counter is on screen and pushes the rest down: 20 + 200 puts farbox at about
    // 220, well below the window's 120 pixels.
    ASSERT_TRUE(root->AddAt(counter, 0));
    // The first paint must be over before the cases start, so that it is not taken for the answer
    // to a later change.
    ASSERT_TRUE(WaitFor([&] { return counter->m_paints > 0; }));
    ASSERT_GE(window.m_pm.FindControl("farbox")->GetPos().top, 120);

    struct Case {
        const char* name;
        bool wholeWindowBetween;  // a change that names no area, as a resize does
    } cases[] = {{"area after area", false}, {"whole window between", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        // The paint count has grown since the last case, so the width differs each time and is a
        // real change.
        window.m_pm.FindControl("far")->SetFixedWidth(40 + counter->m_paints);
        if (c.wholeWindowBetween)
            window.m_pm.NeedUpdate();
        const int before = counter->m_paints;
        // Switching between 20 and 22 makes each case a real change of height, whichever value the
        // last one left.
        counter->SetFixedHeight(counter->GetFixedHeight() == 20 ? 22 : 20);
        // No mouse event is sent while waiting, so the paint must come from the change itself. The
        // short timeout keeps a failure quick.
        EXPECT_TRUE(WaitFor([&] { return counter->m_paints > before; },
                            std::chrono::milliseconds(500)));
    }
}

}  // namespace
}  // namespace lt::toolkit::testing
