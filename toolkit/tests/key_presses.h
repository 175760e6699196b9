#pragma once

// Keys as the keyboard gives them to a window, for the tests of every
// folder with windows; header-only, so that it brings no test environment.
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "toolkit/control.h"
#include "toolkit/paint_manager.h"

namespace lt::toolkit::testing {

// Where the keys go in a window: its focused child widget (an edit's line
// edit, a combo box), else the window itself.
inline QWidget* KeyTarget(HWND hWnd) {
    QWidget* focused = hWnd->focusWidget();
    return focused != nullptr ? focused : hWnd;
}

// A key press and release, sent to the key target.
inline void PressKeyIn(HWND hWnd, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(KeyTarget(hWnd), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(KeyTarget(hWnd), &release);
}

// Presses Tab (Shift+Tab when `backward`, which X gives as Backtab) `count`
// times and names the control with the focus after each press.
inline std::vector<std::string> TabWalk(HWND hWnd, CPaintManagerUI& manager, int count,
                                        bool backward = false) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        if (backward)
            PressKeyIn(hWnd, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            PressKeyIn(hWnd, Qt::Key_Tab);
        CControlUI* focus = manager.GetFocus();
        names.push_back(focus != nullptr ? std::string(focus->GetName()) : "<none>");
    }
    return names;
}

}  // namespace lt::toolkit::testing
