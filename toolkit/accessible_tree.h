#pragma once

#include <QAccessible>
#include <QString>
#include <vector>

class CCheckBoxUI;
class CControlUI;
class QWidget;

// How the drawn controls of a window appear to assistive technology: which
// controls are objects of their own, in what role, and under which name.
// Layout containers, spacers and empty labels show nothing a reader could
// use, so their contents are lifted to the nearest object above them.
namespace lt::toolkit {

enum class AccessibleKind {
    None,         // not an object of its own (its contents may be)
    Button,
    Radio,
    CheckBox,
    TabList,      // the row of options that switches a tab layout's pages
    Tab,
    Label,
    Table,
    Header,
    HeaderItem,
    Row,
    Cell,
    Menu,         // a list without a header whose rows are plain texts
    MenuItem,
    NativeEdit,   // shown by the edit's own native widget
    NativeCombo,  // shown by the combo box's own native widget
};

// One child of an accessible object: a drawn control or a native widget.
struct AccessibleNode {
    CControlUI* control = nullptr;
    QWidget* widget = nullptr;
    bool operator==(const AccessibleNode&) const = default;
};

AccessibleKind KindOf(const CControlUI* control);
QAccessible::Role RoleOf(AccessibleKind kind);

// The children of a window's root, in layout (and Tab) order.
std::vector<AccessibleNode> WindowChildren(CControlUI* root);
// The children of a control that is an object of its own.
std::vector<AccessibleNode> ControlChildren(CControlUI* control);

// The name: the layout's accessiblename, else the text, else for an edit or
// combo box the label laid out before it, else the tooltip.
QString AccessibleNameOf(CControlUI* control);
// The tooltip, unless it already serves as the name.
QString AccessibleDescriptionOf(CControlUI* control);
// The tick box of a list cell, or null.
CCheckBoxUI* CellTickBox(CControlUI* cell);
// The window title a dialog without one shows in its own title bar: the
// first text of its layout (a menu's window: the menu's name).
QString FirstTextOf(CControlUI* root);

}  // namespace lt::toolkit
