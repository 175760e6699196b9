// The main window's notification dispatcher: by notification type first,
// then by the sending control (for clicks, the table BindControls builds);
// the first match decides.
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/questions.h"
#include "device/staged_files.h"
#include "config/maintenance.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
#include "site/activity_log.h"
#include "toolkit/button.h"
#include "toolkit/container.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/background_work.h"
#include "ui/menu_wnd.h"

void CMainSearchWnd::HandleNotification(TNotifyUI& msg) {
    using Handler = void (CMainSearchWnd::*)(TNotifyUI&);
    struct Row {
        const char* type;
        Handler handle;
    };
    static constexpr Row rows[] = {
        {DUI_MSGTYPE_WINDOWINIT, &CMainSearchWnd::OnWindowInit},
        {DUI_MSGTYPE_SELECTCHANGED, &CMainSearchWnd::OnSelectChanged},
        {DUI_MSGTYPE_CLICK, &CMainSearchWnd::OnClick},
        {DUI_MSGTYPE_MENU, &CMainSearchWnd::OnContextMenu},
        {"menu_local_info", &CMainSearchWnd::OnInfoCommand},
        {"menu_remote_info", &CMainSearchWnd::OnInfoCommand},
        {"menu_local_delete", &CMainSearchWnd::OnDeleteCommand},
        {"menu_remote_delete", &CMainSearchWnd::OnDeleteCommand},
        {"menu_network", &CMainSearchWnd::OnNetworkCommand},
        {"menu_default", &CMainSearchWnd::OnRestoreCommand},
        {"menu_restart", &CMainSearchWnd::OnRestartCommand},
        {"menu_set_time", &CMainSearchWnd::OnSetTimeCommand},
        {"menu_change_password", &CMainSearchWnd::OnChangePasswordCommand},
        {"menu_webpage", &CMainSearchWnd::OnWebPageCommand},
        {"menu_copy_ip", &CMainSearchWnd::OnCopyAddressCommand},
        {"menu_copy_mac", &CMainSearchWnd::OnCopyMacCommand},
        {"menu_restart_ticked", &CMainSearchWnd::OnRestartTickedCommand},
        {"menu_change_login", &CMainSearchWnd::OnChangeLoginCommand},
        {"menu_site_open", &CMainSearchWnd::OnOpenSiteCommand},
        {"menu_site_saveas", &CMainSearchWnd::OnSaveSiteAsCommand},
        {"menu_site_import", &CMainSearchWnd::OnImportCommand},
        {"menu_site_exportdevices", &CMainSearchWnd::OnExportDevicesCommand},
        {"menu_site_exportsearch", &CMainSearchWnd::OnExportSearchCommand},
        {"menu_site_log", &CMainSearchWnd::OnLogCommand},
        {"menu_site_exportreport", &CMainSearchWnd::OnExportReportCommand},
        {"menu_column_name", &CMainSearchWnd::OnColumnCommand},
        {"menu_column_serial", &CMainSearchWnd::OnColumnCommand},
        {"menu_column_dataport", &CMainSearchWnd::OnColumnCommand},
        {DUI_MSGTYPE_ITEMCLICK, &CMainSearchWnd::OnItemClick},
        {DUI_MSGTYPE_ITEMSELECT, &CMainSearchWnd::OnItemSelect},
        {DUI_MSGTYPE_HEADERCLICK, &CMainSearchWnd::OnHeaderClick},
        {DUI_MSGTYPE_TEXTCHANGED, &CMainSearchWnd::OnFilterEdited},
        {DUI_MSGTYPE_DROPDOWN, &CMainSearchWnd::OnTickMenuDropDown},
    };
    for (const Row& row : rows) {
        if (msg.sType == row.type) {
            (this->*row.handle)(msg);
            // Whatever a command changed of the list (ticks too) is saved
            // once the events are through; an unchanged list costs a write.
            if (msg.sType != DUI_MSGTYPE_WINDOWINIT) {
                SiteChanged();
                ScheduleListCounts();
            }
            return;
        }
    }
}

void CMainSearchWnd::OnWindowInit(TNotifyUI&) {
    InitManualPage();
    RestoreViewSettings();
    InitSite();
    ShowListCounts();
    // The keyboard focus starts on the window itself, not in the first edit
    // of the layout (the firmware path, where a cursor would invite typing).
    ::SetFocus(m_hWnd);
}

// Turns the two menu buttons into page indexes: 0 is the search page, 1 the manual page. ShowNote
// relies on the same numbers, so reordering the pages means changing both.
void CMainSearchWnd::OnSelectChanged(TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    auto* tabs = dynamic_cast<CTabLayoutUI*>(m_paintManager->FindControl("tabctrl"));
    const CDuiString& name = msg.pSender->GetName();
    if (tabs == nullptr) {
        return;
    }
    if (name == "searchmenubtn") {
        tabs->SelectItem(0);
    } else if (name == "manualmenubtn") {
        tabs->SelectItem(1);
    }
}

void CMainSearchWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (sender == nullptr) {
        return;
    }
    for (const ClickAction& action : m_clickActions) {
        if (sender == action.control) {
            (this->*action.run)();
            return;
        }
    }
    const MainWindowControls& c = m_controls;
    if (const int row = RowOfTickBox(c.searchList, sender); row >= 0) {
        OnRowTickBoxClicked(c.searchList, c.searchCheckBox, row, nullptr);
    } else if (const int deviceRow = RowOfTickBox(c.devicesList, sender); deviceRow >= 0) {
        OnRowTickBoxClicked(c.devicesList, c.deviceListCheckBox, deviceRow, &m_list.Devices());
    }
}

void CMainSearchWnd::ShowSearchNote(const std::string& text) {
    if (m_controls.searchHint != nullptr) {
        m_controls.searchHint->SetText(text.c_str());
        // A detail belonged to the note this one replaces.
        m_controls.searchHint->SetToolTip("");
    }
}

// Chooses the hint of the page the user is looking at. Without the tab control, or on any page but
// 1, the search page's hint is used.
void CMainSearchWnd::ShowNote(const std::string& text) {
    auto* tabs = dynamic_cast<CTabLayoutUI*>(m_paintManager->FindControl("tabctrl"));
    CLabelUI* hint = tabs != nullptr && tabs->GetCurSel() == 1 ? m_controls.manualHint
                                                                : m_controls.searchHint;
    if (hint != nullptr) {
        hint->SetText(text.c_str());
    }
}

bool CMainSearchWnd::OnListKey(WPARAM key) {
    CListUI* list = nullptr;
    for (CControlUI* c = m_paintManager->GetFocus(); c != nullptr && list == nullptr;
         c = c->GetParent()) {
        if (c == m_controls.searchList || c == m_controls.devicesList) {
            list = static_cast<CListUI*>(c);
        }
    }
    if (list == nullptr) {
        return false;
    }
    const bool devices = list == m_controls.devicesList;
    if (key == VK_SPACE) {
        // Upgrade mode keeps the device ticks, as it does for the mouse.
        if (!devices) {
            ToggleSelectedRowTick(list, m_controls.searchCheckBox, nullptr);
        } else if (!m_batch.IsRunning()) {
            ToggleSelectedRowTick(list, m_controls.deviceListCheckBox, &m_list.Devices());
        }
        return true;
    }
    if (key == VK_DELETE && devices && m_controls.deleteAllBtn != nullptr) {
        (void)m_controls.deleteAllBtn->Activate();
        return true;
    }
    return false;
}

void CMainSearchWnd::OnMinimizeButton() {
    SendMessageA(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CMainSearchWnd::OnSearchHeaderBox() {
    // The box still reports its state from before the click.
    SetAllRowTicks(m_controls.searchList, !m_controls.searchCheckBox->GetCheck());
}

void CMainSearchWnd::OnDeviceHeaderBox() {
    const bool ticked = !m_controls.deviceListCheckBox->GetCheck();
    SetAllRowTicks(m_controls.devicesList, ticked);
    // The devices remember the ticks their rows show: a refill, a Delete
    // and the site all read them there.
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        device->SetTicked(ticked ? 1 : 0);
    }
}

void CMainSearchWnd::OnCloseButton() {
    if (m_closing) {
        return;
    }
    if (m_batch.IsRunning() && !ConfirmQuitDuringUpgrade(m_hWnd)) {
        return;
    }
    // The window goes at once: the last save may wait for the secret store,
    // and a batch's staged copies can take seconds to delete; the program
    // quits when they are gone.
    ::ShowWindow(m_hWnd, SW_HIDE);
    FinishSite();
    m_closing = true;
    lt::ui::RunInBackground<bool>(
        m_poster,
        [prepared = m_batch.TakePreparedFirmware()] {
            // A copy of a chosen file that is still in progress stops.
            if (prepared) {
                prepared->Discard();
            }
            // Only what this program staged: another window or the CLI may
            // stage into the same folder.
            RemoveOwnStagedFiles();
            return true;
        },
        [](bool) { PostQuitMessage(0); });
}

void CMainSearchWnd::OnContextMenu(TNotifyUI& msg) {
    if (OnHeaderMenu(msg) || m_batch.IsRunning() || msg.pSender == nullptr) {
        return;
    }
    int32_t kind = MENU_KIND_BROADCAST;
    if (msg.pSender->GetName() == "deviceslistctrl") {
        m_menuFromSearchList = 0;
        ToggleSelectedRowTick(m_controls.devicesList, m_controls.deviceListCheckBox, &m_list.Devices());
        CUpgradeDevice* device = DeviceAtCurrentRow();
        if (device == nullptr) {
            return;
        }
        kind = device->Online() == 0 ? MENU_KIND_LOCAL : MENU_KIND_REMOTE;
    } else {
        m_menuFromSearchList = 1;
        if (m_controls.searchList == nullptr || m_controls.searchList->SelectedIndex() == -1) {
            return;
        }
    }
    POINT at = msg.ptMouse;
    ::ClientToScreen(m_hWnd, &at);
    // The menu deletes itself when it closes.
    CMenuWnd* menu = ShowContextMenu(msg.pSender, kind, at);
    if (kind == MENU_KIND_REMOTE) {
        OfferSettingsCommands(menu);
    }
}

// Posted rather than called, so the dialog opens from the message loop after this notification has
// been dealt with.
void CMainSearchWnd::OnInfoCommand(TNotifyUI&) {
    PostMessageA(WM_OPEN_DEVICE_INFO, 0, 0);
}

void CMainSearchWnd::OnDeleteCommand(TNotifyUI&) {
    if (m_controls.devicesList == nullptr) {
        return;
    }
    const int row = m_controls.devicesList->SelectedIndex();
    if (row == -1) {
        return;
    }
    RemoveDeviceAt(row);
}

void CMainSearchWnd::OnNetworkCommand(TNotifyUI&) {
    PostMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
}

void CMainSearchWnd::OnRestoreCommand(TNotifyUI&) {
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device == nullptr || device->Online() == 0) {
        return;
    }
    const std::string ip(lt::discovery::FieldText(device->RecordCopy().ip));
    // The question runs a loop of its own: the list may change meanwhile.
    // An ONVIF device's restore is the soft one, which keeps its network.
    const bool keepsNetwork = KindOf(*device) == lt::discovery::ProtocolKind::Onvif;
    if (!ConfirmFactoryRestore(m_hWnd, ip, keepsNetwork) || DeviceAtCurrentRow() != device) {
        return;
    }
    RunMaintenance(&RestoreFactoryDefaults, "Restoring…");
}

void CMainSearchWnd::OnRestartCommand(TNotifyUI&) {
    RunMaintenance(&RestartDevice, "Restarting…");
}

void CMainSearchWnd::RunMaintenance(
    lt::device::Status (*command)(lt::device::CDeviceProtocol& protocol, int32_t login,
                                  const DeviceRecord& record),
    const char* runningText) {
    (void)RunMaintenanceOn(DeviceAtCurrentRow(), command, runningText);
}

bool CMainSearchWnd::RunMaintenanceOn(
    CUpgradeDevice* device,
    lt::device::Status (*command)(lt::device::CDeviceProtocol& protocol, int32_t login,
                                  const DeviceRecord& record),
    const char* runningText) {
    if (device == nullptr || device->Online() == 0 || IsBusy(device)) {
        return false;
    }
    lt::device::CDeviceProtocol* protocol = &device->Protocol();
    const int32_t login = device->LoginHandle();
    const DeviceRecord record = device->RecordCopy();
    using Command = lt::device::Status (*)(lt::device::CDeviceProtocol&, int32_t,
                                           const DeviceRecord&);
    const bool restore = command == static_cast<Command>(&RestoreFactoryDefaults);
    const char* const action =
        restore ? lt::site::log_action::RESTORED : lt::site::log_action::RESTARTED;
    const char* const failedText = restore ? "Restore failed" : "Restart failed";
    auto result = std::make_shared<lt::device::Status>();
    RunDeviceOperation(
        device, runningText,
        [command, protocol, login, record, result] { *result = command(*protocol, login, record); },
        [this, device, action, failedText, result](int row) {
            if (!result->ok) {
                // The device never took it: it does not restart, and the
                // row and the log say so instead of "Offline".
                LogDevice(action, device->RecordCopy(),
                          QStringLiteral("Failed: %1.").arg(QString::fromStdString(result->reason)),
                          KindOf(*device));
                SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, failedText);
                const std::string tip = std::string(failedText) + ": " + result->reason + ".";
                SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, tip.c_str());
                return;
            }
            LogDevice(action, device->RecordCopy(), QString(), KindOf(*device));
            // The device restarts; its status thread notices and logs in
            // again once it answers.
            device->MarkOffline();
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Offline");
            SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "");
        });
    return true;
}

CUpgradeDevice* CMainSearchWnd::DeviceAtCurrentRow() const {
    if (m_controls.devicesList == nullptr) {
        return nullptr;
    }
    const int row = m_controls.devicesList->SelectedIndex();
    if (row < 0 || row >= static_cast<int>(m_list.Devices().size())) {
        return nullptr;
    }
    return m_list.Devices()[static_cast<size_t>(row)].get();
}

void CMainSearchWnd::OnItemSelect(TNotifyUI& msg) {
    if (msg.pSender == nullptr || OnTickMenu(msg)) {
        return;
    }
    const int row = static_cast<int>(msg.wParam);
    if (msg.pSender == m_controls.searchList) {
        if (!TickRangeTo(m_controls.searchList, row)) {
            ToggleSelectedRowTick(m_controls.searchList, m_controls.searchCheckBox, nullptr);
        }
    } else if (msg.pSender == m_controls.devicesList && !m_batch.IsRunning()) {
        if (!TickRangeTo(m_controls.devicesList, row)) {
            ToggleSelectedRowTick(m_controls.devicesList, m_controls.deviceListCheckBox,
                                  &m_list.Devices());
        }
    }
}
