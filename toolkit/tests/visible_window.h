// The toolkit window of a class that is on screen now, as the tests of every
// folder with windows and the end-to-end driver look for a dialog or menu.
// Header only.
#pragma once

#include <QApplication>
#include <QLatin1String>
#include <QWidget>

#include "toolkit/win_api.h"
#include "toolkit/window_wnd.h"

namespace lt::toolkit::testing {

// The first visible top-level window whose class name is `className`, or null.
inline CWindowWnd* VisibleWindowOf(const char* className) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(className) &&
            IsWindow(widget)) {
            return CWindowWnd::FromHandle(widget);
        }
    }
    return nullptr;
}

}  // namespace lt::toolkit::testing
