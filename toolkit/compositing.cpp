#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "toolkit/win_api.h"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)
// The screen number of the display name (":0.1" is screen 1).
int DisplayScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
bool X11CompositorRuns(xcb_connection_t* connection) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DisplayScreen());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (atom == nullptr) {
        return false;
    }
    bool runs = false;
    if (atom->atom != XCB_NONE) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        runs = owner != nullptr && owner->owner != XCB_NONE;
        std::free(owner);
    }
    std::free(atom);
    return runs;
}
#endif

}  // namespace

bool IsCompositingManagerRunning() {
#if QT_CONFIG(xcb)
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Only the xcb platform has a display connection; the offscreen one
        // answers the same interface without one.
        auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr &&
            QGuiApplication::platformName() == QLatin1String("xcb")) {
            return X11CompositorRuns(x11->connection());
        }
    }
#endif
    // Other platforms compose translucent windows themselves.
    return true;
}
