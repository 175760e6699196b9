// The main window's notification dispatcher: by notification type first,
// then by the sending control; the first match decides.
#include <cstring>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/staging_folder.h"
#include "config/maintenance.h"
#include "device/upgrade_device.h"
#include "toolkit/button.h"
#include "toolkit/container.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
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
        {DUI_MSGTYPE_ITEMSELECT, &CMainSearchWnd::OnItemSelect},
    };
    for (const Row& row : rows) {
        if (msg.sType == row.type) {
            (this->*row.handle)(msg);
            return;
        }
    }
}

void CMainSearchWnd::OnWindowInit(TNotifyUI&) {
    InitManualPage();
    // The keyboard focus starts on the window itself, not in the first edit
    // of the layout (the firmware path, where a cursor would invite typing).
    ::SetFocus(m_hWnd);
}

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
    if (sender == m_minBtn) {
        SendMessageA(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == m_closeBtn) {
        OnCloseButton();
    } else if (sender == m_scanBtn) {
        ChooseUpgradeFile();
    } else if (sender == m_searchBtn) {
        StartSearch();
    } else if (sender == m_addSearchBtn) {
        AddTickedResults("admin", "");
        FillDeviceList(*this);
    } else if (sender == m_modifyBtn) {
        AddTickedResultsWithLogin();
    } else if (sender == m_addManualBtn) {
        AddDeviceByHand();
    } else if (sender == m_searchCheckBox) {
        // The box still reports its state from before the click.
        SetAllRowTicks(m_searchList, !m_searchCheckBox->GetCheck());
    } else if (sender == m_deviceListCheckBox) {
        SetAllRowTicks(m_devicesList, !m_deviceListCheckBox->GetCheck());
    } else if (sender == m_deleteAllBtn) {
        DeleteTickedDevices();
    } else if (sender == m_upgradeAllBtn) {
        UpgradeTickedDevices();
    } else if (sender == m_stopUpgradeBtn) {
        StopUpgrade();
    } else if (const int row = RowOfTickBox(m_searchList, sender); row >= 0) {
        OnRowTickBoxClicked(*this, m_searchList, m_searchCheckBox, row);
    } else if (const int deviceRow = RowOfTickBox(m_devicesList, sender); deviceRow >= 0) {
        OnRowTickBoxClicked(*this, m_devicesList, m_deviceListCheckBox, deviceRow);
    }
}

void CMainSearchWnd::OnCloseButton() {
    ClearStagingFolder(StagingFolderPath());
    PostQuitMessage(0);
}

void CMainSearchWnd::OnContextMenu(TNotifyUI& msg) {
    if (m_upgradeRunning != 0 || msg.pSender == nullptr) {
        return;
    }
    int32_t kind = MENU_KIND_BROADCAST;
    if (msg.pSender->GetName() == "deviceslistctrl") {
        m_menuFromSearchList = 0;
        ToggleSelectedRowTick(*this, m_devicesList, m_deviceListCheckBox);
        CUpgradeDevice* device = DeviceAtCurrentRow();
        if (device == nullptr) {
            return;
        }
        kind = device->m_online.load() == 0 ? MENU_KIND_LOCAL : MENU_KIND_REMOTE;
    } else {
        m_menuFromSearchList = 1;
        if (m_searchList == nullptr || m_searchList->SelectedIndex() == -1) {
            return;
        }
    }
    POINT at = msg.ptMouse;
    ::ClientToScreen(m_hWnd, &at);
    // The menu deletes itself when it closes.
    ShowContextMenu(msg.pSender, kind, at);
}

void CMainSearchWnd::OnInfoCommand(TNotifyUI&) {
    PostMessageA(WM_OPEN_DEVICE_INFO, 0, 0);
}

void CMainSearchWnd::OnDeleteCommand(TNotifyUI&) {
    if (m_devicesList == nullptr) {
        return;
    }
    const int row = m_devicesList->SelectedIndex();
    if (row == -1) {
        return;
    }
    RemoveDeviceAt(row);
}

void CMainSearchWnd::OnNetworkCommand(TNotifyUI&) {
    PostMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
}

void CMainSearchWnd::OnRestoreCommand(TNotifyUI&) {
    RunMaintenance(&RestoreFactoryDefaults);
}

void CMainSearchWnd::OnRestartCommand(TNotifyUI&) {
    RunMaintenance(&RestartDevice);
}

void CMainSearchWnd::RunMaintenance(void (*command)(CUpgradeDevice*)) {
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device == nullptr || device->m_online.load() == 0) {
        return;
    }
    command(device);
    // The device restarts; its status thread notices and logs in again
    // once it answers.
    device->m_online.store(0);
    SetCellText(m_devicesList, m_devicesList->SelectedIndex(), 1, "Offline");
}

CUpgradeDevice* CMainSearchWnd::DeviceAtCurrentRow() const {
    if (m_devicesList == nullptr) {
        return nullptr;
    }
    const int row = m_devicesList->SelectedIndex();
    if (row < 0 || row >= static_cast<int>(m_devices.size())) {
        return nullptr;
    }
    return m_devices[static_cast<size_t>(row)];
}

void CMainSearchWnd::OnItemSelect(TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender == m_searchList) {
        ToggleSelectedRowTick(*this, m_searchList, m_searchCheckBox);
    } else if (msg.pSender == m_devicesList && m_upgradeRunning == 0) {
        ToggleSelectedRowTick(*this, m_devicesList, m_deviceListCheckBox);
    }
}
