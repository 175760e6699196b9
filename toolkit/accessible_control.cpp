/*
 * Presents drawn toolkit controls to Qt's accessibility framework, answering queries for place,
 * name, role and state and carrying out the actions a reader asks for. Apart from the kind, which
 * is fixed at construction, answers are read from the live control, and child lists are rebuilt
 * for each query. Children may be native widgets or drawn controls, so InterfaceOf and IndexOfNode
 * handle both. Actions pass through doAction, which checks them against actionNames and queues
 * Press, Toggle or TakeFocus on the event loop.
 */
#include "toolkit/accessible_control.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "toolkit/accessible.h"
#include "toolkit/button.h"
#include "toolkit/control.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

namespace lt::toolkit {
namespace {

// Null both when the control has no manager and when its manager has no paint window, so a
// non-null result also proves that GetManager() is non-null.
QWidget* WindowOf(const CControlUI* control) {
    CPaintManagerUI* manager = control->GetManager();
    return manager != nullptr ? manager->GetPaintWindow() : nullptr;
}

// Kinds that parent() accepts as an accessible parent; ancestors of other kinds are passed over.
bool GroupsChildren(AccessibleKind kind) {
    switch (kind) {
        case AccessibleKind::TabList:
        case AccessibleKind::Table:
        case AccessibleKind::Menu:
        case AccessibleKind::Header:
        case AccessibleKind::HeaderItem:
        case AccessibleKind::Row:
            return true;
        default:
            return false;
    }
}

bool IsPressable(AccessibleKind kind) {
    return kind == AccessibleKind::Button || kind == AccessibleKind::Radio ||
           kind == AccessibleKind::Tab || kind == AccessibleKind::MenuItem;
}

// Runs `work` on the control from the event loop, unless the control is
// gone by then.
void Later(CControlUI* control, void (*work)(CControlUI*)) {
    // The weak token does not keep the control alive. It only lets the queued call see that the
    // control was destroyed, in which case the raw pointer is never touched.
    std::weak_ptr<void> alive = control->LifeToken();
    QTimer::singleShot(0, QCoreApplication::instance(), [alive, control, work] {
        if (!alive.expired())
            work(control);
    });
}

void Press(CControlUI* control) {
    if (KindOf(control) == AccessibleKind::MenuItem) {
        // What a left press on the row does.
        TEventUI event;
        event.Type = UIEVENT_BUTTONDOWN;
        event.pSender = control;
        control->DoEvent(event);
        return;
    }
    // A control that is no button is left alone, as the cast gives null.
    if (auto* button = dynamic_cast<CButtonUI*>(control))
        (void)button->Activate();
}

// A cell is not a button itself, so the tick box inside it is activated; a cell without one is
// left unchanged.
void Toggle(CControlUI* control) {
    CButtonUI* box = KindOf(control) == AccessibleKind::Cell ? CellTickBox(control)
                                                              : dynamic_cast<CCheckBoxUI*>(control);
    if (box != nullptr)
        (void)box->Activate();
}

void TakeFocus(CControlUI* control) {
    CPaintManagerUI* manager = control->GetManager();
    if (manager == nullptr)
        return;
    // The window is activated as well because state() reports a control as focused only while its
    // window is the active one.
    if (QWidget* window = manager->GetPaintWindow())
        window->activateWindow();
    if (QWidget* native = control->FocusWidget())
        native->setFocus(Qt::OtherFocusReason);
    manager->SetFocus(control);
}

}  // namespace

// A node with a widget is answered by Qt's own interface for it; otherwise the node stands for a
// drawn control.
QAccessibleInterface* InterfaceOf(const AccessibleNode& node) {
    if (node.widget != nullptr)
        return QAccessible::queryAccessibleInterface(node.widget);
    return AccessibleOf(node.control);
}

int IndexOfNode(const std::vector<AccessibleNode>& nodes, const QAccessibleInterface* child) {
    if (child == nullptr)
        return -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const AccessibleNode& node = nodes[i];
        // A null object() marks a drawn control's interface, and it must be tested before the
        // cast, since a native widget's interface is not a CAccessibleControl. Controls are
        // compared rather than interface pointers.
        const bool same = node.widget != nullptr
                              ? child->object() == node.widget
                              : child->object() == nullptr &&
                                    static_cast<const CAccessibleControl*>(child)->Control() ==
                                        node.control;
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

CAccessibleControl::CAccessibleControl(CControlUI* control)
    : m_control(control), m_kind(KindOf(control)) {}

bool CAccessibleControl::isValid() const {
    return m_control != nullptr && WindowOf(m_control) != nullptr;
}

// A drawn control has no QObject to offer; IndexOfNode relies on this null to tell it from a
// native widget.
QObject* CAccessibleControl::object() const {
    return nullptr;
}

QWindow* CAccessibleControl::window() const {
    QWidget* native = WindowOf(m_control);
    return native != nullptr ? native->windowHandle() : nullptr;
}

// Climbs to the nearest ancestor that groups children, skipping plain layout containers: a cell
// inside a layout inside a row reports the row. With no such ancestor, the native window is the
// parent.
QAccessibleInterface* CAccessibleControl::parent() const {
    for (CControlUI* above = m_control->GetParent(); above != nullptr; above = above->GetParent()) {
        if (GroupsChildren(KindOf(above)))
            return AccessibleOf(above);
    }
    QWidget* native = WindowOf(m_control);
    return native != nullptr ? QAccessible::queryAccessibleInterface(native) : nullptr;
}

QAccessibleInterface* CAccessibleControl::child(int index) const {
    const std::vector<AccessibleNode> nodes = ControlChildren(m_control);
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return nullptr;
    return InterfaceOf(nodes[static_cast<size_t>(index)]);
}

int CAccessibleControl::childCount() const {
    return static_cast<int>(ControlChildren(m_control).size());
}

int CAccessibleControl::indexOfChild(const QAccessibleInterface* child) const {
    return IndexOfNode(ControlChildren(m_control), child);
}

// Takes screen coordinates, like rect(), and looks at direct children only; where two overlap, the
// first in child order wins.
QAccessibleInterface* CAccessibleControl::childAt(int x, int y) const {
    for (const AccessibleNode& node : ControlChildren(m_control)) {
        QAccessibleInterface* child = InterfaceOf(node);
        if (child != nullptr && child->rect().contains(x, y))
            return child;
    }
    return nullptr;
}

QAccessibleInterface* CAccessibleControl::focusChild() const {
    return nullptr;
}

QString CAccessibleControl::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return AccessibleNameOf(m_control);
        case QAccessible::Description:
            return AccessibleDescriptionOf(m_control);
        default:
            return {};
    }
}

void CAccessibleControl::setText(QAccessible::Text, const QString&) {}

QRect CAccessibleControl::rect() const {
    QWidget* native = WindowOf(m_control);
    if (native == nullptr)
        return {};
    // The position is relative to the paint window. With the window's origin at (300, 200) on
    // screen, a control at left 10, top 20, right 110, bottom 50 gives a 100 by 30 rectangle at
    // (310, 220).
    const RECT& pos = m_control->GetPos();
    return QRect(native->mapToGlobal(QPoint(pos.left, pos.top)),
                 QSize(pos.right - pos.left, pos.bottom - pos.top));
}

QAccessible::Role CAccessibleControl::role() const {
    return RoleOf(m_kind);
}

QAccessible::State CAccessibleControl::state() const {
    QAccessible::State state;
    QWidget* native = WindowOf(m_control);
    // Returning here keeps the rest free of null checks: below this point both the window and the
    // manager exist.
    if (native == nullptr) {
        state.invisible = true;
        return state;
    }
    if (!m_control->IsVisible() || !native->isVisible()) {
        state.invisible = true;
        state.offscreen = true;
    }
    if (!m_control->IsEnabled())
        state.disabled = true;
    if (m_control->IsTabStop()) {
        state.focusable = true;
        state.focused = m_control->GetManager()->GetFocus() == m_control &&
                        native->isActiveWindow();
    }
    // The static casts below depend on m_kind matching the control's real class, so a new kind
    // added to a case must have the class cast to there.
    switch (m_kind) {
        case AccessibleKind::Button:
            state.pressed = static_cast<CButtonUI*>(m_control)->IsPushed();
            break;
        case AccessibleKind::CheckBox:
        case AccessibleKind::Radio:
            state.checkable = true;
            state.checked = static_cast<COptionUI*>(m_control)->IsSelected();
            break;
        case AccessibleKind::Tab:
            state.selectable = true;
            state.selected = static_cast<COptionUI*>(m_control)->IsSelected();
            break;
        case AccessibleKind::Row:
        case AccessibleKind::MenuItem:
            state.selectable = true;
            state.selected = static_cast<CListContainerElementUI*>(m_control)->IsSelected();
            break;
        case AccessibleKind::Cell:
            if (CCheckBoxUI* tick = CellTickBox(m_control)) {
                state.checkable = true;
                state.checked = tick->GetCheck();
                // Assigned, not merely set, so the tick box's own enabled state replaces the one
                // taken from the cell above.
                state.disabled = !tick->IsEnabled();
            }
            break;
        default:
            break;
    }
    return state;
}

void* CAccessibleControl::interface_cast(QAccessible::InterfaceType type) {
    // The result travels as void*, so it must first be converted to the action base; a plain
    // `this` could point at a different base subobject.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

// Worked out afresh on each call, so the list follows changes in tab stop or tick box. A check box
// that is a tab stop offers toggle and set focus, but not press.
QStringList CAccessibleControl::actionNames() const {
    QStringList names;
    if (IsPressable(m_kind))
        names << pressAction();
    if (m_kind == AccessibleKind::CheckBox ||
        (m_kind == AccessibleKind::Cell && CellTickBox(m_control) != nullptr))
        names << toggleAction();
    if (m_control->IsTabStop())
        names << setFocusAction();
    return names;
}

void CAccessibleControl::doAction(const QString& actionName) {
    // Only actions offered at this moment are run, which keeps a press away from kinds that are
    // not pressable; other names are ignored.
    if (!actionNames().contains(actionName))
        return;
    // Queued rather than run here, so the reader's call returns before any handler runs, and a
    // handler that destroys the control does not do so beneath this method.
    if (actionName == pressAction())
        Later(m_control, Press);
    else if (actionName == toggleAction())
        Later(m_control, Toggle);
    else if (actionName == setFocusAction())
        Later(m_control, TakeFocus);
}

QStringList CAccessibleControl::keyBindingsForAction(const QString&) const {
    return {};
}

}  // namespace lt::toolkit
