#include "ui/network_config_wnd.h"

#include <optional>
#include <string>
#include <vector>

#include "config/network_exchange.h"
#include "device/network_params.h"
#include "device/upgrade_device.h"
#include "discovery/address_text.h"
#include "discovery/discovery_frame.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/win_api.h"
#include "ui/address_edits.h"
#include "ui/decimal_text.h"
#include "ui/background_work.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;
using lt::ui::CanonicalAddress;
using lt::ui::SetEditText;
using lt::ui::EditText;
using lt::ui::MarkEditBorder;

LPCTSTR CNetWorkConfigWnd::WindowClassName() const {
    return "networkconfig_wnd";
}

LRESULT CNetWorkConfigWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        default:
            break;
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

LRESULT CNetWorkConfigWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_settingBtn, m_cancelBtn);
    if (m_title != nullptr) {
        // Kept before the warning can replace it; OnValuesRead puts this text back once a read has
        // succeeded.
        m_notice = m_title->GetText();
    }
    // Read only here while the window is built, so the opener has to set the mode before the
    // window is created.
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
        return;
    }
    // Every keystroke in an edit: the button follows at once, so that a
    // click right after typing applies what was typed.
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        RefreshApplyButton();
        return;
    }
    if (msg.sType != DUI_MSGTYPE_CLICK || msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender == m_settingBtn) {
        // SDK mode closes once its write has ended (OnApplied).
        if (ApplyChanges() && m_broadcastMode) {
            Close(IDOK);
        }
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
    if (m_device == nullptr || m_device->Online() == 0 || IsExchanging()) {
        return;
    }
    lt::device::CDeviceProtocol* protocol = &m_device->Protocol();
    const int32_t login = m_device->LoginHandle();
    const DeviceRecord record = m_device->RecordCopy();
    ShowExchange(Exchange::Reading, READING_TEXT);
    lt::ui::RunInBackground<std::optional<NetworkParams>>(
        m_ui.Poster(),
        [protocol, login, record] { return ReadNetworkParams(*protocol, login, record); },
        [this](std::optional<NetworkParams> read) { OnValuesRead(read); });
}

void CNetWorkConfigWnd::OnValuesRead(const std::optional<NetworkParams>& read) {
    if (!read) {
        m_params = nullptr;
        ShowExchange(Exchange::None, READ_FAILED_TEXT);
        return;
    }
    // The dialog is modal over the list, so the device is still there.
    m_device->SetNetParams(*read);
    m_params = &m_device->NetParams();
    SetEditText(m_ipEdit, FieldText(m_params->ip));
    SetEditText(m_dataPortEdit, std::to_string(m_params->dataPort));
    SetEditText(m_httpPortEdit, std::to_string(m_params->httpPort));
    SetEditText(m_subMaskEdit, FieldText(m_params->subMask));
    SetEditText(m_gatewayEdit, FieldText(m_params->gateway));
    SetEditText(m_dnsServerEdit, FieldText(m_params->dnsServer));
    ShowExchange(Exchange::None, m_notice);
}

void CNetWorkConfigWnd::ShowExchange(Exchange exchange, const std::string& notice) {
    // Set before anything else, because RefreshApplyButton, called below, does nothing while an
    // exchange is marked as running.
    m_exchange = exchange;
    if (m_title != nullptr) {
        m_title->SetText(notice.c_str());
    }
    const bool idle = exchange == Exchange::None;
    // What a read brings would overwrite what is typed meanwhile.
    for (CEditUI* edit : {m_ipEdit, m_dataPortEdit, m_httpPortEdit, m_subMaskEdit, m_gatewayEdit,
                          m_dnsServerEdit}) {
        if (edit != nullptr) {
            edit->SetEnabled(idle);
        }
    }
    if (m_refreshBtn != nullptr) {
        m_refreshBtn->SetEnabled(idle);
    }
    if (m_cancelBtn != nullptr) {
        // A read may be abandoned by closing the dialog; a write may not, since its worker uses
        // the device object that the open dialog keeps in the list.
        m_cancelBtn->SetEnabled(exchange != Exchange::Applying);
    }
    if (idle) {
        // Being idle is not enough to enable the button; the comparison decides.
        RefreshApplyButton();
    } else if (m_settingBtn != nullptr) {
        m_settingBtn->SetEnabled(false);
    }
}

void CNetWorkConfigWnd::OnApplied(bool written) {
    if (!written) {
        // The dialog stays open with the typed values still in the edits, so the user can try
        // again.
        ShowExchange(Exchange::None, APPLY_FAILED_TEXT);
        if (m_mainWindow != nullptr) {
            m_mainWindow->SendMessageA(APPLYING_MESSAGE, 0, 0);
        }
        return;
    }
    // Set directly, since the dialog is about to close and its controls need no update.
    m_exchange = Exchange::None;
    if (m_mainWindow != nullptr) {
        // Sent, not posted, so the main window has handled it before the dialog closes. It takes
        // the place of the APPLYING_MESSAGE with 0 that ends a failed write.
        m_mainWindow->SendMessageA(APPLIED_MESSAGE, 0, 0);
    }
    Close(IDOK);
}

bool CNetWorkConfigWnd::ApplyChanges() {
    // The values as checked, for either mode.
    NetworkParams params{};
    struct AddressCheck {
        CEditUI* edit;
        char (*canonical)[16];
        bool (*alsoNeeds)(const char* canonical);
    } const addresses[] = {
        {m_ipEdit, &params.ip, nullptr},
        {m_subMaskEdit, &params.subMask, IsSubnetMask},
        {m_gatewayEdit, &params.gateway, nullptr},
        {m_dnsServerEdit, &params.dnsServer, nullptr},
    };
    for (const AddressCheck& check : addresses) {
        const bool passed = CanonicalAddress(check.edit, *check.canonical) &&
                            (check.alsoNeeds == nullptr || check.alsoNeeds(*check.canonical));
        MarkEditBorder(check.edit, passed);
        if (!passed) {
            return false;
        }
    }
    // Ports the dialog may write: 1 to 65535; an empty text is no port. A
    // port left as it was read goes back as it was, 0 too: a device that
    // reports 0 must not need an invented port for any other change.
    const std::optional<Reference> reference = CurrentReference();
    struct PortCheck {
        CEditUI* edit;
        uint16_t* value;
        int64_t read;  // as last loaded; -1 when not known
    } const ports[] = {
        {m_dataPortEdit, &params.dataPort, reference ? reference->dataPort : -1},
        {m_httpPortEdit, &params.httpPort, reference ? reference->httpPort : -1},
    };
    for (const PortCheck& check : ports) {
        const std::string text = EditText(check.edit);
        std::optional<uint16_t> port = lt::ui::PortValue(text.c_str(), false);
        if (!port && check.read >= 0 && check.read <= 0xFFFF &&
            (text == std::to_string(check.read) || (text.empty() && check.read == 0))) {
            port = static_cast<uint16_t>(check.read);
        }
        MarkEditBorder(check.edit, port.has_value());
        if (!port) {
            return false;
        }
        *check.value = *port;
    }

    // Another device on the address would lose it to this one, or share it:
    // the user decides, and a hurried Return keeps things as they are.
    const std::string newIp(FieldText(params.ip));
    if (m_addressUser && (!reference || newIp != reference->ip)) {
        const std::string user = m_addressUser(newIp);
        if (!user.empty() &&
            MessageBoxA(GetHWND(), AddressInUseQuestion(newIp, user).c_str(), "Reminder",
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            return false;
        }
    }

    if (m_broadcastMode) {
        if (m_searchRecord == nullptr) {
            return false;
        }
        lt::device::PutNetworkParams(params, *m_searchRecord);
        // Not confirmed: the device answers by rebooting, or not at all.
        SendDiscoveryFrame(CMD_SET_NETWORK, m_searchRecord, m_endpoints);
        return true;
    }
    if (m_device == nullptr || m_device->Online() == 0 || IsExchanging()) {
        return false;
    }
    ShowExchange(Exchange::Applying, APPLYING_TEXT);
    if (m_mainWindow != nullptr) {
        m_mainWindow->SendMessageA(APPLYING_MESSAGE, 1, 0);
    }
    // The worker may use the connection object: the list cannot drop it
    // while this modal dialog is open, and the dialog stays until the write
    // has ended. The write updates the object and tells the listener itself.
    CUpgradeDevice* device = m_device;
    lt::ui::RunInBackground<bool>(
        m_ui.Poster(), [device, params] { return WriteNetworkParams(device, params); },
        [this](bool written) { OnApplied(written); });
    return true;
}

std::optional<CNetWorkConfigWnd::Reference> CNetWorkConfigWnd::CurrentReference() const {
    if (m_broadcastMode) {
        if (m_searchRecord == nullptr) {
            return std::nullopt;
        }
        const DeviceRecord& r = *m_searchRecord;
        return Reference{FieldText(r.ip),
                         FieldText(r.subMask),
                         FieldText(r.gateway),
                         FieldText(r.dnsServer),
                         static_cast<int32_t>(r.dataPort),
                         r.httpPort};
    }
    // While a worker reads or writes, the reference is being replaced.
    if (m_params == nullptr || IsExchanging()) {
        return std::nullopt;
    }
    const NetworkParams& p = *m_params;
    return Reference{FieldText(p.ip),        FieldText(p.subMask), FieldText(p.gateway),
                     FieldText(p.dnsServer), p.dataPort,           p.httpPort};
}

void CNetWorkConfigWnd::RefreshApplyButton() {
    const std::optional<Reference> current = CurrentReference();
    if (!current) {
        return;
    }
    const Reference& reference = *current;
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

std::string CNetWorkConfigWnd::AddressInUseQuestion(const std::string& ip,
                                                    const std::string& user) {
    return ip + " is used by " + user + ". Apply anyway?";
}

UINT OpenNetworkConfigFor(CWindowWnd* owner, DeviceRecord* searchRecord,
                          const SearchEndpoints* endpoints, AddressUserLookup addressUser) {
    if (searchRecord == nullptr) {
        return 0;
    }
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_broadcastMode = true;
    dialog->m_searchRecord = searchRecord;
    dialog->m_mainWindow = owner;
    dialog->m_addressUser = std::move(addressUser);
    if (endpoints != nullptr) {
        dialog->m_endpoints = *endpoints;
    }
    return lt::ui::RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH,
                                  CNetWorkConfigWnd::HEIGHT);
}

UINT OpenNetworkConfigFor(CWindowWnd* owner, CUpgradeDevice* device,
                          AddressUserLookup addressUser) {
    if (device == nullptr || device->Online() == 0) {
        return 0;
    }
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_device = device;
    dialog->m_mainWindow = owner;
    dialog->m_addressUser = std::move(addressUser);
    return lt::ui::RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH,
                                  CNetWorkConfigWnd::HEIGHT);
}
