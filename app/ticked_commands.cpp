// The context menu's commands on its row (copying the address or MAC) and
// on the ticked devices of the device list (restarting them, changing their
// login).
#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "app/questions.h"
#include "app/user_info_wnd.h"
#include "config/maintenance.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
#include "site/activity_log.h"
#include "toolkit/dialogs.h"
#include "toolkit/list.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;

namespace {

void Copy(const std::string_view text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

}  // namespace

bool CMainSearchWnd::MenuRowRecord(DeviceRecord& record) const {
    if (m_menuFromSearchList != 0) {
        const int row =
            m_controls.searchList != nullptr ? m_controls.searchList->SelectedIndex() : -1;
        if (row < 0 || row >= m_search.ResultCount()) {
            return false;
        }
        record = m_search.Results()[row];
        return true;
    }
    const CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device == nullptr) {
        return false;
    }
    record = device->RecordCopy();
    return true;
}

void CMainSearchWnd::OnCopyAddressCommand(TNotifyUI&) {
    DeviceRecord record;
    if (MenuRowRecord(record) && !FieldText(record.ip).empty()) {
        Copy(FieldText(record.ip));
        ShowNote(CopiedNote(std::string(FieldText(record.ip))));
    }
}

void CMainSearchWnd::OnCopyMacCommand(TNotifyUI&) {
    DeviceRecord record;
    if (!MenuRowRecord(record)) {
        return;
    }
    // A hand-added device has no MAC until the search has found it.
    if (FieldText(record.mac).empty()) {
        ShowNote("The MAC of this device is not known yet.");
        return;
    }
    Copy(FieldText(record.mac));
    ShowNote(CopiedNote(std::string(FieldText(record.mac))));
}

std::vector<CUpgradeDevice*> CMainSearchWnd::TickedDevices() const {
    std::vector<CUpgradeDevice*> ticked;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        if (device->Ticked() != 0) {
            ticked.push_back(device.get());
        }
    }
    return ticked;
}

void CMainSearchWnd::OnRestartTickedCommand(TNotifyUI&) {
    const std::vector<CUpgradeDevice*> ticked = TickedDevices();
    if (ticked.empty()) {
        ShowNote(NOTHING_TICKED_IN_DEVICES);
        return;
    }
    if (!ConfirmRestartTicked(m_hWnd, static_cast<int>(ticked.size()))) {
        return;
    }
    // The question ran a loop of its own: a device may have gone meanwhile.
    int started = 0;
    int left = 0;
    for (CUpgradeDevice* device : ticked) {
        const bool listed = SerialOf(device) != 0;
        const bool upgrading = m_batch.IsUpgrading(device);
        if (listed && !upgrading && RunMaintenanceOn(device, &RestartDevice, "Restarting…")) {
            ++started;
        } else if (listed) {
            ++left;
        }
    }
    ShowNote(RestartTickedNote(started, left));
}

void CMainSearchWnd::OnChangeLoginCommand(TNotifyUI&) {
    if (TickedDevices().empty()) {
        ShowNote(NOTHING_TICKED_IN_DEVICES);
        return;
    }
    if (lt::ui::RunModalDialog(new CUserInfoWnd, this, CUserInfoWnd::WIDTH,
                               CUserInfoWnd::HEIGHT) != IDOK) {
        return;
    }
    const LoginCredentials& store = LoginCredentials::Instance();
    int changed = 0;
    int upgrading = 0;
    // Taken again after the dialog's loop, which may have changed the list.
    for (CUpgradeDevice* device : TickedDevices()) {
        device->SetCredentials(std::string(store.userName), std::string(store.password));
        LogDevice(lt::site::log_action::LOGIN_CHANGED, device->RecordCopy(),
                  QStringLiteral("user %1").arg(QString::fromStdString(std::string(store.userName))),
                  KindOf(*device));
        // An upgrading recorder logs in again by itself once it has
        // installed; a new login now would break its upgrade.
        if (m_batch.IsUpgrading(device)) {
            ++upgrading;
            continue;
        }
        // The status thread logs out the old login and logs in with the new.
        device->MarkOffline();
        ++changed;
    }
    ShowNote(LoginChangedNote(changed, upgrading));
}
