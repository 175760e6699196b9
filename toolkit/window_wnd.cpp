/*
 * Ties a CWindowWnd object to the native Qt window it creates and supplies default handling for
 * its messages. Create makes the native window with DeliverToWindow as callback, so messages reach
 * HandleMessage of the owning object. Close posts WM_CLOSE, whose default handling stores the
 * close code and calls DestroyWindow; that ends in OnNativeGone, which clears the handle, releases
 * a waiting ShowModal and runs FinalMessageHook. As the object may be deleted in that hook, code
 * that runs after a window's end must not touch members.
 */
#include "toolkit/window_wnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "toolkit/accessible.h"
#include "toolkit/control.h"
#include "toolkit/internal/application.h"
#include "toolkit/internal/native_window.h"
#include "toolkit/internal/quit_state.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"
#include "toolkit/win_api.h"

using namespace lt::toolkit;

// Lives on ShowModal's stack, not in the object, so the result survives when the window object is
// deleted. `done` is kept apart from the loop because exit() has no effect on a loop that is not
// yet running.
struct CWindowWnd::ModalState {
    QEventLoop loop;
    UINT code = 0;
    bool done = false;
};

namespace {

// The default caption test of windows that do not hit-test themselves: the
// layout's caption rectangle drags the window, except on a control that
// takes the mouse.
LRESULT CaptionHitTest(CNativeWindow* native, LPARAM lParam) {
    CPaintManagerUI* manager = native->PaintManager();
    if (!manager)
        return HTCLIENT;
    // A caption without height turns dragging off.
    const RECT& caption = manager->GetCaptionRect();
    if (caption.bottom <= caption.top)
        return HTCLIENT;
    // The message carries screen coordinates, while the caption rectangle and the controls use the
    // window's own.
    const QPoint local = native->mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    // The caption's right value is a margin from the window's right edge, not a coordinate: at
    // width 800 with right 100, x up to 699 is caption.
    if (local.x() < caption.left || local.x() >= native->width() - caption.right ||
        local.y() < caption.top || local.y() >= caption.bottom)
        return HTCLIENT;
    CControlUI* control = manager->FindControl(POINT{local.x(), local.y()});
    // Parents are checked too, so a passive label inside a button still counts as the button and
    // does not drag the window.
    for (CControlUI* c = control; c; c = c->GetParent()) {
        if (c->IsInteractive())
            return HTCLIENT;
    }
    return HTCAPTION;
}

// Plain function given to each CNativeWindow made by Create; it passes messages on to the owner.
LRESULT DeliverToWindow(CWindowWnd* owner, UINT msg, WPARAM wParam, LPARAM lParam) {
    return owner->HandleMessage(msg, wParam, lParam);
}

}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // A window object deleted while its native window lives: end the native
    // window without calling back into this half-destroyed object.
    if (auto* native = CNativeWindow::FromWidget(m_hWnd)) {
        // Before the rest, so that hiding no longer reports to this object.
        native->Detach();
        native->SetDestroying();
        native->StopAllTimers();
        native->hide();
        native->deleteLater();
    }
    // Still set only if the object is deleted while ShowModal waits. The loop is released and the
    // result stays 0.
    if (m_modal) {
        m_modal->done = true;
        m_modal->loop.exit(0);
    }
}

CWindowWnd* CWindowWnd::FromHandle(HWND hWnd) {
    CNativeWindow* native = CNativeWindow::FromWidget(hWnd);
    return native ? native->Owner() : nullptr;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy) {
    EnsureApplication();
    LT_ASSERT_UI_THREAD();
    // One native window at a time. After OnNativeGone has cleared the handle, Create may be called
    // again.
    if (m_hWnd)
        return nullptr;
    lt::toolkit::InstallAccessibility();
    QWidget* parent = CNativeWindow::FromWidget(hwndParent);
    // Routes the end of a widget that did not start with DestroyWindow through it, so the usual
    // notices still happen.
    CNativeWindow::WatchForeignDestroy([](QWidget* window) { DestroyWindow(window); });
    auto* native = new CNativeWindow(this, DeliverToWindow, parent, dwStyle, dwExStyle);
    native->setWindowTitle(QString::fromUtf8(pstrName ? pstrName : ""));
    native->setObjectName(QString::fromUtf8(WindowClassName()));
    // One default dimension is enough to discard both; 200 x 100 serves until a proper size is
    // set.
    if (cx == CW_USEDEFAULT || cy == CW_USEDEFAULT) {
        native->SetUsesDefaultSize(true);
        native->resize(200, 100);
    } else {
        native->resize(std::max(1, cx), std::max(1, cy));
    }
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        native->move(x, y);
    // Set before WM_CREATE, because HandleMessage and the handlers look the window up through it.
    m_hWnd = native;
    if (HandleMessage(WM_CREATE, 0, 0) == -1) {
        // The object stays the caller's: no final hook for a window that
        // never came to be.
        native->Detach();
        DestroyWindow(native);
        m_hWnd = nullptr;
        return nullptr;
    }
    // A WM_CREATE handler may have destroyed the window, which clears m_hWnd; `native` is then
    // only waiting for deletion and must not be shown.
    if (m_hWnd && (dwStyle & WS_VISIBLE))
        native->show();
    return m_hWnd;
}

void CWindowWnd::CenterWindow() {
    auto* native = CNativeWindow::FromWidget(m_hWnd);
    if (!native)
        return;
    QWidget* owner = native->parentWidget();
    QScreen* screen = native->screen() ? native->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Centres on the owner if it is visible, else on the work area.
    const QRect area = (owner && owner->isVisible()) ? owner->frameGeometry() : work;
    const QSize size = native->frameGeometry().size();
    int left = area.center().x() - size.width() / 2;
    int top = area.center().y() - size.height() / 2;
    // Keeps the window inside the work area: with a 1920 wide area starting at 0, a 400 wide
    // window wanting left 1700 is put at 1520. The lower bound is applied last, so a window too
    // large for the area keeps its top-left corner in view.
    left = std::max(work.left(), std::min(left, work.left() + work.width() - size.width()));
    top = std::max(work.top(), std::min(top, work.top() + work.height() - size.height()));
    native->move(left, top);
}

// Blocks in a nested event loop until the window is gone or the loop is ended from outside, and
// returns the close code, or 0 without one.
UINT CWindowWnd::ShowModal() {
    auto* native = CNativeWindow::FromWidget(m_hWnd);
    if (!native)
        return 0;
    ModalState state;
    m_modal = &state;
    // A QPointer, as the owner may be deleted while the loop runs; it then turns null.
    QPointer<QWidget> owner = native->parentWidget();
    // Modality takes effect when the window is shown.
    if (native->isVisible())
        native->hide();
    native->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    native->show();
    BringToFront(native);
    PushModalLoop(&state.loop);
    // The window may already have closed during show(). Its exit() would have come too early, and
    // exec() would then wait with nothing left to end it.
    if (!state.done)
        state.loop.exec();
    PopModalLoop(&state.loop);
    // A loop that ended without the window's end (the quit message) leaves
    // the object alive, and the window must not end this finished loop later.
    if (!state.done)
        m_modal = nullptr;
    // The object may be gone by now: only the state on this stack is used.
    if (owner) {
        BringToFront(owner);
    }
    return state.code;
}

// Posted, not sent, so a handler that calls this can finish before the window and perhaps the
// object go away.
void CWindowWnd::Close(UINT nRet) {
    if (m_hWnd)
        PostMessageA(WM_CLOSE, nRet, 0);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!m_hWnd)
        return;
    // A negative value keeps that dimension: (-1, 300) changes only the height.
    m_hWnd->resize(cx < 0 ? m_hWnd->width() : cx, cy < 0 ? m_hWnd->height() : cy);
}

void CWindowWnd::SetIcon(LPCTSTR imageName) {
    auto* native = CNativeWindow::FromWidget(m_hWnd);
    const QImage* image = CRenderEngine::GetImage(imageName);
    if (!native || !image)
        return;
    // Stored in the native window because WM_SETICON carries just a pointer, which must outlive
    // this function.
    native->m_icon = QIcon(QPixmap::fromImage(*image));
    SendMessageA(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&native->m_icon));
}

LRESULT CWindowWnd::SendMessageA(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, uMsg, wParam, lParam);
}

BOOL CWindowWnd::PostMessageA(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, uMsg, wParam, lParam);
}

LPCTSTR CWindowWnd::GetSuperClassName() const {
    return nullptr;
}

UINT CWindowWnd::GetClassStyle() const {
    return 0;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* native = CNativeWindow::FromWidget(m_hWnd);
    if (!native)
        return 0;
    switch (uMsg) {
        case WM_CLOSE:
            // Stored before the destruction, since OnNativeGone copies it to the waiting
            // ShowModal.
            m_closeCode = static_cast<UINT>(wParam);
            // The object may be deleted inside this call, so nothing but the return may follow.
            DestroyWindow(m_hWnd);
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Goes by way of WM_CLOSE so that a window's own handling of that message
                    // applies here too; the close code is 0.
                    return SendMessageA(WM_CLOSE, 0, 0);
                case SC_MINIMIZE:
                    native->showMinimized();
                    return 0;
                case SC_MAXIMIZE:
                    native->showMaximized();
                    return 0;
                case SC_RESTORE:
                    native->showNormal();
                    return 0;
                default:
                    return 0;
            }
        case WM_NCHITTEST:
            return CaptionHitTest(native, lParam);
        case WM_NCLBUTTONDOWN:
            native->BeginMoveOrResize(static_cast<LRESULT>(wParam));
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (static_cast<LRESULT>(wParam) == HTCAPTION && (native->Style() & WS_MAXIMIZEBOX))
                native->isMaximized() ? native->showNormal() : native->showMaximized();
            return 0;
        case WM_RBUTTONUP: {
            // The click position is relative to the window, but WM_CONTEXTMENU carries a screen
            // position.
            const QPoint global =
                native->mapToGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            return SendMessageA(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd),
                                MAKELPARAM(global.x(), global.y()));
        }
        case WM_SETICON:
            if (lParam)
                native->setWindowIcon(*reinterpret_cast<QIcon*>(lParam));
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        default:
            return 0;
    }
}

void CWindowWnd::FinalMessageHook(HWND) {}

// Called at the end of DestroyWindow. The order matters: the handle and the modal state are dealt
// with before the hook, after which `this` may no longer exist.
void CWindowWnd::OnNativeGone(HWND hWnd) {
    m_hWnd = nullptr;
    if (ModalState* modal = m_modal) {
        // Cleared first, so neither the destructor nor a later call reaches a ModalState whose
        // ShowModal has returned.
        m_modal = nullptr;
        modal->code = m_closeCode;
        modal->done = true;
        modal->loop.exit(0);
    }
    FinalMessageHook(hWnd);
}
