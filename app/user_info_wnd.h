#pragma once

#include <memory>

#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"

class CControlUI;
class CEditUI;

// The small modal dialog that asks for the login given to ticked search
// results. OK stores both texts in LoginCredentials and closes with 1;
// cancel stores nothing and closes with 2. The object deletes itself once its
// window is gone.
class CUserInfoWnd : public CWindowWnd, public INotifyUI {
public:
    static constexpr int WIDTH = 378;
    static constexpr int HEIGHT = 189;

    CUserInfoWnd();
    ~CUserInfoWnd() override;

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void FinalMessageHook(HWND hWnd) override;
    void HandleNotification(TNotifyUI& msg) override;

    // For tests that drive the dialog by control name.
    CPaintManagerUI& PaintManager() { return *m_paintManager; }

private:
    LRESULT OnCreate();
    void BindControls();

    std::unique_ptr<CPaintManagerUI> m_paintManager;
    CControlUI* m_userEdit = nullptr;
    CEditUI* m_pwdEdit = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
};
