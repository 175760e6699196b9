#include "toolkit/accessible_tree.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

namespace lt::toolkit {
namespace {

QString Utf8(const CDuiString& text) {
    return QString::fromUtf8(text.c_str());
}

bool IsMenuList(const CListUI* list) {
    const CListHeaderUI* header = list->GetHeader();
    if (header != nullptr && header->IsOwnVisible() && header->GetCount() > 0)
        return false;
    if (list->GetCount() == 0)
        return false;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (dynamic_cast<CListLabelElementUI*>(list->GetItemAt(i)) == nullptr)
            return false;
    }
    return true;
}

// Options switch pages when their row sits above a tab layout in the same
// container, as the main window's "Search LAN" and "Add Manually" do.
bool IsTabList(const CContainerUI* container) {
    bool hasOption = false;
    for (int i = 0; i < container->GetCount(); ++i) {
        const auto* option = dynamic_cast<const COptionUI*>(container->GetItemAt(i));
        if (option != nullptr && dynamic_cast<const CCheckBoxUI*>(option) == nullptr &&
            !option->GetGroup().empty())
            hasOption = true;
    }
    const auto* outer = dynamic_cast<const CContainerUI*>(container->GetParent());
    if (!hasOption || outer == nullptr)
        return false;
    bool after = false;
    for (int i = 0; i < outer->GetCount(); ++i) {
        const CControlUI* sibling = outer->GetItemAt(i);
        if (sibling == container)
            after = true;
        else if (after && dynamic_cast<const CTabLayoutUI*>(sibling) != nullptr)
            return true;
    }
    return false;
}

const CListUI* OwnerListOfRow(const CControlUI* control) {
    const auto* row = dynamic_cast<const CListContainerElementUI*>(control);
    return row != nullptr ? row->GetOwner() : nullptr;
}

void Collect(CControlUI* control, std::vector<AccessibleNode>& out) {
    if (control == nullptr)
        return;
    const AccessibleKind kind = KindOf(control);
    if (kind == AccessibleKind::NativeEdit) {
        if (QWidget* edit = static_cast<CEditUI*>(control)->NativeEdit())
            out.push_back({control, edit});
        return;
    }
    if (kind == AccessibleKind::NativeCombo) {
        if (QWidget* combo = static_cast<CComboUI*>(control)->NativeCombo())
            out.push_back({control, combo});
        return;
    }
    if (kind != AccessibleKind::None) {
        out.push_back({control, nullptr});
        if (kind == AccessibleKind::Table || kind == AccessibleKind::Menu) {
            if (QScrollBar* bar = static_cast<CListUI*>(control)->GetList()->ScrollBar())
                out.push_back({control, bar});
        }
        return;
    }
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->GetCount(); ++i)
            Collect(container->GetItemAt(i), out);
    }
}

void CollectItems(CContainerUI* container, std::vector<AccessibleNode>& out) {
    for (int i = 0; i < container->GetCount(); ++i)
        Collect(container->GetItemAt(i), out);
}

QString LabelOf(const CControlUI* control) {
    if (control == nullptr)
        return {};
    if (!control->GetAccessibleName().empty())
        return Utf8(control->GetAccessibleName());
    return Utf8(control->GetText());
}

// A native field gets the name of the label before it, and the control's
// tooltip as its description; set only when they differ, since each change
// is an event to the readers.
void NameNativeField(const AccessibleNode& node, const QString& labelBefore) {
    QString name = Utf8(node.control->GetAccessibleName());
    if (name.isEmpty())
        name = labelBefore;
    if (name.isEmpty())
        name = Utf8(node.control->GetToolTip());
    if (node.widget->accessibleName() != name)
        node.widget->setAccessibleName(name);
    // The combo box's list of choices is an object of its own.
    if (auto* combo = qobject_cast<QComboBox*>(node.widget);
        combo != nullptr && combo->view() != nullptr && combo->view()->accessibleName() != name)
        combo->view()->setAccessibleName(name);
    const QString description = Utf8(node.control->GetToolTip());
    if (description != name && node.widget->accessibleDescription() != description)
        node.widget->setAccessibleDescription(description);
}

void NameScrollBar(const AccessibleNode& node) {
    const QString name = AccessibleNameOf(node.control) + QStringLiteral(" scroll bar");
    if (node.widget->accessibleName() != name)
        node.widget->setAccessibleName(name);
}

}  // namespace

AccessibleKind KindOf(const CControlUI* control) {
    if (control == nullptr)
        return AccessibleKind::None;
    if (const auto* list = dynamic_cast<const CListUI*>(control))
        return IsMenuList(list) ? AccessibleKind::Menu : AccessibleKind::Table;
    if (dynamic_cast<const CComboUI*>(control) != nullptr)
        return AccessibleKind::NativeCombo;
    if (dynamic_cast<const CEditUI*>(control) != nullptr)
        return AccessibleKind::NativeEdit;
    if (dynamic_cast<const CCheckBoxUI*>(control) != nullptr)
        return AccessibleKind::CheckBox;
    if (dynamic_cast<const COptionUI*>(control) != nullptr) {
        const auto* parent = dynamic_cast<const CContainerUI*>(control->GetParent());
        return parent != nullptr && IsTabList(parent) ? AccessibleKind::Tab : AccessibleKind::Radio;
    }
    if (dynamic_cast<const CButtonUI*>(control) != nullptr)
        return AccessibleKind::Button;
    if (dynamic_cast<const CLabelUI*>(control) != nullptr)
        return control->GetText().empty() && control->GetAccessibleName().empty()
                   ? AccessibleKind::None
                   : AccessibleKind::Label;
    if (dynamic_cast<const CListHeaderUI*>(control) != nullptr)
        return AccessibleKind::Header;
    if (dynamic_cast<const CListHeaderItemUI*>(control) != nullptr)
        return AccessibleKind::HeaderItem;
    if (const CListUI* owner = OwnerListOfRow(control))
        return IsMenuList(owner) ? AccessibleKind::MenuItem : AccessibleKind::Row;
    if (OwnerListOfRow(control->GetParent()) != nullptr)
        return AccessibleKind::Cell;
    if (const auto* container = dynamic_cast<const CContainerUI*>(control))
        return IsTabList(container) ? AccessibleKind::TabList : AccessibleKind::None;
    return AccessibleKind::None;
}

QAccessible::Role RoleOf(AccessibleKind kind) {
    switch (kind) {
        case AccessibleKind::Button:
            return QAccessible::PushButton;
        case AccessibleKind::Radio:
            return QAccessible::RadioButton;
        case AccessibleKind::CheckBox:
            return QAccessible::CheckBox;
        case AccessibleKind::TabList:
            return QAccessible::PageTabList;
        case AccessibleKind::Tab:
            return QAccessible::PageTab;
        case AccessibleKind::Label:
            return QAccessible::StaticText;
        case AccessibleKind::Table:
            return QAccessible::Table;
        case AccessibleKind::Header:
            return QAccessible::Row;
        case AccessibleKind::HeaderItem:
            return QAccessible::ColumnHeader;
        case AccessibleKind::Row:
            return QAccessible::Row;
        case AccessibleKind::Cell:
            return QAccessible::Cell;
        case AccessibleKind::Menu:
            return QAccessible::PopupMenu;
        case AccessibleKind::MenuItem:
            return QAccessible::MenuItem;
        case AccessibleKind::NativeEdit:
            return QAccessible::EditableText;
        case AccessibleKind::NativeCombo:
            return QAccessible::ComboBox;
        case AccessibleKind::None:
            break;
    }
    return QAccessible::NoRole;
}

std::vector<AccessibleNode> WindowChildren(CControlUI* root) {
    std::vector<AccessibleNode> nodes;
    Collect(root, nodes);
    QString labelBefore;
    for (const AccessibleNode& node : nodes) {
        const AccessibleKind kind = KindOf(node.control);
        if (kind == AccessibleKind::Label)
            labelBefore = LabelOf(node.control);
        else if (node.widget != nullptr && qobject_cast<QScrollBar*>(node.widget) != nullptr)
            NameScrollBar(node);
        else if (node.widget != nullptr)
            NameNativeField(node, labelBefore);
    }
    return nodes;
}

std::vector<AccessibleNode> ControlChildren(CControlUI* control) {
    std::vector<AccessibleNode> nodes;
    switch (KindOf(control)) {
        case AccessibleKind::TabList:
            CollectItems(static_cast<CContainerUI*>(control), nodes);
            break;
        case AccessibleKind::Table:
        case AccessibleKind::Menu: {
            auto* list = static_cast<CListUI*>(control);
            CListHeaderUI* header = list->GetHeader();
            if (header != nullptr && header->IsOwnVisible() && header->GetCount() > 0)
                nodes.push_back({header, nullptr});
            for (int i = 0; i < list->GetCount(); ++i)
                nodes.push_back({list->GetItemAt(i), nullptr});
            break;
        }
        case AccessibleKind::Header:
        case AccessibleKind::Row: {
            auto* container = static_cast<CContainerUI*>(control);
            for (int i = 0; i < container->GetCount(); ++i)
                nodes.push_back({container->GetItemAt(i), nullptr});
            break;
        }
        case AccessibleKind::HeaderItem:
            CollectItems(static_cast<CContainerUI*>(control), nodes);
            break;
        default:
            break;
    }
    return nodes;
}

CCheckBoxUI* CellTickBox(CControlUI* cell) {
    auto* container = dynamic_cast<CContainerUI*>(cell);
    if (container == nullptr)
        return nullptr;
    for (int i = 0; i < container->GetCount(); ++i) {
        if (auto* tick = dynamic_cast<CCheckBoxUI*>(container->GetItemAt(i)))
            return tick;
    }
    return nullptr;
}

namespace {

// The texts a cell shows, joined; a cell holds at most a few labels.
QString CellText(CControlUI* cell) {
    auto* container = dynamic_cast<CContainerUI*>(cell);
    if (container == nullptr)
        return Utf8(cell->GetText());
    QString text;
    for (int i = 0; i < container->GetCount(); ++i) {
        const QString part = LabelOf(container->GetItemAt(i));
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += part;
    }
    return text;
}

int ColumnOf(CControlUI* cell) {
    auto* row = dynamic_cast<CContainerUI*>(cell->GetParent());
    return row != nullptr ? row->GetItemIndex(cell) : -1;
}

QString ColumnTitle(CControlUI* cell) {
    const CListUI* list = OwnerListOfRow(cell->GetParent());
    const CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
    const int column = ColumnOf(cell);
    if (header == nullptr || column < 0 || column >= header->GetCount())
        return {};
    return Utf8(header->GetItemAt(column)->GetText());
}

}  // namespace

QString AccessibleNameOf(CControlUI* control) {
    if (control == nullptr)
        return {};
    if (!control->GetAccessibleName().empty())
        return Utf8(control->GetAccessibleName());
    switch (KindOf(control)) {
        case AccessibleKind::Cell: {
            if (CellTickBox(control) != nullptr)
                return QStringLiteral("Tick");
            const QString text = CellText(control);
            if (!text.isEmpty())
                return text;
            // A reader says which column is blank rather than nothing.
            QString column = ColumnTitle(control);
            if (column.isEmpty())
                column = QStringLiteral("Column %1").arg(ColumnOf(control) + 1);
            return column + QStringLiteral(" (empty)");
        }
        case AccessibleKind::Row:
        case AccessibleKind::Header: {
            QString text;
            for (const AccessibleNode& cell : ControlChildren(control)) {
                const QString part = AccessibleNameOf(cell.control);
                if (part.isEmpty() || CellTickBox(cell.control) != nullptr)
                    continue;
                if (!text.isEmpty())
                    text += QStringLiteral(", ");
                text += part;
            }
            if (text.isEmpty() && KindOf(control) == AccessibleKind::Row)
                text = QStringLiteral("Row %1")
                           .arg(static_cast<CListContainerElementUI*>(control)->GetIndex() + 1);
            return text.isEmpty() ? QStringLiteral("Header") : text;
        }
        case AccessibleKind::HeaderItem: {
            if (!control->GetText().empty())
                return Utf8(control->GetText());
            for (const AccessibleNode& child : ControlChildren(control)) {
                const QString name = AccessibleNameOf(child.control);
                if (!name.isEmpty())
                    return name;
            }
            auto* header = dynamic_cast<CContainerUI*>(control->GetParent());
            const int column = header != nullptr ? header->GetItemIndex(control) : 0;
            return QStringLiteral("Column %1").arg(column + 1);
        }
        default:
            break;
    }
    if (!control->GetText().empty())
        return Utf8(control->GetText());
    return Utf8(control->GetToolTip());
}

QString AccessibleDescriptionOf(CControlUI* control) {
    const QString tip = Utf8(control->GetToolTip());
    return tip == AccessibleNameOf(control) ? QString() : tip;
}

QString FirstTextOf(CControlUI* root) {
    const std::vector<AccessibleNode> nodes = WindowChildren(root);
    for (const AccessibleNode& node : nodes) {
        if (KindOf(node.control) == AccessibleKind::Label)
            return LabelOf(node.control);
    }
    // A menu's window is named by its menu.
    for (const AccessibleNode& node : nodes) {
        if (KindOf(node.control) == AccessibleKind::Menu)
            return AccessibleNameOf(node.control);
    }
    return {};
}

}  // namespace lt::toolkit
