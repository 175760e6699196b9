// The main window's openers of the two dialogs that the context menu's
// commands ask for (through WM_OPEN_DEVICE_INFO and WM_OPEN_NETWORK_CONFIG),
// and what it does once the network dialog has applied a change.
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "toolkit/list.h"
#include "ui/device_local_info_wnd.h"
#include "ui/network_config_wnd.h"

void CMainSearchWnd::OpenDeviceInfo() {
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device != nullptr) {
        // How the dialog was closed does not matter here.
        OpenDeviceInfoFor(this, device);
    }
}

void CMainSearchWnd::OpenNetworkConfig() {
    if (m_menuFromSearchList != 0) {
        const int row =
            m_controls.searchList != nullptr ? m_controls.searchList->SelectedIndex() : -1;
        if (row < 0 || row >= m_resultCount) {
            return;
        }
        // Tests never let the change frame leave loopback.
        OpenNetworkConfigFor(this, &m_searchResults[row],
                             m_searchSeam ? &m_searchEndpoints : nullptr);
        return;
    }
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device != nullptr && device->m_online.load() != 0) {
        OpenNetworkConfigFor(this, device);
    }
}

void CMainSearchWnd::OnNetworkApplied() {
    if (m_controls.devicesList == nullptr) {
        return;
    }
    const int row = m_controls.devicesList->SelectedIndex();
    if (row >= 0) {
        SetCellText(m_controls.devicesList, row, 1, "Offline");
    }
}
