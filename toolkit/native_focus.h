#pragma once

class CControlUI;
class QObject;
class QWidget;

// Edits and combo boxes take the keys through a native widget of their own.
// The watcher returned (owned by `widget`) tells the control when that
// widget gains or loses the keyboard focus, so that its border follows, and
// makes the control the focus of its window's paint manager while it has
// the keys, so that Tab goes on from there. Not part of the interface.
QObject* WatchNativeFocus(QWidget* widget, CControlUI* control);
