/*
 * Makes a QWidget behave like a Win32 window: Qt events are translated into WM_ messages and
 * passed through Send to the owner's deliver function, while painting, tool tips and tab focus go
 * to the attached manager. Mouse presses are hit-tested through the owner first, and its answer
 * decides between client and caption or border messages. Moving and sizing are left to the window
 * system where it agrees, with a drag done by hand as the fallback. A registry of live windows
 * serves the lookups and the X11 filter that notices windows destroyed from outside.
 */
#include "toolkit/internal/native_window.h"

#include "toolkit/internal/key_state.h"

#include <algorithm>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QTimerEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <xcb/xcb.h>

namespace {

// Holds plain pointers without owning them; the constructor adds each window and the destructor
// removes it.
std::vector<CNativeWindow*>& Registry() {
    static std::vector<CNativeWindow*> windows;
    return windows;
}

Qt::WindowFlags FlagsFor(DWORD style, DWORD exStyle, bool hasParent) {
    Qt::WindowFlags flags;
    if (exStyle & WS_EX_TOOLWINDOW)
        flags = Qt::Tool;
    else if ((style & WS_POPUP) && hasParent)
        flags = Qt::Dialog;
    else
        flags = Qt::Window;
    // WS_CAPTION is made of more than one bit, so the whole mask is compared; a style with just a
    // border must still come out frameless.
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint turns off Qt's default title bar buttons, so the ones shown are
        // those the style bits below ask for.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// x goes into the low word and y into the high word: (300, 200) packs to 0x00C8012C. Each has 16
// bits, so a receiver must sign-extend them to get back negative coordinates, as on a screen left
// of the primary one.
LPARAM PackPoint(const QPoint& pt) {
    return MAKELPARAM(pt.x(), pt.y());
}

WPARAM ButtonState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= 0x0001;  // MK_LBUTTON
    if (buttons & Qt::RightButton)
        keys |= 0x0002;  // MK_RBUTTON
    if (modifiers & Qt::ShiftModifier)
        keys |= 0x0004;  // MK_SHIFT
    if (modifiers & Qt::ControlModifier)
        keys |= 0x0008;  // MK_CONTROL
    if (buttons & Qt::MiddleButton)
        keys |= 0x0010;  // MK_MBUTTON
    return keys;
}

WPARAM VirtualKey(const QKeyEvent* event) {
    const int key = event->key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<WPARAM>(key);  // the same codes
    // Both code ranges run without gaps, so the offset carries over: F5 gives VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<WPARAM>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        default:
            // A key without a case above goes on as the low 16 bits of its Qt code; a handler that
            // needs its virtual key code needs a case here.
            return static_cast<WPARAM>(key & 0xFFFF);
    }
}

// Codes that are not borders, HTCAPTION among them, give no edges.
Qt::Edges EdgesFor(LRESULT hit) {
    switch (hit) {
        case HTLEFT:
            return Qt::LeftEdge;
        case HTRIGHT:
            return Qt::RightEdge;
        case HTTOP:
            return Qt::TopEdge;
        case HTBOTTOM:
            return Qt::BottomEdge;
        case HTTOPLEFT:
            return Qt::TopEdge | Qt::LeftEdge;
        case HTTOPRIGHT:
            return Qt::TopEdge | Qt::RightEdge;
        case HTBOTTOMLEFT:
            return Qt::BottomEdge | Qt::LeftEdge;
        case HTBOTTOMRIGHT:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
    }
}

// Relies on the eight border and corner codes being consecutive, from HTLEFT to HTBOTTOMRIGHT.
bool IsSizingCode(LRESULT hit) {
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

// Another X client may destroy one of our windows (`xdotool windowclose`
// does). Qt does not report it, so the window would live on without a
// native window; it ends through the window layer's call, once the current
// event is over.
void (*g_endWindow)(QWidget* window) = nullptr;

class ForeignDestroyWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The message pointer may be read as an xcb event just for this event type; on other
        // platforms it points to something else.
        if (eventType != "xcb_generic_event_t" || !g_endWindow)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events sent by another client, so it is masked off
        // before the comparison.
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const xcb_window_t gone = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
        for (CNativeWindow* native : CNativeWindow::All()) {
            // internalWinId() reports the existing id, or 0; winId() would create a native window
            // for a widget that has none. Windows already being destroyed are skipped, because
            // their own teardown also causes this event.
            if (native->internalWinId() != static_cast<WId>(gone) || native->IsDestroying())
                continue;
            // Queued with the window as context: if it is deleted before the call runs, Qt drops
            // the call. If its destruction has merely begun by then, the second IsDestroying check
            // stops it from being ended twice.
            QMetaObject::invokeMethod(
                native,
                [native] {
                    if (!native->IsDestroying() && g_endWindow)
                        g_endWindow(native);
                },
                Qt::QueuedConnection);
        }
        // Returning false lets Qt process the event too.
        return false;
    }
};

}  // namespace

// Each call replaces the callback, but the filter is installed once per application object. The
// QPointer goes null when that application is deleted, so a later one gets the filter as well.
// Called before any application exists, this stores the callback and installs nothing, so it has
// to be called again afterwards.
void CNativeWindow::WatchForeignDestroy(void (*endWindow)(QWidget* window)) {
    static ForeignDestroyWatch watch;
    static QPointer<QCoreApplication> watched;
    g_endWindow = endWindow;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watched == app)
        return;
    watched = app;
    app->installNativeEventFilter(&watch);
}

CMessageEvent::CMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}

// The type number is reserved from Qt once, on first use; posting and receiving must compare
// against this same value.
QEvent::Type CMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// `parent` decides between a dialog and a plain window for popup styles. WS_VISIBLE is removed
// from the stored style because Style() reads visibility from the widget.
CNativeWindow::CNativeWindow(CWindowWnd* owner, DeliverMessageFn deliver, QWidget* parent,
                             DWORD style, DWORD exStyle)
    : QWidget(parent, FlagsFor(style, exStyle, parent != nullptr)),
      m_owner(owner),
      m_deliver(deliver),
      m_style(style & ~WS_VISIBLE),
      m_exStyle(exStyle) {
    Registry().push_back(this);
    // Without tracking, Qt sends moves just while a button is down, and the border cursors and
    // hover messages need the others.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    if (exStyle & WS_EX_LAYERED) {
        setAttribute(Qt::WA_TranslucentBackground, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
    }
}

// Leaving the entry behind would hand dangling pointers to the lookups and to the X11 filter.
CNativeWindow::~CNativeWindow() {
    auto& windows = Registry();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// Compares addresses, so a widget inside a window is not resolved to that window but gives null,
// as any other widget does.
CNativeWindow* CNativeWindow::FromWidget(QWidget* widget) {
    if (!widget)
        return nullptr;
    for (CNativeWindow* window : Registry()) {
        if (window == widget)
            return window;
    }
    return nullptr;
}

const std::vector<CNativeWindow*>& CNativeWindow::All() {
    return Registry();
}

CNativeWindow* CNativeWindow::FromQWindow(const QWindow* window) {
    if (!window)
        return nullptr;
    for (CNativeWindow* native : Registry()) {
        if (native->windowHandle() == window)
            return native;
    }
    return nullptr;
}

// Without an owner the result is 0, which a hit test reads as HTNOWHERE.
LRESULT CNativeWindow::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_owner ? m_deliver(m_owner, msg, wParam, lParam) : 0;
}

// Show state and enabled state are read from the widget at each call, so they stay right when the
// window manager or Qt changes them.
DWORD CNativeWindow::Style() const {
    DWORD style = m_style;
    if (isVisible())
        style |= WS_VISIBLE;
    if (isMinimized())
        style |= WS_MINIMIZE;
    if (isMaximized())
        style |= WS_MAXIMIZE;
    if (!isEnabled())
        style |= WS_DISABLED;
    return style;
}

void CNativeWindow::SetStyle(DWORD style) {
    // The state bits are dropped because Style() adds them from the widget; a stored WS_MINIMIZE
    // would still be reported after the window was restored. Passing them here therefore does not
    // change the window's state.
    m_style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    ApplyFlags();
}

void CNativeWindow::SetExStyle(DWORD exStyle) {
    m_exStyle = exStyle;
    ApplyFlags();
}

void CNativeWindow::ApplyFlags() {
    const Qt::WindowFlags flags = FlagsFor(m_style, m_exStyle, parentWidget() != nullptr);
    if (flags == windowFlags())
        return;
    // setWindowFlags hides the window, so visibility has to be read before it and restored after.
    // The early return above spares an unchanged window that flicker.
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown)
        show();
}

// Starting an id that already runs replaces its timer, as stopping it first keeps the old Qt timer
// from running on untracked. An interval of 0 is raised to 1 ms, since a Qt timer of 0 fires on
// each pass of the event loop.
void CNativeWindow::StartTimer(std::uintptr_t id, UINT elapse) {
    StopTimer(id);
    m_timers[id] = startTimer(static_cast<int>(std::max(1u, elapse)), Qt::PreciseTimer);
}

bool CNativeWindow::StopTimer(std::uintptr_t id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void CNativeWindow::StopAllTimers() {
    for (const auto& entry : m_timers)
        killTimer(entry.second);
    m_timers.clear();
}

// Converts to premultiplied ARGB, Qt's preferred format for drawing with alpha. The window takes
// the image's size, so a 200x100 image makes a 200x100 window, and an owner gets WM_SIZE for the
// change.
void CNativeWindow::SetLayeredImage(const QImage& image) {
    m_layered = image.format() == QImage::Format_ARGB32_Premultiplied
                    ? image
                    : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_layered.size() != size())
        resize(m_layered.size());
    update();
}

// Called with the hit code of a press on the caption or a border; other codes and maximized
// windows are ignored. A border starts sizing at once, while the caption just marks a move as
// pending for mouseMoveEvent to start.
void CNativeWindow::BeginMoveOrResize(LRESULT hitCode) {
    if (hitCode != HTCAPTION && !IsSizingCode(hitCode))
        return;
    if (isMaximized())
        return;
    if (hitCode == HTCAPTION) {
        // A window manager that moves the window takes the mouse from the
        // press on, and the second click of a double click would go to it.
        m_movePending = true;
        return;
    }
    QWindow* window = windowHandle();
    // Returns false where the platform cannot size windows itself, and the drag is then followed
    // by hand.
    if (window && window->startSystemResize(EdgesFor(hitCode)))
        return;
    StartManualDrag(hitCode);
}

void CNativeWindow::StartPendingMove() {
    m_movePending = false;
    QWindow* window = windowHandle();
    if (window && window->startSystemMove())
        return;
    StartManualDrag(HTCAPTION);
}

// Starts from the position of the press, not the current one, so the distance covered while a move
// was pending is not lost.
void CNativeWindow::StartManualDrag(LRESULT hitCode) {
    m_dragging = true;
    m_dragCode = hitCode;
    m_dragStart = m_lastPressGlobal;
    m_dragGeometry = geometry();
}

// Works from the geometry saved at the start rather than adding up steps, so the edge meets the
// pointer again after being held at the minimum size.
void CNativeWindow::FollowDrag(const QPoint& global) {
    const QPoint delta = global - m_dragStart;
    if (m_dragCode == HTCAPTION) {
        move(m_dragGeometry.topLeft() + delta);
        return;
    }
    QRect rect = m_dragGeometry;
    const Qt::Edges edges = EdgesFor(m_dragCode);
    const QSize least = minimumSize().expandedTo(QSize(1, 1));
    // The opposite edge stays fixed and the dragged one stops at the minimum. With left 100, right
    // 299, a minimum width of 150 and a drag of +80, the left edge wants 180 but is held at 299 -
    // 150 + 1 = 150. The other three edges follow the same rule.
    if (edges & Qt::LeftEdge)
        rect.setLeft(std::min(rect.left() + delta.x(), rect.right() - least.width() + 1));
    if (edges & Qt::RightEdge)
        rect.setRight(std::max(rect.right() + delta.x(), rect.left() + least.width() - 1));
    if (edges & Qt::TopEdge)
        rect.setTop(std::min(rect.top() + delta.y(), rect.bottom() - least.height() + 1));
    if (edges & Qt::BottomEdge)
        rect.setBottom(std::max(rect.bottom() + delta.y(), rect.top() + least.height() - 1));
    setGeometry(rect);
}

void CNativeWindow::UpdateCursor(LRESULT hitCode) {
    switch (hitCode) {
        case HTLEFT:
        case HTRIGHT:
            setCursor(Qt::SizeHorCursor);
            break;
        case HTTOP:
        case HTBOTTOM:
            setCursor(Qt::SizeVerCursor);
            break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            setCursor(Qt::SizeBDiagCursor);
            break;
        default:
            unsetCursor();
            break;
    }
}

bool CNativeWindow::event(QEvent* event) {
    // Posted messages come in here. The type is a run-time value and so cannot be a case label
    // below. The owner's result is dropped, as the poster no longer waits for it.
    if (event->type() == CMessageEvent::EventType()) {
        auto* message = static_cast<CMessageEvent*>(event);
        Send(message->m_msg, message->m_wParam, message->m_lParam);
        return true;
    }
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            NativeToolTip tip;
            // m_managerCalls is used without a check of its own here and in the other manager
            // calls, so it must be set whenever m_manager is.
            const bool shown = m_manager != nullptr &&
                               m_managerCalls->toolTipAt(
                                   m_manager, POINT{help->pos().x(), help->pos().y()}, tip);
            if (shown) {
                const RECT& rc = tip.area;
                // The rectangle is the area the tip belongs to; Qt hides the tip once the mouse
                // leaves it.
                QToolTip::showText(help->globalPos(), QString::fromUtf8(tip.text.c_str()), this,
                                   QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
            } else {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            Send(WM_NCACTIVATE, event->type() == QEvent::WindowActivate ? TRUE : FALSE, 0);
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void CNativeWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_exStyle & WS_EX_LAYERED) {
        // Only the image's own pixels: everything else stays transparent.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode writes the transparent pixels as they are. Under the default blending this
        // fill would change nothing, and the old image would show through the new one.
        painter.fillRect(event->rect(), Qt::transparent);
        if (!m_layered.isNull())
            painter.drawImage(0, 0, m_layered);
        return;
    }
    if (m_manager) {
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QRect r = event->rect();
        // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last
        // pixel itself: left 10 and width 5 must give 15, not 14.
        m_managerCalls->paint(m_manager, &painter,
                              RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    }
}

// The owner gets WM_SIZE after the widget has its new size, so reading the window inside the
// handler gives the same numbers as the message.
void CNativeWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WPARAM kind = isMaximized() ? SIZE_MAXIMIZED : (isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED);
    Send(WM_SIZE, kind, MAKELPARAM(width(), height()));
}

void CNativeWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // WM_MOVE carries the client area's corner in screen coordinates, not the frame's.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    Send(WM_MOVE, 0, PackPoint(origin));
}

void CNativeWindow::closeEvent(QCloseEvent* event) {
    // The window ends only through DestroyWindow; a close request from the
    // window manager is the system menu's close command.
    event->ignore();
    // Once destruction has begun, no further close command goes to the owner.
    if (!m_destroying)
        Send(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CNativeWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimizing or restoring need not come with a resize event, so the state change sends WM_SIZE
    // itself. When the size changes too, the owner can get the message twice and must cope with
    // that.
    if (event->type() == QEvent::WindowStateChange) {
        WPARAM kind =
            isMinimized() ? SIZE_MINIMIZED : (isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
        Send(WM_SIZE, kind, MAKELPARAM(width(), height()));
    }
}

void CNativeWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    const QPoint local = event->position().toPoint();
    // Stored before any message is sent, because the owner may call BeginMoveOrResize from its
    // handler, and a drag measures from this point.
    m_lastPressGlobal = global;
    const WPARAM keys = ButtonState(event->buttons(), event->modifiers());
    if (event->button() == Qt::LeftButton) {
        const LRESULT hit = Send(WM_NCHITTEST, 0, PackPoint(global));
        // Client messages carry positions relative to the window, the hit test and non-client
        // messages carry screen positions. Focus moves for client presses, so grabbing the caption
        // or a border leaves it where it was.
        if (hit == HTCLIENT || hit == HTNOWHERE || !m_owner) {
            setFocus(Qt::MouseFocusReason);
            Send(WM_LBUTTONDOWN, keys, PackPoint(local));
        } else {
            Send(WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), PackPoint(global));
        }
    } else if (event->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        Send(WM_RBUTTONDOWN, keys, PackPoint(local));
    }
}

// Qt sends this in place of the second press, so other buttons are passed on as ordinary presses;
// otherwise every second click of a fast series would be missing.
void CNativeWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    m_lastPressGlobal = global;
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    const LRESULT hit = Send(WM_NCHITTEST, 0, PackPoint(global));
    if (hit == HTCLIENT || hit == HTNOWHERE)
        Send(WM_LBUTTONDBLCLK, ButtonState(event->buttons(), event->modifiers()),
             PackPoint(event->position().toPoint()));
    else
        Send(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(hit), PackPoint(global));
}

void CNativeWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (m_movePending) {
        // The button was let go without a release reaching this window, so the pending move is
        // dropped and the event handled as a normal move.
        if (!(event->buttons() & Qt::LeftButton)) {
            m_movePending = false;
        } else if ((global - m_lastPressGlobal).manhattanLength() >= MOVE_START_DISTANCE) {
            StartPendingMove();
        } else {
            return;
        }
    }
    // If StartPendingMove fell back to a manual drag, the window catches up with the pointer in
    // this same event.
    if (m_dragging) {
        FollowDrag(global);
        return;
    }
    // With a button held the cursor stays as it was at the press, even when the pointer crosses a
    // border.
    if (event->buttons() == Qt::NoButton)
        UpdateCursor(Send(WM_NCHITTEST, 0, PackPoint(global)));
    Send(WM_MOUSEMOVE, ButtonState(event->buttons(), event->modifiers()),
         PackPoint(event->position().toPoint()));
}

// Releases that end a pending move or a manual drag are consumed, so the owner gets no
// WM_LBUTTONUP for them.
void CNativeWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_movePending && event->button() == Qt::LeftButton) {
        m_movePending = false;  // a click on the caption, not a drag
        return;
    }
    if (m_dragging && event->button() == Qt::LeftButton) {
        FollowDrag(event->globalPosition().toPoint());
        m_dragging = false;
        return;
    }
    // On a release, buttons() no longer holds the released button, so its flag is absent from the
    // message.
    const WPARAM keys = ButtonState(event->buttons(), event->modifiers());
    if (event->button() == Qt::LeftButton)
        Send(WM_LBUTTONUP, keys, PackPoint(event->position().toPoint()));
    else if (event->button() == Qt::RightButton)
        Send(WM_RBUTTONUP, keys, PackPoint(event->position().toPoint()));
}

void CNativeWindow::wheelEvent(QWheelEvent* event) {
    // Qt and Windows both count 120 for one notch of a common wheel, so the value needs no
    // scaling. It goes in the high word, with the key flags in the low one.
    const int delta = event->angleDelta().y();
    const WPARAM keys = ButtonState(event->buttons(), event->modifiers());
    Send(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta),
         PackPoint(event->globalPosition().toPoint()));
}

// The manager gets the first chance to move the focus among its controls; when it declines, Qt's
// own tab order applies.
bool CNativeWindow::focusNextPrevChild(bool next) {
    if (m_manager != nullptr && m_managerCalls->moveFocus(m_manager, next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void CNativeWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    // Noted before the message goes out, so a handler that asks for the modifiers sees those of
    // this very key press.
    lt::toolkit::internal::NoteKeyModifiers({(held & Qt::ShiftModifier) != 0,
                                             (held & Qt::ControlModifier) != 0,
                                             (held & Qt::AltModifier) != 0});
    // Bit 30 is how WM_KEYDOWN marks a key that was already down, which lets a handler ignore
    // auto-repeat.
    Send(WM_KEYDOWN, VirtualKey(event), event->isAutoRepeat() ? (1 << 30) : 0);
}

void CNativeWindow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    Send(WM_MOUSELEAVE, 0, 0);
}

void CNativeWindow::timerEvent(QTimerEvent* event) {
    for (const auto& entry : m_timers) {
        if (entry.second == event->timerId()) {
            Send(WM_TIMER, entry.first, 0);
            // Returns at once because the handler may start or stop timers, which changes m_timers
            // and can invalidate the loop's position.
            return;
        }
    }
    QWidget::timerEvent(event);
}

void CNativeWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Mouse context requests come from the right button's release; only the
    // keyboard's menu key arrives here.
    if (event->reason() == QContextMenuEvent::Keyboard)
        Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(this), -1);
    event->accept();
}
