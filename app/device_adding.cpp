// The three ways devices join the working list: ticked search results with
// the default login, ticked results with a login asked for in a dialog, and
// one device typed into the manual-add page.
#include <cstring>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "app/main_search_wnd.h"
#include "app/user_info_wnd.h"
#include "device/upgrade_device.h"
#include "discovery/address_text.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "ui/window_frame.h"

using lt::discovery::SetFieldText;

namespace {

constexpr const char* DEFAULT_DEVICE_IP = "192.168.1.100";
constexpr DWORD BORDER_PASSED = 0x004DA333;
constexpr DWORD BORDER_FAILED = 0xFFFF0000;

CDuiString TextOf(const CEditUI* edit) {
    return edit != nullptr ? edit->GetText() : CDuiString();
}

void SetTextOf(CEditUI* edit, const char* text) {
    if (edit != nullptr) {
        edit->SetText(text);
    }
}

void MarkBorder(CEditUI* edit, bool passed) {
    if (edit != nullptr) {
        edit->SetBorderColor(passed ? BORDER_PASSED : BORDER_FAILED);
    }
}

bool OnlyDigits(const CDuiString& text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The value of a text of decimal digits as the 32-bit port fields take it:
// an empty text gives 0, and digits beyond the range wrap instead of
// overflowing (the login uses the low 16 bits in any case).
uint32_t DigitsToNumber(const CDuiString& digits) {
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

uint32_t KindFromIndex(int kindIndex) {
    switch (kindIndex) {
        case 0:
            return DEV_TYPE_NVR;
        case 1:
            return DEV_TYPE_DVR;
        case 2:
            return DEV_TYPE_IPC;
        default:
            return 0;
    }
}

}  // namespace

void CMainSearchWnd::InitManualPage() {
    StartLocalIpThread();
    SetTextOf(m_dataPortEdit, "5000");
    SetTextOf(m_ipEdit, DEFAULT_DEVICE_IP);
    SetTextOf(m_httpPortEdit, "80");
    SetTextOf(m_userEdit, "admin");
    SetTextOf(m_pwdEdit, "");
    SetTextOf(m_versionEdit, "");
    if (m_stopUpgradeBtn != nullptr) {
        m_stopUpgradeBtn->SetEnabled(false);
        m_stopUpgradeBtn->SetVisible(false);
    }
    if (m_addSearchBtn != nullptr) {
        m_addSearchBtn->SetVisible(false);
    }
}

void CMainSearchWnd::AddTickedResults(const CDuiString& user, const CDuiString& password) {
    for (int i = 0; i < m_resultCount; ++i) {
        CCheckBoxUI* tick = RowTickBox(m_searchList, i);
        if (tick == nullptr || !tick->GetCheck() || IsListed(m_searchResults[i])) {
            continue;
        }
        auto* device = new CUpgradeDevice;
        device->m_record = m_searchResults[i];
        device->SetCredentials(user, password);
        AppendDevice(device);
    }
}

void CMainSearchWnd::AddTickedResultsWithLogin() {
    if (!IsAnySearchResultTicked(*this)) {
        return;
    }
    if (lt::ui::RunModalDialog(new CUserInfoWnd, this, CUserInfoWnd::WIDTH, CUserInfoWnd::HEIGHT) !=
        IDOK) {
        return;
    }
    const LoginCredentials& store = LoginCredentials::Instance();
    const CDuiString user = store.userName;
    const CDuiString password = store.password;
    AddTickedResults(user, password);
    FillDeviceList(*this);
}

void CMainSearchWnd::AddDeviceByHand() {
    const int kindIndex = m_devTypeCombo != nullptr ? m_devTypeCombo->SelectedIndex() : -1;

    // Room for the whole text: the canonical form is never longer.
    CDuiString ipText = TextOf(m_ipEdit);
    std::vector<char> ip(ipText.begin(), ipText.end());
    ip.push_back('\0');
    if (!NormalizeDottedQuad(ip.data())) {
        MarkBorder(m_ipEdit, false);
        return;
    }
    SetTextOf(m_ipEdit, ip.data());
    MarkBorder(m_ipEdit, true);

    const CDuiString dataPort = TextOf(m_dataPortEdit);
    if (!OnlyDigits(dataPort)) {
        MarkBorder(m_dataPortEdit, false);
        return;
    }
    MarkBorder(m_dataPortEdit, true);

    const CDuiString httpPort = TextOf(m_httpPortEdit);
    if (!IsAllDigits(httpPort.c_str(), httpPort.size())) {
        MarkBorder(m_httpPortEdit, false);
        return;
    }
    MarkBorder(m_httpPortEdit, true);

    const CDuiString user = TextOf(m_userEdit);
    if (user.empty()) {
        MarkBorder(m_userEdit, false);
        return;
    }
    MarkBorder(m_userEdit, true);

    if (AddManualDevice(ip.data(), kindIndex, DigitsToNumber(dataPort), DigitsToNumber(httpPort),
                        user, TextOf(m_pwdEdit), TextOf(m_versionEdit))) {
        FillDeviceList(*this);
    }
}

bool CMainSearchWnd::AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort,
                                     uint32_t httpPort, const CDuiString& user,
                                     const CDuiString& password, const CDuiString& version) {
    auto* device = new CUpgradeDevice;
    device->m_record.devType = KindFromIndex(kindIndex);
    device->m_record.dataPort = dataPort;
    device->m_record.httpPort = static_cast<uint16_t>(httpPort & 0xFFFF);
    SetFieldText(device->m_record.ip, ip != nullptr ? ip : "");
    device->SetCredentials(user, password);
    SetFieldText(device->m_record.version, version);
    if (IsListed(device->m_record)) {
        delete device;
        return false;
    }
    AppendDevice(device);
    return true;
}
