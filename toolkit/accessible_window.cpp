// The native window's interface, the registry of the controls' interfaces
// and the events the controls report.

#include <QAccessibleWidget>
#include <algorithm>
#include <unordered_map>

#include "toolkit/accessible.h"
#include "toolkit/accessible_control.h"
#include "toolkit/control.h"
#include "toolkit/internal/native_window.h"
#include "toolkit/paint_manager.h"

namespace lt::toolkit {
namespace {

std::unordered_map<const CControlUI*, QAccessible::Id>& Registry() {
    static std::unordered_map<const CControlUI*, QAccessible::Id> registry;
    return registry;
}

CAccessibleControl* Registered(const CControlUI* control) {
    auto& registry = Registry();
    const auto found = registry.find(control);
    if (found == registry.end())
        return nullptr;
    return static_cast<CAccessibleControl*>(QAccessible::accessibleInterface(found->second));
}

QAccessible::Role WindowRole(const CNativeWindow* window) {
    if (window->ExStyle() & WS_EX_TOOLWINDOW)
        return QAccessible::Window;
    return window->parentWidget() != nullptr ? QAccessible::Dialog : QAccessible::Window;
}

// A window of the toolkit: its children are the objects among its drawn
// controls, in layout order, with the native widgets of its edits, combo
// boxes and scroll bars in their places, then any other native child.
class CAccessibleWindow : public QAccessibleWidget {
public:
    explicit CAccessibleWindow(CNativeWindow* window)
        : QAccessibleWidget(window, WindowRole(window)) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString title = widget()->windowTitle();
        if (!title.isEmpty())
            return title;
        CControlUI* root = Root();
        return root != nullptr ? FirstTextOf(root) : QString();
    }

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<AccessibleNode> nodes = Children();
        if (index < 0 || index >= static_cast<int>(nodes.size()))
            return nullptr;
        return InterfaceOf(nodes[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return IndexOfNode(Children(), child);
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        for (const AccessibleNode& node : Children()) {
            QAccessibleInterface* child = InterfaceOf(node);
            if (child != nullptr && !child->state().invisible && child->rect().contains(x, y))
                return child;
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        CPaintManagerUI* manager = Manager();
        CControlUI* focus = manager != nullptr ? manager->GetFocus() : nullptr;
        if (focus != nullptr && focus->FocusWidget() == nullptr) {
            if (QAccessibleInterface* drawn = AccessibleOf(focus))
                return drawn;
        }
        return QAccessibleWidget::focusChild();
    }

private:
    CPaintManagerUI* Manager() const {
        return static_cast<CNativeWindow*>(widget())->PaintManager();
    }
    CControlUI* Root() const {
        CPaintManagerUI* manager = Manager();
        return manager != nullptr ? manager->GetRoot() : nullptr;
    }
    std::vector<AccessibleNode> Children() const {
        CControlUI* root = Root();
        std::vector<AccessibleNode> nodes =
            root != nullptr ? WindowChildren(root) : std::vector<AccessibleNode>{};
        for (QObject* object : widget()->children()) {
            auto* native = qobject_cast<QWidget*>(object);
            if (native == nullptr || native->isWindow())
                continue;
            const bool placed = std::any_of(nodes.begin(), nodes.end(), [native](const auto& n) {
                return n.widget == native;
            });
            if (!placed)
                nodes.push_back({nullptr, native});
        }
        return nodes;
    }
};

// A native widget in a role, named by a function of the widget.
class CNamedWidget : public QAccessibleWidget {
public:
    CNamedWidget(QWidget* widget, QAccessible::Role role, QString (*name)(const QWidget*))
        : QAccessibleWidget(widget, role), m_name(name) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? m_name(widget()) : QAccessibleWidget::text(t);
    }

private:
    QString (*m_name)(const QWidget*);
};

QString TitleOf(const QWidget* widget) {
    return widget->window()->windowTitle();
}

QString ButtonsName(const QWidget*) {
    return QStringLiteral("Buttons");
}

// The message box (message_box.cpp) is a dialog of plain widgets; to a
// reader it is an alert named by its caption, with its title bar and its
// row of buttons named too.
QAccessibleInterface* MessageBoxPart(const QString& className, QWidget* widget) {
    const QLatin1String box("messagebox");
    if (widget->objectName() == box && widget->isWindow())
        return new CNamedWidget(widget, QAccessible::AlertMessage, TitleOf);
    if (widget->window()->objectName() != box || widget->isWindow())
        return nullptr;
    if (widget->objectName() == QLatin1String("titlebar"))
        return new CNamedWidget(widget, QAccessible::TitleBar, TitleOf);
    if (className == QLatin1String("QDialogButtonBox"))
        return new CNamedWidget(widget, QAccessible::Grouping, ButtonsName);
    return nullptr;
}

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (CNativeWindow* window = CNativeWindow::FromWidget(widget))
        return new CAccessibleWindow(window);
    return MessageBoxPart(className, widget);
}

// Events matter once a reader is on the bus, or has asked for an object
// (without a platform bridge, as on the offscreen platform, only the
// latter tells).
bool Listening(const CControlUI* control) {
    return control != nullptr && control->GetManager() != nullptr &&
           (QAccessible::isActive() || !Registry().empty());
}

void Send(QAccessibleInterface* iface, QAccessible::Event type) {
    if (iface == nullptr)
        return;
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

void SendChecked(QAccessibleInterface* iface) {
    if (iface == nullptr)
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(iface, changed);
    QAccessible::updateAccessibility(&event);
}

// The cell a label or tick box sits in, when a reader has seen it.
CAccessibleControl* RegisteredCellOf(const CControlUI* control) {
    CControlUI* parent = control->GetParent();
    return parent != nullptr && KindOf(parent) == AccessibleKind::Cell ? Registered(parent)
                                                                       : nullptr;
}

}  // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* AccessibleOf(CControlUI* control) {
    if (control == nullptr || KindOf(control) == AccessibleKind::None)
        return nullptr;
    if (CAccessibleControl* known = Registered(control))
        return known;
    auto* made = new CAccessibleControl(control);
    Registry()[control] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void ForgetAccessibleControl(CControlUI* control) {
    auto& registry = Registry();
    const auto found = registry.find(control);
    if (found == registry.end())
        return;
    const QAccessible::Id id = found->second;
    registry.erase(found);
    QAccessible::deleteAccessibleInterface(id);
}

void NotifyAccessibleText(CControlUI* control) {
    if (!Listening(control))
        return;
    if (CAccessibleControl* known = Registered(control))
        Send(known, QAccessible::NameChanged);
    else if (KindOf(control) == AccessibleKind::Label)
        Send(AccessibleOf(control), QAccessible::ObjectCreated);
    if (CAccessibleControl* cell = RegisteredCellOf(control))
        Send(cell, QAccessible::NameChanged);
}

void NotifyAccessibleCheck(CControlUI* control) {
    if (!Listening(control))
        return;
    SendChecked(Registered(control));
    SendChecked(RegisteredCellOf(control));
}

void NotifyAccessibleFocus(CControlUI* control) {
    if (!Listening(control))
        return;
    Send(AccessibleOf(control), QAccessible::Focus);
}

void NotifyAccessibleChildAdded(CControlUI* child) {
    if (!Listening(child))
        return;
    const AccessibleKind kind = KindOf(child);
    if (kind == AccessibleKind::Row || kind == AccessibleKind::MenuItem) {
        // Only a list a reader has seen tells of its new rows.
        CControlUI* body = child->GetParent();
        if (body != nullptr && Registered(body->GetParent()) != nullptr)
            Send(AccessibleOf(child), QAccessible::ObjectCreated);
        return;
    }
    if (CAccessibleControl* cell = RegisteredCellOf(child))
        Send(cell, QAccessible::NameChanged);
}

void NotifyAccessibleChildRemoving(CControlUI* child) {
    if (!Listening(child))
        return;
    Send(Registered(child), QAccessible::ObjectDestroyed);
}

}  // namespace lt::toolkit
