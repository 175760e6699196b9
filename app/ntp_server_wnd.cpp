/*
 * Asks for one NTP server address, or none, for a group of devices. Refresh runs when the window
 * is created and on each text change; it checks the entry with IsNtpServerAddress, picks the hint
 * and enables OK. OK writes the entry to the caller's string, cancel leaves that string alone.
 */
#include "app/ntp_server_wnd.h"

#include <arpa/inet.h>

namespace {

constexpr size_t MOST_ADDRESS_LENGTH = 15;
constexpr const char* NO_SERVER_HINT = "Empty: the clocks are set to this PC's time only.";
constexpr const char* SERVER_HINT = "The devices also keep their clocks by this server.";
constexpr const char* BAD_ADDRESS_HINT = "The server's IPv4 address, as 192.168.1.10.";

}  // namespace

bool IsNtpServerAddress(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.size() > MOST_ADDRESS_LENGTH) {
        return false;
    }
    // inet_pton needs a terminated string, which a string_view does not promise. It returns 1 only
    // for a full dotted address, so "192.168.1" and host names are refused.
    const std::string address(text);
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

CNtpServerWnd::CNtpServerWnd(std::string* server, int devices)
    : m_server(server), m_devices(devices) {}

LPCTSTR CNtpServerWnd::WindowClassName() const {
    return "ntp_server_wnd";
}

LRESULT CNtpServerWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_okBtn, m_cancelBtn);
    if (m_titleLabel != nullptr) {
        const std::string title = m_devices == 1
                                      ? std::string("Set Time on 1 Device")
                                      : "Set Time on " + std::to_string(m_devices) + " Devices";
        m_titleLabel->SetText(title.c_str());
    }
    Refresh();
    return 0;
}

void CNtpServerWnd::Refresh() {
    // A missing edit reads as empty, which counts as valid and means no server.
    const std::string typed = m_serverEdit != nullptr ? m_serverEdit->GetText().GetData() : "";
    const bool fits = IsNtpServerAddress(typed);
    if (m_hintLabel != nullptr) {
        m_hintLabel->SetText(!fits ? BAD_ADDRESS_HINT : typed.empty() ? NO_SERVER_HINT : SERVER_HINT);
    }
    if (m_okBtn != nullptr) {
        m_okBtn->SetEnabled(fits);
    }
}

void CNtpServerWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        Refresh();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        if (msg.pSender == m_okBtn && m_okBtn->IsEnabled()) {
            *m_server = m_serverEdit != nullptr ? m_serverEdit->GetText().GetData() : "";
            Close(IDOK);
        } else if (msg.pSender == m_cancelBtn) {
            Close(IDCANCEL);
        }
    }
}
