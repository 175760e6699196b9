#pragma once

#include <map>
#include <string>
#include <vector>

#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QWidget>

#include "toolkit/win_types.h"

// The native window sits beneath the window objects and paint managers: it
// knows them only by pointer and reaches them through the functions they
// hand it.
class CWindowWnd;
class CPaintManagerUI;

// Delivers a message to the window object's HandleMessage.
using DeliverMessageFn = LRESULT (*)(CWindowWnd* owner, UINT msg, WPARAM wParam, LPARAM lParam);

// A tool tip and the client rectangle it belongs to.
struct NativeToolTip {
    std::string text;
    RECT area{};
};

// What the native window asks of the paint manager whose tree it shows.
struct PaintManagerCalls {
    void (*paint)(CPaintManagerUI* manager, HDC painter, const RECT& area);
    // The tool tip at a client point; false when there is none.
    bool (*toolTipAt)(CPaintManagerUI* manager, POINT at, NativeToolTip& tip);
    // Tab and Shift+Tab; false when the window has nothing to move to.
    bool (*moveFocus)(CPaintManagerUI* manager, bool forward);
};

// The native top-level widget behind a CWindowWnd. It turns Qt's events into
// the window's messages, paints the paint manager's tree (or, for a layered
// window, the image it was given), runs the window's timers, and moves or
// sizes a frameless window when its hit test asks for it.
class CNativeWindow : public QWidget {
public:
    CNativeWindow(CWindowWnd* owner, DeliverMessageFn deliver, QWidget* parent, DWORD style,
                  DWORD exStyle);
    ~CNativeWindow() override;

    // The native window of a handle, or null; safe for stale handles.
    static CNativeWindow* FromWidget(QWidget* widget);
    static const std::vector<CNativeWindow*>& All();
    static CNativeWindow* FromQWindow(const QWindow* window);

    // Windows that another X client destroys end through `endWindow`, as
    // DestroyWindow ends them; each application is watched once.
    static void WatchForeignDestroy(void (*endWindow)(QWidget* window));

    CWindowWnd* Owner() const { return m_owner; }
    // No more messages go to the owner.
    void Detach() { m_owner = nullptr; }
    bool IsDestroying() const { return m_destroying; }
    void SetDestroying() { m_destroying = true; }
    // Delivers a message to the owner's HandleMessage; 0 once detached.
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);

    DWORD Style() const;
    DWORD ExStyle() const { return m_exStyle; }
    void SetStyle(DWORD style);
    void SetExStyle(DWORD exStyle);

    // The paint manager shown, with its calls (both null: none).
    void SetPaintManager(CPaintManagerUI* manager, const PaintManagerCalls* calls) {
        m_manager = manager;
        m_managerCalls = calls;
    }
    CPaintManagerUI* PaintManager() const { return m_manager; }
    bool UsesDefaultSize() const { return m_defaultSize; }
    void SetUsesDefaultSize(bool on) { m_defaultSize = on; }

    void StartTimer(std::uintptr_t id, UINT elapse);
    bool StopTimer(std::uintptr_t id);
    void StopAllTimers();

    void SetLayeredImage(const QImage& image);
    const QImage& LayeredImage() const { return m_layered; }

    // Starts a system resize (sizing codes) at once, a system move
    // (HTCAPTION) once the mouse has moved a drag distance; without a window
    // manager that can do it, the window follows the mouse itself.
    void BeginMoveOrResize(LRESULT hitCode);

    QIcon m_icon;

protected:
    bool event(QEvent* event) override;
    // Tab and Shift+Tab, also from the edits and combo boxes inside: the
    // paint manager moves the focus through its controls.
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyFlags();
    void StartPendingMove();
    void StartManualDrag(LRESULT hitCode);
    void FollowDrag(const QPoint& global);
    void UpdateCursor(LRESULT hitCode);

    CWindowWnd* m_owner;
    DeliverMessageFn m_deliver;
    CPaintManagerUI* m_manager = nullptr;
    const PaintManagerCalls* m_managerCalls = nullptr;
    DWORD m_style;
    DWORD m_exStyle;
    bool m_defaultSize = false;
    bool m_destroying = false;
    std::map<std::uintptr_t, int> m_timers;  // our id -> Qt timer id
    QImage m_layered;

    // A press on the caption that has not moved far enough to be a drag:
    // the window manager is asked to move the window only then, so that a
    // double click still reaches the window.
    // The window manager moves from where the mouse is when it is asked,
    // so the window lags the mouse by this distance: small, but more than a
    // hand's jitter between the two clicks of a double click.
    static constexpr int MOVE_START_DISTANCE = 3;
    bool m_movePending = false;
    // The manual move/resize when the window manager does not do it.
    bool m_dragging = false;
    LRESULT m_dragCode = 0;
    QPoint m_dragStart;
    QRect m_dragGeometry;
    QPoint m_lastPressGlobal;
};

// A message posted to a window.
class CMessageEvent : public QEvent {
public:
    CMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    static QEvent::Type EventType();

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
};
