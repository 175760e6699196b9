#include "app/user_info_wnd.h"

#include "app/login_credentials.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/edit.h"
#include "toolkit/win_api.h"
#include "ui/window_frame.h"

CUserInfoWnd::CUserInfoWnd() : m_paintManager(std::make_unique<CPaintManagerUI>()) {}

CUserInfoWnd::~CUserInfoWnd() = default;

LPCTSTR CUserInfoWnd::WindowClassName() const {
    return "user_info_wnd";
}

LRESULT CUserInfoWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        return OnCreate();
    }
    return lt::ui::DefaultWindowHandling(*this, m_paintManager.get(), uMsg, wParam, lParam);
}

LRESULT CUserInfoWnd::OnCreate() {
    lt::ui::MakeFrameless(m_hWnd);

    m_paintManager->Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root =
        builder.Create("user_info.xml", nullptr, nullptr, m_paintManager.get(), nullptr);
    m_paintManager->AttachDialog(root);
    m_paintManager->AddNotifier(this);
    BindControls();
    if (m_pwdEdit != nullptr) {
        m_pwdEdit->SetPasswordMode(true);
        m_pwdEdit->SetPasswordChar('*');
    }
    return 0;
}

void CUserInfoWnd::BindControls() {
    m_okBtn = m_paintManager->FindControl("okbtn");
    m_cancelBtn = m_paintManager->FindControl("cancelbtn");
    m_userEdit = m_paintManager->FindControl("user_edit");
    m_pwdEdit = dynamic_cast<CEditUI*>(m_paintManager->FindControl("pwd_edit"));
}

void CUserInfoWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        if (m_userEdit != nullptr) {
            m_userEdit->SetText("admin");
        }
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (msg.pSender != nullptr && msg.pSender == m_okBtn) {
            LoginCredentials& store = LoginCredentials::Instance();
            store.userName = m_userEdit != nullptr ? m_userEdit->GetText() : CDuiString();
            store.password = m_pwdEdit != nullptr ? m_pwdEdit->GetText() : CDuiString();
            Close(IDOK);
        } else if (msg.pSender != nullptr && msg.pSender == m_cancelBtn) {
            Close(IDCANCEL);
        }
    }
}

void CUserInfoWnd::FinalMessageHook(HWND hWnd) {
    CWindowWnd::FinalMessageHook(hWnd);
    m_paintManager.reset();
    delete this;
}
