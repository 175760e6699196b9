#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QMouseEvent>
#include <QPoint>

#include "toolkit/tests/key_presses.h"
#include "toolkit/toolkit.h"

namespace lt::toolkit::testing {

// Processes events until `done` holds or the timeout passes.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Processes the events that are queued now (and what they queue at once).
void Drain();

// A window built from layout text; it records every notification and the
// messages it is sent, and deletes nothing by itself.
class CTestWindow : public CWindowWnd, public INotifyUI {
public:
    explicit CTestWindow(std::string layout, IDialogBuilderCallback* callback = nullptr);
    ~CTestWindow() override;

    LPCTSTR WindowClassName() const override { return "test_wnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void HandleNotification(TNotifyUI& msg) override;
    void FinalMessageHook(HWND hWnd) override;

    // Creates a visible frameless popup at (100, 100) of the given size.
    HWND CreateShown(int cx, int cy, HWND parent = nullptr);

    CPaintManagerUI m_pm;
    std::string m_layout;
    IDialogBuilderCallback* m_callback;
    std::vector<TNotifyUI> m_notes;
    std::vector<UINT> m_messages;
    std::function<void(TNotifyUI&)> m_onNotify;
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> m_onMessage;
    bool m_finalHookCalled = false;
    int m_windowInits = 0;

    std::vector<std::string> NoteTypes() const;
};

// Sends a native mouse event to a window at a client point.
void SendMouse(HWND hWnd, QEvent::Type type, Qt::MouseButton button, QPoint local);
void Click(HWND hWnd, QPoint local, Qt::MouseButton button = Qt::LeftButton);
// The centre of a control, in client coordinates.
QPoint CentreOf(CControlUI* control);

}  // namespace lt::toolkit::testing
