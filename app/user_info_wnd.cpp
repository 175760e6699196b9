#include "app/user_info_wnd.h"

#include "app/login_credentials.h"
#include "toolkit/win_api.h"

LPCTSTR CUserInfoWnd::WindowClassName() const {
    return "user_info_wnd";
}

LRESULT CUserInfoWnd::OnCreate() {
    // Building comes first because the lines below use the members bound through CONTROLS.
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_okBtn, m_cancelBtn);
    if (m_pwdEdit != nullptr) {
        m_pwdEdit->SetPasswordMode(true);
        m_pwdEdit->SetPasswordChar('*');
    }
    return 0;
}

void CUserInfoWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        if (m_userEdit != nullptr) {
            m_userEdit->SetText("admin");
        }
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        // Without the null test, a click with no sender would match a button member that is still
        // null.
        if (msg.pSender != nullptr && msg.pSender == m_okBtn) {
            LoginCredentials& store = LoginCredentials::Instance();
            // A missing edit stores an empty text, replacing any earlier one.
            store.userName = m_userEdit != nullptr ? m_userEdit->GetText() : CDuiString();
            store.password = m_pwdEdit != nullptr ? m_pwdEdit->GetText() : CDuiString();
            Close(IDOK);
        } else if (msg.pSender != nullptr && msg.pSender == m_cancelBtn) {
            Close(IDCANCEL);
        }
    }
}
