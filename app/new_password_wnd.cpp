/*
 * Asks for a new password twice and rates it as it is typed. Each text change runs ShowStrength,
 * which rates the first entry, draws the bar and label from that rating, compares the two entries
 * and enables OK. OK copies the password to the caller's string, and both ways of closing empty
 * the edits first. Local copies of the text are wiped after their last use.
 */
#include "app/new_password_wnd.h"

#include <openssl/crypto.h>

#include <cctype>

// Length sets the limits and the mix of characters decides within them: "abcdefgh" is Weak,
// "abcdefgh12" (10 characters, two kinds) Fair, "Abcdefghij12" (12, three kinds) Strong. A long
// password of a single kind stays Weak. size() counts bytes, so a character outside ASCII counts
// more than once in UTF-8.
PasswordStrength RatePassword(std::string_view password) {
    if (password.empty()) {
        return PasswordStrength::Empty;
    }
    if (password.size() < MIN_PASSWORD_LENGTH) {
        return PasswordStrength::TooShort;
    }
    bool lower = false, upper = false, digit = false, other = false;
    for (const char c : password) {
        // The <cctype> functions are undefined for negative values other than EOF, which a plain
        // char can hold for bytes above 127.
        const auto u = static_cast<unsigned char>(c);
        lower = lower || std::islower(u) != 0;
        upper = upper || std::isupper(u) != 0;
        digit = digit || std::isdigit(u) != 0;
        other = other || std::isalnum(u) == 0;
    }
    const int kinds = int{lower} + int{upper} + int{digit} + int{other};
    if (kinds >= 3 && password.size() >= 12) {
        return PasswordStrength::Strong;
    }
    if (kinds >= 2 && password.size() >= 10) {
        return PasswordStrength::Fair;
    }
    return PasswordStrength::Weak;
}

const char* StrengthText(PasswordStrength strength) {
    switch (strength) {
    case PasswordStrength::Empty:
        return "";
    case PasswordStrength::TooShort:
        return "Too short";
    case PasswordStrength::Weak:
        return "Weak";
    case PasswordStrength::Fair:
        return "Fair";
    case PasswordStrength::Strong:
        return "Strong";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

namespace {

// The bar's width and colour for each strength, of BAR_WIDTH.
constexpr int BAR_WIDTH = 120;
struct BarLook {
    int width;
    DWORD color;
};
// The widths come to 0, 15, 40, 80 and 120. TooShort and Weak share a colour and differ by width
// and label.
BarLook LookOf(PasswordStrength strength) {
    switch (strength) {
    case PasswordStrength::Empty:
        return {0, 0xFFC4CCD4};
    case PasswordStrength::TooShort:
        return {BAR_WIDTH / 8, 0xFFC03A3F};
    case PasswordStrength::Weak:
        return {BAR_WIDTH / 3, 0xFFC03A3F};
    case PasswordStrength::Fair:
        return {BAR_WIDTH * 2 / 3, 0xFFB7791F};
    case PasswordStrength::Strong:
        return {BAR_WIDTH, 0xFF2F855A};
    }
    return {0, 0xFFC4CCD4};
}

}  // namespace

CNewPasswordWnd::CNewPasswordWnd(std::string* chosen, int devices)
    : m_chosen(chosen), m_devices(devices) {}

LPCTSTR CNewPasswordWnd::WindowClassName() const {
    return "new_password_wnd";
}

LRESULT CNewPasswordWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_okBtn, m_cancelBtn);
    for (CEditUI* edit : {m_newEdit, m_confirmEdit}) {
        if (edit != nullptr) {
            edit->SetPasswordMode(true);
            edit->SetPasswordChar('*');
        }
    }
    if (m_titleLabel != nullptr) {
        const std::string title = m_devices == 1
                                      ? std::string("New Password for 1 Device")
                                      : "New Password for " + std::to_string(m_devices) + " Devices";
        m_titleLabel->SetText(title.c_str());
    }
    // Sets the state for the edits as they open; while they are empty this leaves OK disabled.
    ShowStrength();
    return 0;
}

void CNewPasswordWnd::ShowStrength() {
    CDuiString typed = m_newEdit != nullptr ? m_newEdit->GetText() : CDuiString();
    CDuiString again = m_confirmEdit != nullptr ? m_confirmEdit->GetText() : CDuiString();
    // A view into `typed`, not a copy, so `typed` must stay unchanged until the last use of
    // `first`.
    const std::string_view first(typed.GetData());
    const PasswordStrength strength = RatePassword(first);
    const BarLook look = LookOf(strength);
    if (m_strengthBar != nullptr) {
        m_strengthBar->SetFixedWidth(look.width);
        m_strengthBar->SetBkColor(look.color);
        m_strengthBar->SetVisible(look.width > 0);
    }
    if (m_strengthLabel != nullptr) {
        m_strengthLabel->SetText(StrengthText(strength));
        m_strengthLabel->SetTextColor(look.color);
    }
    // Relies on the order of the enumerators: Empty and TooShort come before Weak.
    const bool longEnough = strength >= PasswordStrength::Weak;
    // Two empty entries also match, so OK needs longEnough as well.
    const bool same = first == std::string_view(again.GetData());
    const char* hint = "";
    if (strength == PasswordStrength::TooShort) {
        // The 8 is written out here and has to change together with MIN_PASSWORD_LENGTH.
        hint = "At least 8 characters.";
    } else if (longEnough && !again.IsEmpty() && !same) {
        hint = "The two entries differ.";
    } else if (longEnough && again.IsEmpty()) {
        hint = "Type it again below.";
    }
    if (m_hintLabel != nullptr) {
        m_hintLabel->SetText(hint);
    }
    if (m_okBtn != nullptr) {
        m_okBtn->SetEnabled(longEnough && same);
    }
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again. It stands last, since `first` points into `typed`.
    OPENSSL_cleanse(typed.data(), typed.size());
    OPENSSL_cleanse(again.data(), again.size());
}

void CNewPasswordWnd::EmptyEdits() {
    for (CEditUI* edit : {m_newEdit, m_confirmEdit}) {
        if (edit != nullptr) {
            edit->SetText("");
        }
    }
}

void CNewPasswordWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        ShowStrength();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        if (msg.pSender == m_okBtn && m_okBtn->IsEnabled()) {
            // m_newEdit needs no null test: without it the rating is Empty and ShowStrength keeps
            // OK disabled. The text must be read before EmptyEdits clears it.
            CDuiString typed = m_newEdit->GetText();
            m_chosen->assign(typed.GetData());
            OPENSSL_cleanse(typed.data(), typed.size());
            EmptyEdits();
            Close(IDOK);
        } else if (msg.pSender == m_cancelBtn) {
            EmptyEdits();
            Close(IDCANCEL);
        }
    }
}
