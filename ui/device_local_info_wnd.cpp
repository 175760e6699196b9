#include "ui/device_local_info_wnd.h"

#include <optional>
#include <string>

#include <QLineEdit>

#include "device/offline_reason.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"
#include "toolkit/edit.h"
#include "ui/address_edits.h"
#include "ui/decimal_text.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;

namespace {

// Shows one value and sets whether it can be edited. An unbound edit is skipped, so one missing
// control does not stop the others from being filled. The view need not end in a null character,
// hence the copy into a string before c_str.
void FillEdit(CEditUI* edit, std::string_view text, bool enabled) {
    if (edit == nullptr) {
        return;
    }
    edit->SetEnabled(enabled);
    edit->SetText(std::string(text).c_str());
    // A text wider than its field shows its start, not its end.
    if (QLineEdit* native = edit->NativeEdit()) {
        native->setCursorPosition(0);
    }
}

}  // namespace

LPCTSTR CDeviceLocalInfoWnd::WindowClassName() const {
    return "device_local_info_wnd";
}

LRESULT CDeviceLocalInfoWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_okBtn, m_cancelBtn);
    if (m_pwdEdit != nullptr) {
        m_pwdEdit->SetPasswordMode(true);
    }
    return 0;
}

void CDeviceLocalInfoWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        FillDeviceInfo();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        if (msg.pSender == m_okBtn) {
            if (m_device != nullptr && StoreDeviceInfo()) {
                Close(IDOK);
            }
        } else if (msg.pSender == m_cancelBtn) {
            Close(IDCANCEL);
        }
    }
}

void CDeviceLocalInfoWnd::FillDeviceInfo() {
    if (m_device == nullptr) {
        return;
    }
    // The status thread writes mac and version and reads the rest at its
    // logins: everything is copied under the device's lock.
    const DeviceRecord record = m_device->RecordCopy();
    const std::string user = m_device->UserName();
    const std::string password = m_device->Password();
    const bool offline = m_device->Online() == 0;
    FillEdit(m_devTypeEdit, DeviceKindName(record.devType, KindPlace::InfoDialog) + m_kindNote,
             false);
    FillEdit(m_ipEdit, FieldText(record.ip), false);
    FillEdit(m_macEdit, FieldText(record.mac), false);
    m_shownDataPort = std::to_string(static_cast<int32_t>(record.dataPort));
    FillEdit(m_dataPortEdit, m_shownDataPort, offline);
    FillEdit(m_httpPortEdit, std::to_string(record.httpPort), false);
    FillEdit(m_userEdit, user, offline);
    FillEdit(m_pwdEdit, password, offline);
    FillEdit(m_deviceIdEdit, FieldText(record.deviceId), false);
    FillEdit(m_versionEdit, FieldText(record.version), false);
    if (m_statusLabel != nullptr) {
        const std::string why =
            offline ? lt::device::OfflineReasonOf(*m_device, lt::discovery::LocalNetworks())
                    : std::string();
        const std::string status = !offline      ? std::string("Online")
                                   : why.empty() ? std::string("Offline")
                                                 : "Offline: " + why;
        m_statusLabel->SetText(status.c_str());
        m_statusLabel->SetToolTip(status.c_str());
        m_statusLabel->SetTextColor(offline ? OFFLINE_COLOR : ONLINE_COLOR);
    }
    if (m_moreRows != nullptr) {
        m_moreRows->SetVisible(m_moreFacts.has_value());
    }
    if (m_moreFacts) {
        FillEdit(m_makerEdit, m_moreFacts->maker, false);
        FillEdit(m_modelEdit, m_moreFacts->model, false);
        FillEdit(m_serialEdit, m_moreFacts->serialNumber, false);
        FillEdit(m_hardwareEdit, m_moreFacts->hardwareId, false);
        FillEdit(m_clockEdit, m_moreFacts->clockOffset, false);
        // Hours off may not fit the field; the tip shows them whole.
        if (m_clockEdit != nullptr) {
            m_clockEdit->SetToolTip(m_moreFacts->clockOffset.c_str());
        }
    }
}

bool CDeviceLocalInfoWnd::StoreDeviceInfo() {
    if (m_device == nullptr) {
        return false;
    }
    // A changed port is checked as the manual add checks it: digits only,
    // 1 to 65535, empty for 0. The value shown as read is kept as it is.
    std::optional<uint32_t> port;
    if (m_dataPortEdit != nullptr && m_dataPortEdit->GetText() != m_shownDataPort) {
        const std::optional<uint16_t> typed =
            lt::ui::PortValue(m_dataPortEdit->GetText().c_str(), true);
        lt::ui::MarkEditBorder(m_dataPortEdit, typed.has_value());
        if (!typed) {
            return false;
        }
        port = *typed;
    }
    std::string user = m_device->UserName();
    std::string password = m_device->Password();
    if (m_userEdit != nullptr) {
        user = m_userEdit->GetText();
    }
    if (m_pwdEdit != nullptr) {
        password = m_pwdEdit->GetText();
    }
    // Cut to 23 characters each; the status thread reads them at its next
    // login, so they are written under the device's lock.
    m_device->SetCredentials(user, password);
    if (port) {
        m_device->SetDataPort(*port);
    }
    return true;
}

UINT OpenDeviceInfoFor(CWindowWnd* owner, CUpgradeDevice* device, const std::string& kindNote,
                       const std::optional<DeviceMoreFacts>& moreFacts) {
    if (device == nullptr) {
        return 0;
    }
    auto* dialog = new CDeviceLocalInfoWnd;
    dialog->m_device = device;
    dialog->m_kindNote = kindNote;
    dialog->m_moreFacts = moreFacts;
    return lt::ui::RunModalDialog(dialog, owner, CDeviceLocalInfoWnd::WIDTH,
                                  moreFacts ? CDeviceLocalInfoWnd::HEIGHT_WITH_MORE
                                            : CDeviceLocalInfoWnd::HEIGHT);
}
