/*
 * Routes a window's messages to a tree of controls, lays the tree out, paints it and passes the
 * controls' notifications to registered listeners. Init has to come before AttachDialog, which
 * applies the stored sizes to the bound window. Mouse and key messages enter through
 * MessageHandler, which picks a target by hit test, capture or focus and calls its DoEvent
 * directly. Layout is lazy: a change only sets flags and asks for a repaint, and the next Paint or
 * hit test does the work. Handlers can destroy the manager, and the token in Impl lets a caller
 * notice that once control comes back.
 */
#include "toolkit/paint_manager.h"

#include <algorithm>
#include <map>
#include <string>

#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include "platform/module_directory.h"
#include "toolkit/accessible.h"
#include "toolkit/control.h"
#include "toolkit/internal/application.h"
#include "toolkit/internal/attributes.h"
#include "toolkit/internal/fonts.h"
#include "toolkit/internal/native_window.h"
#include "toolkit/internal/quit_state.h"
#include "toolkit/internal/resources.h"
#include "toolkit/label.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

struct CPaintManagerUI::Impl {
    // Becomes null by itself when the widget is destroyed, so the methods that go through it then
    // skip their work. m_hWnd holds the same window as a plain pointer without that protection.
    QPointer<QWidget> window;
    // Queued deliveries are bound to this object: they vanish with it.
    QObject context;
    // Members of each group in the order they were added, not owned here. A group whose last
    // member leaves keeps its empty entry.
    std::map<std::string, std::vector<CControlUI*>> optionGroups;
    // The number is never read; only the lifetime counts. Code that calls a handler takes a
    // weak_ptr to it first and tests expired() afterwards, before it touches a member.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

namespace {

HINSTANCE g_instance = nullptr;

// Unpacks a screen position from a message and maps it into the window. The coordinates are read
// as signed numbers, since a monitor left of or above the primary one has negative ones. With the
// client area starting at (100, 50), the screen point (130, 90) becomes (30, 40). Without a window
// the point stays in screen coordinates.
POINT ClientPoint(HWND hWnd, LPARAM screen) {
    POINT pt{GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
    if (hWnd) {
        QPoint local = hWnd->mapFromGlobal(QPoint(pt.x, pt.y));
        pt = POINT{local.x(), local.y()};
    }
    return pt;
}

// Runs the control's handler before it returns, so by then the handler may have moved the hover or
// focus, removed the control or ended the manager. The control must not be null.
void Deliver(CControlUI* control, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0) {
    TEventUI event;
    event.Type = type;
    event.pSender = control;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    control->DoEvent(event);
}

}  // namespace

namespace {

void PaintForNative(CPaintManagerUI* manager, HDC painter, const RECT& area) {
    manager->Paint(painter, area);
}

bool MoveFocusForNative(CPaintManagerUI* manager, bool forward) {
    return manager->MoveFocus(forward);
}

// The nearest control under the point, or above it, that has a tool tip; a
// label whose text is cut short shows itself whole when nothing else is said.
bool ToolTipForNative(CPaintManagerUI* manager, POINT at, NativeToolTip& tip) {
    CControlUI* hit = manager->FindControl(at);
    CControlUI* control = hit;
    // When nothing up to the root has a tool tip, this ends with a null control; `hit` keeps the
    // original control for the label check below. A point over no control fails both branches and
    // gives false.
    while (control && control->GetToolTip().empty())
        control = control->GetParent();
    if (control) {
        tip.text = control->GetToolTip();
    } else if (const auto* label = dynamic_cast<const CLabelUI*>(hit);
               label && label->IsTextCut()) {
        control = hit;
        tip.text = label->GetText();
    } else {
        return false;
    }
    tip.area = control->GetPos();
    return true;
}

// The entries are matched by position: paint, tool tip, focus. Init hands out the address of this
// table, so it has to outlive the windows, which its static storage ensures.
const PaintManagerCalls NATIVE_CALLS{PaintForNative, ToolTipForNative, MoveFocusForNative};

// The ring: 2 px, one pixel clear of the control, so that it shows beside a
// filled button as well as beside a white one.
constexpr int RING_GAP = 1;
constexpr int RING_WIDTH = 2;

}  // namespace

CPaintManagerUI::CPaintManagerUI()
    : m_impl(std::make_unique<Impl>()), m_focusRingColor(ACCENT_COLOR) {}

CPaintManagerUI::~CPaintManagerUI() {
    // Expired before anything else, so that a DeliverNow or a button handler still on the stack
    // sees the end of the manager as soon as control returns to it.
    m_impl->alive.reset();
    if (auto* native = CNativeWindow::FromWidget(m_impl->window.data())) {
        // Another manager may have been bound to the window since; its binding must stay.
        if (native->PaintManager() == this)
            native->SetPaintManager(nullptr, nullptr);
    }
    // Queued notifications die with the context; then the tree goes.
    CControlUI* root = m_root;
    // The root and the slots are cleared before the delete, so that a control calling back from
    // its destructor finds no half-destroyed tree. m_impl is still whole at this point, which
    // keeps calls such as RemoveOptionGroup working.
    m_root = nullptr;
    m_hover = m_capture = m_focus = nullptr;
    delete root;
}

void CPaintManagerUI::Init(HWND hWnd) {
    EnsureApplication();
    m_hWnd = hWnd;
    m_impl->window = hWnd;
    if (auto* native = CNativeWindow::FromWidget(hWnd))
        native->SetPaintManager(this, &NATIVE_CALLS);
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root)
        return false;
    // Attaching the current root again is allowed: it is not deleted, only bound and laid out
    // anew.
    if (m_root && m_root != root) {
        // The slots point into the old tree and would dangle after the delete.
        m_hover = m_capture = m_focus = nullptr;
        delete m_root;
    }
    m_root = root;
    root->SetManager(this, nullptr, true);
    if (auto* native = CNativeWindow::FromWidget(m_impl->window.data())) {
        if (native->UsesDefaultSize() && m_initSize.cx > 0 && m_initSize.cy > 0)
            native->resize(m_initSize.cx, m_initSize.cy);
        if (m_minInfo.cx > 0 || m_minInfo.cy > 0)
            native->setMinimumSize(m_minInfo.cx, m_minInfo.cy);
        // Both sides must be positive here, while one is enough for the minimum. A minimum of 300
        // by 0 merely leaves the height free, but a maximum of 800 by 0 would squeeze the window
        // to no height.
        if (m_maxInfo.cx > 0 && m_maxInfo.cy > 0)
            native->setMaximumSize(m_maxInfo.cx, m_maxInfo.cy);
    }
    NeedUpdate();
    // Two trees attached before the loop runs queue two calls. The first one sends the
    // notification for the root of that moment, and the flag stops the second.
    if (!m_windowInitSent) {
        QMetaObject::invokeMethod(
            &m_impl->context, [this] { SendWindowInit(); }, Qt::QueuedConnection);
    }
    return true;
}

void CPaintManagerUI::SendWindowInit() {
    if (m_windowInitSent || !m_root)
        return;
    // Set before the handlers run, so that a handler which attaches another tree does not queue a
    // second "windowinit".
    m_windowInitSent = true;
    SendNotify(m_root, DUI_MSGTYPE_WINDOWINIT);
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    // Refusing duplicates means that one notification reaches a listener once. The list does not
    // own its entries: a listener has to be removed before it is destroyed.
    if (!notifier ||
        std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
        return false;
    m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end())
        return false;
    m_notifiers.erase(it);
    return true;
}

// Every path returns false with lRes at 0, which tells the caller that the message was not
// consumed. Without a root, messages are ignored.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    lRes = 0;
    if (!m_root)
        return false;
    switch (uMsg) {
        case WM_SIZE:
            NeedUpdate();
            // The corner mask is cut to the window's size, so a new size needs a new mask; a
            // minimized window has no useful size to cut it to.
            if (wParam != SIZE_MINIMIZED)
                ApplyRoundCorner();
            break;
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            m_mousePos = pt;
            // While the button is held, the pressed control gets the moves even outside its area,
            // and the hover stays frozen so that other controls do not react to a drag.
            if (m_capture) {
                Deliver(m_capture, UIEVENT_MOUSEMOVE, pt, wParam);
            } else {
                UpdateHover(pt);
                if (m_hover)
                    Deliver(m_hover, UIEVENT_MOUSEMOVE, pt, wParam);
            }
            break;
        }
        case WM_MOUSELEAVE:
            if (m_hover && !m_capture) {
                CControlUI* old = m_hover;
                // Cleared before the delivery, so the handler already sees that nothing is
                // hovered. The message brings no position, hence the last known one.
                m_hover = nullptr;
                Deliver(old, UIEVENT_MOUSELEAVE, m_mousePos);
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            HideFocusRing();
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            m_mousePos = pt;
            UpdateHover(pt);
            CControlUI* control = FindControl(pt);
            if (!control)
                break;
            m_capture = control;
            std::weak_ptr<int> alive = m_impl->alive;
            SetFocus(control);
            // The focus handlers may have ended the manager or removed the control. The token is
            // tested first because m_capture is a member; ReapControl empties m_capture, so a
            // match shows that the control has not been reaped.
            if (!alive.expired() && m_capture == control)
                Deliver(control, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt,
                        wParam);
            break;
        }
        case WM_LBUTTONUP: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            m_mousePos = pt;
            CControlUI* control = m_capture;
            // Released before the handler runs, so that mouse messages arriving during a loop
            // started by the click are not still sent to this control.
            m_capture = nullptr;
            if (control) {
                // A click may end the window, and this manager with it.
                std::weak_ptr<int> alive = m_impl->alive;
                Deliver(control, UIEVENT_BUTTONUP, pt, wParam);
                if (alive.expired())
                    return false;
            }
            // Catches up with the hover that was frozen during the press. Press on A, drag to B
            // and let go: A gets the button-up, then A hears the leave and B the enter.
            UpdateHover(pt);
            break;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            if (uMsg == WM_RBUTTONDOWN)
                HideFocusRing();
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            m_mousePos = pt;
            if (CControlUI* control = FindControl(pt))
                Deliver(control, uMsg == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN : UIEVENT_RBUTTONUP,
                        pt, wParam);
            break;
        }
        case WM_CONTEXTMENU: {
            CControlUI* control = nullptr;
            POINT pt = m_mousePos;
            // A value of -1 means that the menu was asked for by key. It then goes to the focused
            // control with the last mouse position; otherwise lParam holds a screen point, and the
            // control under it is the target. lParam is passed on so that the control can tell the
            // cases apart.
            if (lParam == -1) {
                control = m_focus;
            } else {
                pt = ClientPoint(m_hWnd, lParam);
                m_mousePos = pt;
                control = FindControl(pt);
            }
            if (control)
                Deliver(control, UIEVENT_CONTEXTMENU, pt, wParam, lParam);
            break;
        }
        case WM_MOUSEWHEEL: {
            // The wheel acts on the control under the pointer, not on the focused one, and its
            // position comes in screen coordinates, unlike that of the button messages.
            POINT pt = ClientPoint(m_hWnd, lParam);
            if (CControlUI* control = FindControl(pt))
                Deliver(control, UIEVENT_SCROLLWHEEL, pt, wParam, lParam);
            break;
        }
        case WM_KEYDOWN:
            if (m_focus)
                Deliver(m_focus, UIEVENT_KEYDOWN, m_mousePos, wParam, lParam);
            break;
        default:
            break;
    }
    return false;
}

// Moves a tracking slot (hover, focus) to another control: the old one
// hears that it lost it, then the new one that it got it, unless the first
// handler moved the slot again.
static void MoveSlot(CControlUI*& slot, CControlUI* now, int lostType, int gotType, POINT pt) {
    if (now == slot)
        return;
    CControlUI* old = slot;
    slot = now;
    if (old)
        Deliver(old, lostType, pt);
    // The slot was changed before either handler ran, so this test notices a nested move. If the
    // focus goes from A to B and A's handler sends it to C, C has already been told and B hears
    // nothing.
    if (now && slot == now)
        Deliver(now, gotType, pt);
}

void CPaintManagerUI::UpdateHover(POINT pt) {
    MoveSlot(m_hover, FindControl(pt), UIEVENT_MOUSELEAVE, UIEVENT_MOUSEENTER, pt);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR name) const {
    if (!m_root || !name)
        return nullptr;
    return m_root->FindControlByName(name);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_root)
        return nullptr;
    // Hit testing against old positions would find the wrong control, so a pending layout runs
    // first, even from this const method.
    const_cast<CPaintManagerUI*>(this)->UpdateLayout();
    return m_root->FindControlAt(pt);
}

void CPaintManagerUI::SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam, LPARAM lParam,
                                 bool async) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.ptMouse = m_mousePos;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
    LT_ASSERT_UI_THREAD();
    // Stamped when sent, so a queued notification keeps the time of its cause and not that of its
    // delivery.
    msg.dwTimestamp = static_cast<DWORD>(TickCount());
    if (!async) {
        DeliverNow(msg);
        return;
    }
    std::weak_ptr<void> sender;
    // An empty weak_ptr also reports expired, so without this flag a queued notification that
    // never had a sender would be dropped as if its sender had died.
    const bool hasSender = msg.pSender != nullptr;
    if (hasSender)
        sender = msg.pSender->LifeToken();
    QMetaObject::invokeMethod(
        &m_impl->context,
        [this, copy = msg, sender, hasSender]() mutable {
            if (hasSender && sender.expired())
                return;
            DeliverNow(copy);
        },
        Qt::QueuedConnection);
}

void CPaintManagerUI::DeliverNow(TNotifyUI& msg) {
    // A handler may add or remove notifiers, or end this manager.
    std::weak_ptr<int> alive = m_impl->alive;
    // The loop runs over a copy because a handler may change m_notifiers. With A, B and C
    // registered, if A removes B, the search below skips B, which may be gone, and still calls C.
    // A listener added meanwhile waits for the next notification.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* notifier : notifiers) {
        if (alive.expired())
            return;
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
            continue;
        notifier->HandleNotification(msg);
    }
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
    m_roundCorner = SIZE{cx, cy};
    ApplyRoundCorner();
}

void CPaintManagerUI::ApplyRoundCorner() {
    QWidget* window = m_impl->window.data();
    if (!window || (m_roundCorner.cx <= 0 && m_roundCorner.cy <= 0))
        return;
    // A maximized or full-screen window reaches the screen's edges, where cut corners would show
    // what lies behind.
    if (window->isMaximized() || window->isFullScreen()) {
        window->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, window->width(), window->height()), m_roundCorner.cx,
                        m_roundCorner.cy);
    window->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    // Only stored; AttachDialog applies it, whereas the minimum and maximum also take effect on
    // the bound window at once.
    m_initSize = SIZE{cx, cy};
}

void CPaintManagerUI::SetMinInfo(int cx, int cy) {
    m_minInfo = SIZE{cx, cy};
    if (QWidget* window = m_impl->window.data())
        window->setMinimumSize(cx, cy);
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
    m_maxInfo = SIZE{cx, cy};
    if (QWidget* window = m_impl->window.data(); window && cx > 0 && cy > 0)
        window->setMaximumSize(cx, cy);
}

void CPaintManagerUI::SetBackgroundColor(DWORD color) {
    m_bkColor = color;
    Invalidate();
}

const QFont& CPaintManagerUI::GetDefaultFont() const {
    return FontAt(m_defaultFont);
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    // Done before the slot moves, while m_focus still names the old control. The ring lies outside
    // the controls, so their own repaints would not erase or draw it.
    if (m_focusRing && m_focus != control) {
        if (m_focus)
            Invalidate(FocusRingArea(m_focus->GetPos()));
        if (control)
            Invalidate(FocusRingArea(control->GetPos()));
    }
    MoveSlot(m_focus, control, UIEVENT_KILLFOCUS, UIEVENT_SETFOCUS, m_mousePos);
    // A native widget's own focus event speaks for its control.
    if (control != nullptr && m_focus == control && control->FocusWidget() == nullptr)
        lt::toolkit::NotifyAccessibleFocus(control);
}

bool CPaintManagerUI::MoveFocus(bool forward) {
    if (!m_root)
        return false;
    UpdateLayout();
    std::vector<CControlUI*> stops;
    m_root->CollectTabStops(stops);
    if (stops.empty())
        return false;
    // Where the keys are now: the control whose native widget the window
    // gives them to (also before the window is active), else the slot.
    CControlUI* current = m_focus;
    if (QWidget* window = m_impl->window.data(); window && window->focusWidget()) {
        for (CControlUI* stop : stops) {
            if (stop->FocusWidget() == window->focusWidget())
                current = stop;
        }
    }
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    const auto at = std::find(stops.begin(), stops.end(), current) - stops.begin();
    // Used when the current focus is not among the stops: Tab starts at the first one, Shift+Tab
    // at the last.
    std::ptrdiff_t next = forward ? 0 : count - 1;
    // Going back adds count - 1 instead of subtracting 1, because % of a negative number is
    // negative in C++. With 4 stops, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives
    // 0.
    if (at < count)
        next = (at + (forward ? 1 : count - 1)) % count;
    CControlUI* target = stops[static_cast<size_t>(next)];
    // Set before SetFocus, which repaints the ring areas only while the ring is on.
    m_focusRing = true;
    // A control without a native widget gets its keys through the window, which therefore takes
    // Qt's focus; WM_KEYDOWN then goes to m_focus.
    if (QWidget* widget = target->FocusWidget())
        widget->setFocus(Qt::TabFocusReason);
    else if (QWidget* window = m_impl->window.data())
        window->setFocus(Qt::TabFocusReason);
    SetFocus(target);
    // Needed when the target already had the focus, as with a single stop: SetFocus then repaints
    // nothing, yet the ring has just been switched on.
    Invalidate(FocusRingArea(target->GetPos()));
    return true;
}

void CPaintManagerUI::TakeNativeFocus(CControlUI* control, bool byMouse) {
    if (byMouse)
        HideFocusRing();
    SetFocus(control);
}

void CPaintManagerUI::HideFocusRing() {
    if (!m_focusRing)
        return;
    m_focusRing = false;
    if (m_focus)
        Invalidate(FocusRingArea(m_focus->GetPos()));
}

RECT CPaintManagerUI::FocusRingArea(const RECT& control) {
    // The gap of 1 and the width of 2 reach 3 px out, so a control at 10,10,90,40 gives 7,7,93,43.
    // It must cover what PaintFocusRing draws, or traces of the ring remain when it moves.
    constexpr int out = RING_GAP + RING_WIDTH;
    return RECT{control.left - out, control.top - out, control.right + out, control.bottom + out};
}

void CPaintManagerUI::PaintFocusRing(HDC hDC) {
    if (!m_focusRing || !m_focus || !m_focus->IsVisible() || !m_focus->IsTabStop())
        return;
    const RECT& rc = m_focus->GetPos();
    if (IsRectEmpty(rc))
        return;
    // Qt centres the pen on the outline, so the outline runs 1 + 2 / 2 = 2 px outside. For a left
    // edge at 10 it lies at 8 and the stroke covers 7 to 9, leaving one pixel clear.
    constexpr qreal middle = RING_GAP + RING_WIDTH / 2.0;
    const QRectF ring = QRectF(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top)
                            .adjusted(-middle, -middle, middle, middle);
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(InkColor(m_focusRingColor));
    pen.setWidth(RING_WIDTH);
    hDC->setPen(pen);
    hDC->setBrush(Qt::NoBrush);
    hDC->drawRoundedRect(ring, 4, 4);
    hDC->restore();
}

void CPaintManagerUI::Invalidate() {
    if (QWidget* window = m_impl->window.data())
        window->update();
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
    if (QWidget* window = m_impl->window.data())
        window->update(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
}

void CPaintManagerUI::NeedUpdate() {
    // Always asked: a layout may be due already from a change whose area
    // lay off the screen, which brought no paint (Qt merges the requests).
    m_layoutDirtyAll = true;
    m_needLayout = true;
    Invalidate();
}

void CPaintManagerUI::NeedUpdate(const RECT& changed) {
    // An empty area cannot tell what to repaint, so the whole window is taken.
    if (IsRectEmpty(changed)) {
        NeedUpdate();
        return;
    }
    if (!m_needLayout) {
        m_needLayout = true;
        m_layoutDirty = changed;
        m_layoutDirtyAll = false;
        // The paint that follows runs the layout first.
        Invalidate(changed);
        return;
    }
    if (m_layoutDirtyAll) {
        Invalidate();
        return;
    }
    if (changed.left >= m_layoutDirty.left && changed.top >= m_layoutDirty.top &&
        changed.right <= m_layoutDirty.right && changed.bottom <= m_layoutDirty.bottom)
        return;  // already due for repaint
    m_layoutDirty.left = std::min(m_layoutDirty.left, changed.left);
    m_layoutDirty.top = std::min(m_layoutDirty.top, changed.top);
    m_layoutDirty.right = std::max(m_layoutDirty.right, changed.right);
    m_layoutDirty.bottom = std::max(m_layoutDirty.bottom, changed.bottom);
    Invalidate(changed);
}

void CPaintManagerUI::UpdateLayout() {
    QWidget* window = m_impl->window.data();
    if (!m_needLayout || !m_root || !window)
        return;
    // Cleared before SetPos, so that a request made by a control during the layout stays pending
    // for the next pass, and a nested call does not start the layout again.
    m_needLayout = false;
    // The areas were marked for repaint as they were reported; a layout
    // moves nothing outside the container whose content changed.
    m_layoutDirtyAll = false;
    m_root->SetPos(RECT{0, 0, window->width(), window->height()});
}

void CPaintManagerUI::Paint(HDC hDC, const RECT& rcPaint) {
    // Positions must be final before anything is drawn. The ring comes last because it lies
    // outside its control and would be painted over by neighbours.
    UpdateLayout();
    if (m_bkColor)
        CRenderEngine::DrawColor(hDC, rcPaint, m_bkColor);
    if (m_root)
        m_root->DoPaint(hDC, rcPaint);
    PaintFocusRing(hDC);
}

// Empties the slots without sending leave or focus-lost events to the departing control. The slots
// are plain pointers, so a control that left the tree without this call would still be sent
// events.
void CPaintManagerUI::ReapControl(CControlUI* control) {
    if (m_hover == control)
        m_hover = nullptr;
    if (m_capture == control)
        m_capture = nullptr;
    if (m_focus == control)
        m_focus = nullptr;
}

void CPaintManagerUI::AddOptionGroup(LPCTSTR group, CControlUI* option) {
    // Creates the group on first use. The name becomes a std::string key and must not be null.
    auto& members = m_impl->optionGroups[group];
    if (std::find(members.begin(), members.end(), option) == members.end())
        members.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR group, CControlUI* option) {
    auto it = m_impl->optionGroups.find(group);
    if (it == m_impl->optionGroups.end())
        return;
    auto& members = it->second;
    members.erase(std::remove(members.begin(), members.end(), option), members.end());
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(LPCTSTR group) const {
    auto it = m_impl->optionGroups.find(group);
    // A copy, so the caller can go through it while options join or leave the group.
    return it == m_impl->optionGroups.end() ? std::vector<CControlUI*>() : it->second;
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    g_instance = instance;
    EnsureApplication();
}

HINSTANCE CPaintManagerUI::GetInstance() {
    return g_instance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
    return CDuiString(lt::ModuleDirectory() + "/");
}

void CPaintManagerUI::SetResourcePath(LPCTSTR path) {
    SetResourceFolder(path ? path : "");
    // Images are cached by file name, so those of the old folder would otherwise still be served
    // under the same names.
    CRenderEngine::ClearImageCache();
}

CDuiString CPaintManagerUI::GetResourcePath() {
    return CDuiString(ResourceFolder());
}

void CPaintManagerUI::SetResourceZip(LPCTSTR zipName, bool) {
    SetResourceArchive(zipName ? zipName : "");
    CRenderEngine::ClearImageCache();
}

CDuiString CPaintManagerUI::GetResourceZip() {
    return CDuiString(ResourceArchive());
}

int CPaintManagerUI::MessageLoop() {
    // SetInstance, Init and MessageLoop each ask for the application object, so it does not matter
    // which of them a program calls first.
    EnsureApplication();
    return RunQuitAwareLoop();
}

void PostQuitMessage(int exitCode) {
    RequestQuit(exitCode);
}
