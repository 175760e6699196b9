#pragma once

#include <string>
#include <string_view>

#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "ui/layout_window.h"

// How hard a password is to guess, as the new-password dialog shows it.
enum class PasswordStrength { Empty, TooShort, Weak, Fair, Strong };

// Shorter passwords are refused.
inline constexpr size_t MIN_PASSWORD_LENGTH = 8;

// By length and by the kinds of character it mixes (lower and upper case
// letters, digits, others).
PasswordStrength RatePassword(std::string_view password);
const char* StrengthText(PasswordStrength strength);

// The modal dialog that asks for a new password twice and shows its
// strength as the user types. OK is enabled only when both entries match
// and the password is long enough; it hands the password to `*chosen` and
// closes with IDOK; cancel closes with IDCANCEL. Either way the edits are
// emptied before the window goes. The object deletes itself once its
// window is gone; `chosen` must outlive it.
class CNewPasswordWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 252;
    static constexpr const char* LAYOUT = "new_password.xml";
    static const lt::ui::ControlBinding<CNewPasswordWnd> CONTROLS[];

    // `devices` is how many devices the password goes to, for the title.
    CNewPasswordWnd(std::string* chosen, int devices);

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

private:
    LRESULT OnCreate() override;
    void ShowStrength();
    void EmptyEdits();

    std::string* m_chosen;
    int m_devices;
    CEditUI* m_newEdit = nullptr;
    CEditUI* m_confirmEdit = nullptr;
    CControlUI* m_strengthBar = nullptr;
    CLabelUI* m_strengthLabel = nullptr;
    CLabelUI* m_hintLabel = nullptr;
    CLabelUI* m_titleLabel = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
};

inline const lt::ui::ControlBinding<CNewPasswordWnd> CNewPasswordWnd::CONTROLS[] = {
    lt::ui::Bind<&CNewPasswordWnd::m_okBtn>("okbtn"),
    lt::ui::Bind<&CNewPasswordWnd::m_cancelBtn>("cancelbtn"),
    lt::ui::Bind<&CNewPasswordWnd::m_newEdit>("new_pwd_edit"),
    lt::ui::Bind<&CNewPasswordWnd::m_confirmEdit>("confirm_pwd_edit"),
    lt::ui::Bind<&CNewPasswordWnd::m_strengthBar>("strengthbar"),
    lt::ui::Bind<&CNewPasswordWnd::m_strengthLabel>("strengthlbl"),
    lt::ui::Bind<&CNewPasswordWnd::m_hintLabel>("hintlbl"),
    lt::ui::Bind<&CNewPasswordWnd::m_titleLabel>("titlelbl"),
};
