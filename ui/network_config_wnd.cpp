#include "ui/network_config_wnd.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/network_exchange.h"
#include "device/network_params.h"
#include "device/upgrade_device.h"
#include "discovery/address_text.h"
#include "discovery/discovery_frame.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/win_api.h"
#include "ui/address_edits.h"
#include "ui/decimal_text.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;
using lt::ui::CanonicalAddress;
using lt::ui::SetEditText;
using lt::ui::EditText;
using lt::ui::MarkEditBorder;

namespace {

// What the refresh compares the edits with.
struct Reference {
    std::string_view ip;
    std::string_view subMask;
    std::string_view gateway;
    std::string_view dnsServer;
    int64_t dataPort;
    int64_t httpPort;
};

}  // namespace

LPCTSTR CNetWorkConfigWnd::WindowClassName() const {
    return "networkconfig_wnd";
}

LRESULT CNetWorkConfigWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_TIMER:
            if (wParam == REFRESH_TIMER_ID) {
                RefreshApplyButton();
                return 0;
            }
            break;
        case WM_DESTROY:
            // No check may run once the window's state starts to go.
            KillTimer(m_hWnd, REFRESH_TIMER_ID);
            break;
        default:
            break;
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

LRESULT CNetWorkConfigWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_settingBtn, m_cancelBtn);
    if (m_broadcastMode) {
        if (m_refreshBtn != nullptr) {
            m_refreshBtn->SetVisible(false);
        }
        if (m_title != nullptr) {
            m_title->SetText(BROADCAST_WARNING);
            m_title->SetTextColor(WARNING_COLOR);
            // Magenta reads on white only as large text: 14 pt bold or more.
            if (m_warningStyle != nullptr) {
                m_title->SetFont(m_warningStyle->GetFont());
            }
        }
    }
    return 0;
}

void CNetWorkConfigWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        LoadValues();
        RefreshApplyButton();
        SetTimer(m_hWnd, REFRESH_TIMER_ID, m_refreshPeriodMs, nullptr);
        return;
    }
    if (msg.sType != DUI_MSGTYPE_CLICK || msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender == m_settingBtn) {
        if (!ApplyChanges()) {
            return;
        }
        if (!m_broadcastMode && m_mainWindow != nullptr) {
            m_mainWindow->SendMessageA(APPLIED_MESSAGE, 0, 0);
        }
        Close(IDOK);
    } else if (msg.pSender == m_refreshBtn) {
        LoadValues();
    } else if (msg.pSender == m_cancelBtn) {
        Close(IDCANCEL);
    }
}

void CNetWorkConfigWnd::LoadValues() {
    if (m_broadcastMode) {
        if (m_searchRecord == nullptr) {
            return;
        }
        const DeviceRecord& record = *m_searchRecord;
        SetEditText(m_ipEdit, FieldText(record.ip));
        SetEditText(m_dataPortEdit, std::to_string(static_cast<int32_t>(record.dataPort)));
        SetEditText(m_httpPortEdit, std::to_string(record.httpPort));
        SetEditText(m_subMaskEdit, FieldText(record.subMask));
        SetEditText(m_gatewayEdit, FieldText(record.gateway));
        SetEditText(m_dnsServerEdit, FieldText(record.dnsServer));
        return;
    }
    if (m_device == nullptr || m_device->m_online.load() == 0) {
        return;
    }
    m_params = ReadNetworkParams(m_device);
    if (m_params == nullptr) {
        return;
    }
    SetEditText(m_ipEdit, FieldText(m_params->ip));
    SetEditText(m_dataPortEdit, std::to_string(m_params->dataPort));
    SetEditText(m_httpPortEdit, std::to_string(m_params->httpPort));
    SetEditText(m_subMaskEdit, FieldText(m_params->subMask));
    SetEditText(m_gatewayEdit, FieldText(m_params->gateway));
    SetEditText(m_dnsServerEdit, FieldText(m_params->dnsServer));
}

bool CNetWorkConfigWnd::ApplyChanges() {
    char ip[16] = {};
    char subMask[16] = {};
    char gateway[16] = {};
    char dnsServer[16] = {};
    struct AddressCheck {
        CEditUI* edit;
        char (*canonical)[16];
        bool (*alsoNeeds)(const char* canonical);
    } const addresses[] = {
        {m_ipEdit, &ip, nullptr},
        {m_subMaskEdit, &subMask, IsSubnetMask},
        {m_gatewayEdit, &gateway, nullptr},
        {m_dnsServerEdit, &dnsServer, nullptr},
    };
    for (const AddressCheck& check : addresses) {
        const bool passed = CanonicalAddress(check.edit, *check.canonical) &&
                            (check.alsoNeeds == nullptr || check.alsoNeeds(*check.canonical));
        MarkEditBorder(check.edit, passed);
        if (!passed) {
            return false;
        }
    }
    // Ports the dialog may write: 1 to 65535; an empty text is no port.
    uint16_t ports[2] = {};
    CEditUI* const portEdits[2] = {m_dataPortEdit, m_httpPortEdit};
    for (int i = 0; i < 2; ++i) {
        const std::optional<uint16_t> port = lt::ui::PortValue(EditText(portEdits[i]).c_str(), false);
        MarkEditBorder(portEdits[i], port.has_value());
        if (!port) {
            return false;
        }
        ports[i] = *port;
    }
    const uint16_t dataPort = ports[0];
    const uint16_t httpPort = ports[1];

    if (m_broadcastMode) {
        if (m_searchRecord == nullptr) {
            return false;
        }
        DeviceRecord& record = *m_searchRecord;
        std::memcpy(record.dnsServer, dnsServer, sizeof(record.dnsServer));
        std::memcpy(record.ip, ip, sizeof(record.ip));
        std::memcpy(record.subMask, subMask, sizeof(record.subMask));
        std::memcpy(record.gateway, gateway, sizeof(record.gateway));
        record.dataPort = dataPort;
        record.httpPort = httpPort;
        // Not confirmed: the device answers by rebooting, or not at all.
        SendDiscoveryFrame(CMD_SET_NETWORK, &record, m_endpoints);
        return true;
    }
    if (m_device == nullptr || m_device->m_online.load() == 0) {
        return false;
    }
    NetworkParams params{};
    std::memcpy(params.dnsServer, dnsServer, sizeof(params.dnsServer));
    std::memcpy(params.ip, ip, sizeof(params.ip));
    std::memcpy(params.subMask, subMask, sizeof(params.subMask));
    std::memcpy(params.gateway, gateway, sizeof(params.gateway));
    params.dataPort = dataPort;
    params.httpPort = httpPort;
    if (!WriteNetworkParams(m_device, params)) {
        return false;
    }
    m_device->m_online.store(0);
    return true;
}

void CNetWorkConfigWnd::RefreshApplyButton() {
    Reference reference;
    if (m_broadcastMode) {
        if (m_searchRecord == nullptr) {
            return;
        }
        const DeviceRecord& r = *m_searchRecord;
        reference = {FieldText(r.ip),
                     FieldText(r.subMask),
                     FieldText(r.gateway),
                     FieldText(r.dnsServer),
                     static_cast<int32_t>(r.dataPort),
                     r.httpPort};
    } else {
        if (m_params == nullptr) {
            return;
        }
        const NetworkParams& p = *m_params;
        reference = {FieldText(p.ip),        FieldText(p.subMask), FieldText(p.gateway),
                     FieldText(p.dnsServer), p.dataPort,           p.httpPort};
    }
    const bool changed =
        EditText(m_ipEdit) != reference.ip || EditText(m_subMaskEdit) != reference.subMask ||
        EditText(m_gatewayEdit) != reference.gateway ||
        EditText(m_dnsServerEdit) != reference.dnsServer ||
        lt::ui::LeadingDecimalValue(EditText(m_dataPortEdit).c_str()) != reference.dataPort ||
        lt::ui::LeadingDecimalValue(EditText(m_httpPortEdit).c_str()) != reference.httpPort;
    if (m_settingBtn != nullptr) {
        m_settingBtn->SetEnabled(changed);
    }
}

UINT OpenNetworkConfigFor(CWindowWnd* owner, DeviceRecord* searchRecord,
                          const SearchEndpoints* endpoints) {
    if (searchRecord == nullptr) {
        return 0;
    }
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_broadcastMode = true;
    dialog->m_searchRecord = searchRecord;
    dialog->m_mainWindow = owner;
    if (endpoints != nullptr) {
        dialog->m_endpoints = *endpoints;
    }
    return lt::ui::RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH,
                                  CNetWorkConfigWnd::HEIGHT);
}

UINT OpenNetworkConfigFor(CWindowWnd* owner, CUpgradeDevice* device) {
    if (device == nullptr || device->m_online.load() == 0) {
        return 0;
    }
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_device = device;
    dialog->m_mainWindow = owner;
    return lt::ui::RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH,
                                  CNetWorkConfigWnd::HEIGHT);
}
