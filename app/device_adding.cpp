// The three ways devices join the working list: ticked search results with
// the default login, ticked results with a login asked for in a dialog, and
// one device typed into the manual-add page.
#include <cstring>
#include <memory>
#include <optional>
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
#include "ui/decimal_text.h"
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
    SetTextOf(m_controls.dataPortEdit, "5000");
    SetTextOf(m_controls.ipEdit, DEFAULT_DEVICE_IP);
    SetTextOf(m_controls.httpPortEdit, "80");
    SetTextOf(m_controls.userEdit, "admin");
    SetTextOf(m_controls.pwdEdit, "");
    SetTextOf(m_controls.versionEdit, "");
    if (m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetEnabled(false);
        m_controls.stopUpgradeBtn->SetVisible(false);
    }
    if (m_controls.addSearchBtn != nullptr) {
        m_controls.addSearchBtn->SetVisible(false);
    }
}

void CMainSearchWnd::AddTickedResults(const CDuiString& user, const CDuiString& password) {
    for (int i = 0; i < m_resultCount; ++i) {
        CCheckBoxUI* tick = RowTickBox(m_controls.searchList, i);
        if (tick == nullptr || !tick->GetCheck() || IsListed(m_searchResults[i])) {
            continue;
        }
        auto device = std::make_unique<CUpgradeDevice>();
        device->m_record = m_searchResults[i];
        device->SetCredentials(user, password);
        AppendDevice(std::move(device));
    }
}

void CMainSearchWnd::AddTickedResultsWithDefaultLogin() {
    AddTickedResults("admin", "");
    RefillDeviceList();
}

void CMainSearchWnd::AddTickedResultsWithLogin() {
    if (!IsAnySearchResultTicked(m_controls.searchList, m_resultCount)) {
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
    RefillDeviceList();
}

void CMainSearchWnd::AddDeviceByHand() {
    const int kindIndex =
        m_controls.devTypeCombo != nullptr ? m_controls.devTypeCombo->SelectedIndex() : -1;

    // Room for the whole text: the canonical form is never longer.
    CDuiString ipText = TextOf(m_controls.ipEdit);
    std::vector<char> ip(ipText.begin(), ipText.end());
    ip.push_back('\0');
    if (!NormalizeDottedQuad(ip.data())) {
        MarkBorder(m_controls.ipEdit, false);
        return;
    }
    SetTextOf(m_controls.ipEdit, ip.data());
    MarkBorder(m_controls.ipEdit, true);

    // Ports 1 to 65535; an empty text stands for port 0.
    const std::optional<uint16_t> dataPort =
        lt::ui::PortValue(TextOf(m_controls.dataPortEdit).c_str(), true);
    MarkBorder(m_controls.dataPortEdit, dataPort.has_value());
    if (!dataPort) {
        return;
    }
    const std::optional<uint16_t> httpPort =
        lt::ui::PortValue(TextOf(m_controls.httpPortEdit).c_str(), true);
    MarkBorder(m_controls.httpPortEdit, httpPort.has_value());
    if (!httpPort) {
        return;
    }

    const CDuiString user = TextOf(m_controls.userEdit);
    if (user.empty()) {
        MarkBorder(m_controls.userEdit, false);
        return;
    }
    MarkBorder(m_controls.userEdit, true);

    if (AddManualDevice(ip.data(), kindIndex, *dataPort, *httpPort, user,
                        TextOf(m_controls.pwdEdit), TextOf(m_controls.versionEdit))) {
        // One new row at the end, as a refill would show it: the rows
        // before it stay, so thousands of adds do not rebuild thousands of
        // rows each.
        const int row = static_cast<int>(m_devices.size()) - 1;
        AddDeviceRow(m_controls.devicesList, row, *m_devices.back());
    }
}

bool CMainSearchWnd::AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort,
                                     uint32_t httpPort, const CDuiString& user,
                                     const CDuiString& password, const CDuiString& version) {
    auto device = std::make_unique<CUpgradeDevice>();
    device->m_record.devType = KindFromIndex(kindIndex);
    device->m_record.dataPort = dataPort;
    device->m_record.httpPort = static_cast<uint16_t>(httpPort & 0xFFFF);
    SetFieldText(device->m_record.ip, ip != nullptr ? ip : "");
    device->SetCredentials(user, password);
    SetFieldText(device->m_record.version, version);
    if (IsListed(device->m_record)) {
        return false;
    }
    AppendDevice(std::move(device));
    return true;
}
