#pragma once

// Assistive technology (screen readers, UI automation through AT-SPI) sees
// the drawn controls of the toolkit's windows as objects of Qt's
// accessibility framework: children of the native window's interface, with
// roles, names, states and actions (toolkit/accessible_tree.h says which
// control is what). The controls report their changes here; each call costs
// a flag test while no reader listens. UI thread only.

class CControlUI;
class QAccessibleInterface;

namespace lt::toolkit {

// Makes the toolkit's windows answer with these interfaces; once per process.
void InstallAccessibility();

// The interface of a control that is an object of its own (made on first
// use, freed with the control), or null.
QAccessibleInterface* AccessibleOf(CControlUI* control);

// The control is being destroyed: its interface goes with it.
void ForgetAccessibleControl(CControlUI* control);
// Its text or accessible name changed (a label, a cell's label).
void NotifyAccessibleText(CControlUI* control);
// An option or tick box was ticked or unticked.
void NotifyAccessibleCheck(CControlUI* control);
// A drawn control became the window's focus.
void NotifyAccessibleFocus(CControlUI* control);
// A container gained a child, or is about to lose one (list rows).
void NotifyAccessibleChildAdded(CControlUI* child);
void NotifyAccessibleChildRemoving(CControlUI* child);

}  // namespace lt::toolkit
