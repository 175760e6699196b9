#pragma once

#include "toolkit/edit.h"
#include "ui/layout_window.h"

// The small modal dialog that asks for the login given to ticked search
// results. OK stores both texts in LoginCredentials and closes with 1;
// cancel stores nothing and closes with 2. The object deletes itself once its
// window is gone.
class CUserInfoWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 378;
    static constexpr int HEIGHT = 189;
    static constexpr const char* LAYOUT = "user_info.xml";
    // The controls looked up in LAYOUT and the members they land in.
    static const lt::ui::ControlBinding<CUserInfoWnd> CONTROLS[];

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

private:
    LRESULT OnCreate() override;

    CControlUI* m_userEdit = nullptr;
    CEditUI* m_pwdEdit = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
};

inline const lt::ui::ControlBinding<CUserInfoWnd> CUserInfoWnd::CONTROLS[] = {
    lt::ui::Bind<&CUserInfoWnd::m_okBtn>("okbtn"),
    lt::ui::Bind<&CUserInfoWnd::m_cancelBtn>("cancelbtn"),
    lt::ui::Bind<&CUserInfoWnd::m_userEdit>("user_edit"),
    lt::ui::Bind<&CUserInfoWnd::m_pwdEdit>("pwd_edit"),
};
