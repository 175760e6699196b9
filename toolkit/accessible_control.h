#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>

#include "toolkit/accessible_tree.h"

class CControlUI;

namespace lt::toolkit {

// The interface of one drawn control. It holds the control by pointer and
// is freed when the control is destroyed (toolkit/accessible.h); it has no
// QObject of its own. Actions run from the event loop, as clicks do, so
// that a dialog they open never blocks the reader that asked.
class CAccessibleControl : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CAccessibleControl(CControlUI* control);

    CControlUI* Control() const { return m_control; }

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    CControlUI* m_control;
    AccessibleKind m_kind;
};

// An interface for a child node: a drawn control's own, or the one Qt gives
// a native widget.
QAccessibleInterface* InterfaceOf(const AccessibleNode& node);
// The index of `child` among `nodes`, or -1.
int IndexOfNode(const std::vector<AccessibleNode>& nodes, const QAccessibleInterface* child);

}  // namespace lt::toolkit
