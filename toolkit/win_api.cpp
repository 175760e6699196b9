/*
 * Maps window calls on handles to operations on Qt widgets. Apart from PostMessageA and GetFocus,
 * a call given a handle turns it into a CNativeWindow through Native, directly or by way of
 * another call here, so a window being torn down is treated like an unknown handle. DestroyWindow
 * starts that teardown by marking the window, then ends its owned windows, delivers WM_DESTROY and
 * tells the owning CWindowWnd last. Regions are heap objects that the caller owns until
 * SetWindowRgn consumes them.
 */
#include "toolkit/win_api.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include "toolkit/internal/application.h"
#include "toolkit/internal/key_state.h"
#include "toolkit/internal/native_window.h"
#include "toolkit/window_wnd.h"

namespace {

// RECT edges are exclusive, while QRect::right() is the last pixel inside: x 10 with width 100
// gives right 110 here, where QRect::right() would say 109.
RECT ToRect(const QRect& r) {
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

// Null also for a window marked by SetDestroying, although its widget still exists until
// deleteLater takes effect. DestroyWindow relies on this to ignore a second call made from a
// handler.
CNativeWindow* Native(HWND hWnd) {
    CNativeWindow* native = CNativeWindow::FromWidget(hWnd);
    return native && !native->IsDestroying() ? native : nullptr;
}

}  // namespace

// Runs the handler before returning. A result of 0 may be the handler's own answer or mean that
// the handle did not resolve.
LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LT_ASSERT_UI_THREAD();
    CNativeWindow* native = Native(hWnd);
    return native ? native->Send(uMsg, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // No registry lookup here: this may run on another thread.
    if (!hWnd)
        return FALSE;
    // Qt's event queue takes ownership of the event and may be used from any thread, but the
    // widget must still exist at the time of this call.
    QCoreApplication::postEvent(hWnd, new CMessageEvent(uMsg, wParam, lParam));
    return TRUE;
}

LONG GetWindowLongA(HWND hWnd, int index) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG>(native->Style());
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(native->ExStyle());
    // Any other index reads as 0, the same as a bad handle or an empty style.
    return 0;
}

LONG SetWindowLongA(HWND hWnd, int index, LONG value) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return 0;
    // Read before the change, because the caller gets the previous value. An unsupported index
    // changes nothing and returns 0.
    const LONG old = GetWindowLongA(hWnd, index);
    if (index == GWL_STYLE)
        native->SetStyle(static_cast<DWORD>(value));
    else if (index == GWL_EXSTYLE)
        native->SetExStyle(static_cast<DWORD>(value));
    return old;
}

BOOL GetWindowRect(HWND hWnd, RECT* rc) {
    CNativeWindow* native = Native(hWnd);
    if (!native || !rc)
        return FALSE;
    *rc = ToRect(native->frameGeometry());
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* rc) {
    CNativeWindow* native = Native(hWnd);
    if (!native || !rc)
        return FALSE;
    *rc = RECT{0, 0, native->width(), native->height()};
    return TRUE;
}

// The second handle and SWP_NOZORDER have no effect here: stacking order is left alone.
BOOL SetWindowPos(HWND hWnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        native->move(x, y);
    // Width and height are raised to at least 1, so a request for 0 x 0 becomes 1 x 1.
    if (!(flags & SWP_NOSIZE))
        native->resize(std::max(1, cx), std::max(1, cy));
    if (flags & SWP_SHOWWINDOW) {
        // Qt consults this attribute while showing the window, so it has to be set before show().
        if (flags & SWP_NOACTIVATE)
            native->setAttribute(Qt::WA_ShowWithoutActivating, true);
        native->show();
    }
    // Comes after the show step, so with both flags given the window ends up hidden.
    if (flags & SWP_HIDEWINDOW)
        native->hide();
    return TRUE;
}

// Passes neither SWP_NOMOVE nor SWP_NOSIZE, so position and size both apply; visibility stays as
// it was.
BOOL MoveWindow(HWND hWnd, int x, int y, int cx, int cy, BOOL) {
    return SetWindowPos(hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND hWnd, int cmdShow) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return FALSE;
    // Taken before the switch changes it: the result tells whether the window was visible, not
    // whether the call worked.
    const BOOL wasVisible = native->isVisible() ? TRUE : FALSE;
    switch (cmdShow) {
        case SW_HIDE:
            native->hide();
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            // Set only around this show(), so that a later ordinary show can activate the window
            // again.
            native->setAttribute(Qt::WA_ShowWithoutActivating, true);
            native->show();
            native->setAttribute(Qt::WA_ShowWithoutActivating, false);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            native->showMinimized();
            break;
        case SW_MAXIMIZE:
            native->showMaximized();
            break;
        case SW_RESTORE:
            native->showNormal();
            break;
        // SW_SHOWNORMAL and SW_SHOW arrive here, the commands that also bring the window to the
        // front.
        default:
            native->show();
            lt::toolkit::BringToFront(native);
            break;
    }
    return wasVisible;
}

BOOL DestroyWindow(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return FALSE;
    // Must come first: handlers run below may call DestroyWindow on the same handle, which then
    // returns FALSE instead of recursing.
    native->SetDestroying();
    // Owned windows end first, as their owner's children.
    std::vector<CNativeWindow*> owned;
    // The owned windows are collected before any is destroyed, so this loop does not run while
    // their handlers change the set of windows.
    for (CNativeWindow* window : CNativeWindow::All()) {
        if (window->parentWidget() == native)
            owned.push_back(window);
    }
    for (CNativeWindow* window : owned)
        DestroyWindow(window);
    native->StopAllTimers();
    // Fetched while the window is still attached; it is needed after Detach for the final notice.
    CWindowWnd* owner = native->Owner();
    // Sent directly, since SendMessageA would go through Native and drop the message for a window
    // already marked.
    native->Send(WM_DESTROY, 0, 0);
    native->Detach();
    native->hide();
    // The widget itself goes once the current event is over: we may be deep
    // inside one of its own handlers.
    native->deleteLater();
    // Last step, as OnNativeGone ends in FinalMessageHook, where the owner may delete itself.
    if (owner)
        owner->OnNativeGone(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    return Native(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    return native && native->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    return native && native->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    return native && native->isMaximized() ? TRUE : FALSE;
}

// Returns whether the window was disabled before, so FALSE can mean either a previously enabled
// window or a bad handle.
BOOL EnableWindow(HWND hWnd, BOOL enable) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return FALSE;
    const BOOL wasDisabled = native->isEnabled() ? FALSE : TRUE;
    native->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    return native && native->isEnabled() ? TRUE : FALSE;
}

HWND SetFocus(HWND hWnd) {
    // Asked before the focus moves. A bad handle moves nothing but still gets the current holder
    // back.
    HWND previous = GetFocus();
    if (CNativeWindow* native = Native(hWnd)) {
        lt::toolkit::BringToFront(native);
        native->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

// Works at window level: the result is the active top-level window, not the child widget with the
// focus.
HWND GetFocus() {
    QWidget* active = QApplication::activeWindow();
    return CNativeWindow::FromWidget(active);
}

HWND GetParent(HWND hWnd) {
    CNativeWindow* native = Native(hWnd);
    return native ? native->parentWidget() : nullptr;
}

// Converts the point in place; on failure it is left untouched.
static BOOL MapPoint(HWND hWnd, POINT* pt, bool toScreen) {
    CNativeWindow* native = Native(hWnd);
    if (!native || !pt)
        return FALSE;
    const QPoint from(pt->x, pt->y);
    const QPoint to = toScreen ? native->mapToGlobal(from) : native->mapFromGlobal(from);
    *pt = POINT{to.x(), to.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* pt) {
    return MapPoint(hWnd, pt, true);
}

BOOL ScreenToClient(HWND hWnd, POINT* pt) {
    return MapPoint(hWnd, pt, false);
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt)
        return FALSE;
    const QPoint pos = QCursor::pos();
    *pt = POINT{pos.x(), pos.y()};
    return TRUE;
}

// Converts edges to a size: (10, 10, 110, 60) gives 100 x 50. Reversed edges give an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return new QRegion(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse) {
    // The ellipse arguments are full diameters and Qt wants radii, so 20 becomes 10. The curve is
    // then flattened to a polygon with whole-number points.
    QPainterPath path;
    path.addRoundedRect(QRectF(left, top, right - left, bottom - top), widthEllipse / 2.0,
                        heightEllipse / 2.0);
    return new QRegion(path.toFillPolygon().toPolygon());
}

void DeleteRgn(HRGN rgn) {
    delete rgn;
}

// Consumes the region on each path, even when the window is not found, so the caller must not use
// or delete it afterwards.
int SetWindowRgn(HWND hWnd, HRGN rgn, BOOL) {
    CNativeWindow* native = Native(hWnd);
    if (!native) {
        delete rgn;
        return 0;
    }
    if (rgn)
        native->setMask(*rgn);
    else
        native->clearMask();
    delete rgn;
    return 1;
}

BOOL GetMonitorWorkArea(HWND hWnd, DWORD flags, RECT* rc) {
    if (!rc)
        return FALSE;
    QScreen* screen = nullptr;
    if (CNativeWindow* native = Native(hWnd)) {
        const QRect frame = native->frameGeometry();
        // The centre of the frame decides, so a window spanning two screens counts for the one
        // that holds its centre.
        screen = QGuiApplication::screenAt(frame.center());
        if (!screen && flags == MONITOR_DEFAULTTONEAREST)
            screen = native->screen();
    }
    // Also reached with a bad handle: unless the flag is MONITOR_DEFAULTTONULL, the primary screen
    // is used.
    if (!screen && flags != MONITOR_DEFAULTTONULL)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return FALSE;
    *rc = ToRect(screen->availableGeometry());
    return TRUE;
}

std::uintptr_t SetTimer(HWND hWnd, std::uintptr_t id, UINT elapse, void*) {
    CNativeWindow* native = Native(hWnd);
    if (!native)
        return 0;
    native->StartTimer(id, elapse);
    // The id doubles as the success value, so a timer with id 0 cannot be told from a failure.
    return id;
}

BOOL KillTimer(HWND hWnd, std::uintptr_t id) {
    CNativeWindow* native = Native(hWnd);
    return native && native->StopTimer(id) ? TRUE : FALSE;
}

BOOL UpdateLayeredWindow(HWND hWnd, const QImage& image, const POINT* dst) {
    CNativeWindow* native = Native(hWnd);
    // WS_EX_LAYERED must already be set; otherwise neither the position nor the image changes.
    if (!native || !(native->ExStyle() & WS_EX_LAYERED))
        return FALSE;
    if (dst)
        native->move(dst->x, dst->y);
    native->SetLayeredImage(image);
    return TRUE;
}

short GetKeyState(int virtualKey) {
    const lt::toolkit::internal::KeyModifiers held = lt::toolkit::internal::LastKeyModifiers();
    // Answers for these three keys only; any other code gives 0, held or not.
    const bool down = (virtualKey == static_cast<int>(VK_SHIFT) && held.shift) ||
                      (virtualKey == static_cast<int>(VK_CONTROL) && held.control) ||
                      (virtualKey == static_cast<int>(VK_MENU) && held.alt);
    // -32768 is the 16-bit value with just the top bit set, so both a test for below 0 and a mask
    // with 0x8000 see the key as down.
    return down ? static_cast<short>(-32768) : 0;
}
