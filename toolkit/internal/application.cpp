/*
 * Prepares the process's Qt application for the toolkit and offers small helpers for threads,
 * windows and time. EnsureApplication makes the application if there is none, then once per
 * process sets style, palette and font and starts the focus watch. From then on, a change of Qt's
 * focus window is passed to the toolkit's windows as WM_KILLFOCUS and WM_SETFOCUS.
 */
#include "toolkit/internal/application.h"

#include <chrono>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleFactory>
#include <QThread>
#include <QWindow>

#include "toolkit/internal/fonts.h"
#include "toolkit/internal/native_window.h"

namespace lt::toolkit {
namespace {

// QApplication keeps references to argc and argv for its whole life, so they need static storage;
// locals of EnsureApplication would dangle.
int g_argc = 1;
char g_argv0[] = "lan-trevisk";
char* g_argv[] = {g_argv0, nullptr};

QPalette ToolkitPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF7, 0xFA));
    palette.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF0, 0xF3, 0xF7));
    palette.setColor(QPalette::Text, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9A, 0xA5, 0xB1));
    palette.setColor(QPalette::Button, QColor(0xF7, 0xF8, 0xFA));
    palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xED));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x33, 0x3D, 0x4A));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    // setColor without a group writes all groups, so the Disabled colours must come after the
    // general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0xA5, 0xB1));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0xA5, 0xB1));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9A, 0xA5, 0xB1));
    return palette;
}

// The toolkit's focus messages: the window that loses the keyboard focus
// hears which one gets it, and the other way round.
void WatchFocusWindows() {
    // The signal names only the new window, so the previous one is remembered here; the QPointer
    // turns null if that window is destroyed.
    static QPointer<QWindow> s_focus;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* now) {
        CNativeWindow* lost = CNativeWindow::FromQWindow(s_focus.data());
        CNativeWindow* gained = CNativeWindow::FromQWindow(now);
        // Stored before any message is sent, so a focus change caused by a handler starts from the
        // right window. Moving from A to B, A first gets WM_KILLFOCUS naming B, then B gets
        // WM_SETFOCUS naming A.
        s_focus = now;
        if (lost == gained)
            return;
        if (lost)
            lost->Send(0x0008 /* WM_KILLFOCUS */,
                       reinterpret_cast<WPARAM>(static_cast<QWidget*>(gained)), 0);
        // The gaining window may have gone meanwhile.
        gained = CNativeWindow::FromQWindow(now);
        if (gained)
            gained->Send(0x0007 /* WM_SETFOCUS */,
                         reinterpret_cast<WPARAM>(static_cast<QWidget*>(lost)), 0);
    });
}

}  // namespace

void EnsureApplication() {
    // Kept apart from the instance check, so an application made by the program gets the toolkit's
    // look too.
    static bool styled = false;
    if (!QCoreApplication::instance())
        new QApplication(g_argc, g_argv);
    if (styled)
        return;
    styled = true;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(ToolkitPalette());
    QApplication::setFont(DefaultFont());
    // Closing the last window must not end the event loop by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    WatchFocusWindows();
}

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application yet, any thread counts as the UI thread.
    return !app || QThread::currentThread() == app->thread();
}

void BringToFront(QWidget* window) {
    if (!window)
        return;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->activateWindow();
}

unsigned long TickCount() {
    // Counting starts at the first call, and the steady clock ignores changes of the system time.
    // Where unsigned long has 32 bits, the value wraps after about 49.7 days.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

}  // namespace lt::toolkit
