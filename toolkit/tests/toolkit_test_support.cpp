/*
 * Provides the pieces the toolkit tests share: the application, event pumping, a recording window
 * and synthetic mouse input. CTestWindow builds its layout while it handles WM_CREATE; later
 * messages pass the test's hook, then the paint manager, then the window's default handling, and
 * the first that takes a message ends the chain. Mouse events are sent directly to the widget and
 * so are handled before the call returns, while queued work needs WaitFor or Drain.
 */
#include "toolkit/tests/toolkit_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>

namespace lt::toolkit::testing {
namespace {

// The application for every test of the binary, made before the first one.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CPaintManagerUI::SetInstance(nullptr); }
};

// Registered during static initialisation, ahead of the test run; GoogleTest takes ownership of
// the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // processing any event.
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void Drain() {
    // Several passes, because handling one event may queue another that should be settled too.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents alone does not carry out deleteLater outside a running event loop, so those
    // deletions are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CTestWindow::CTestWindow(std::string layout, IDialogBuilderCallback* callback)
    : m_layout(std::move(layout)), m_callback(callback) {}

CTestWindow::~CTestWindow() = default;

HWND CTestWindow::CreateShown(int cx, int cy, HWND parent) {
    return Create(parent, "test", WS_POPUP | WS_VISIBLE, 0, 100, 100, cx, cy);
}

LRESULT CTestWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    m_messages.push_back(uMsg);
    // WM_CREATE is handled ahead of the hook, so m_onMessage never sees it, though m_messages
    // does.
    if (uMsg == WM_CREATE) {
        m_pm.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(m_layout.c_str(), nullptr, m_callback, &m_pm);
        EXPECT_NE(root, nullptr) << builder.GetLastErrorMessage();
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        return 0;
    }
    LRESULT result = 0;
    if (m_onMessage && m_onMessage(uMsg, wParam, lParam, result))
        return result;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CTestWindow::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == "windowinit")
        ++m_windowInits;
    // Stored before the callback runs, so the callback already finds its own notification in
    // m_notes.
    m_notes.push_back(msg);
    if (m_onNotify)
        m_onNotify(msg);
}

// Only notes the call and deletes nothing, as tests keep these windows on the stack.
void CTestWindow::FinalMessageHook(HWND) {
    m_finalHookCalled = true;
}

std::vector<std::string> CTestWindow::NoteTypes() const {
    std::vector<std::string> types;
    for (const TNotifyUI& note : m_notes)
        types.push_back(note.sType);
    return types;
}

void SendMouse(HWND hWnd, QEvent::Type type, Qt::MouseButton button, QPoint local) {
    const QPointF global = hWnd->mapToGlobal(QPointF(local));
    // The buttons held after the event: none after a release, the pressed one after a press.
    Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    if (type == QEvent::MouseMove && button == Qt::NoButton)
        buttons = Qt::NoButton;
    QMouseEvent event(type, QPointF(local), QPointF(local), global, button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(hWnd, &event);
}

void Click(HWND hWnd, QPoint local, Qt::MouseButton button) {
    SendMouse(hWnd, QEvent::MouseMove, Qt::NoButton, local);
    SendMouse(hWnd, QEvent::MouseButtonPress, button, local);
    SendMouse(hWnd, QEvent::MouseButtonRelease, button, local);
}

// Reads the position the last layout gave, so the control must have been laid out before. The
// halves are whole pixels: 0 to 25 gives 12.
QPoint CentreOf(CControlUI* control) {
    const RECT& rc = control->GetPos();
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

}  // namespace lt::toolkit::testing
