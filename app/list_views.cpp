#include "app/list_views.h"

#include <cstdio>

#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;

void OnRowTickBoxClicked(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox, int row) {
    CCheckBoxUI* tick = RowTickBox(list, row);
    if (tick == nullptr) {
        return;
    }
    // The box still shows its state from before the click.
    const bool wasTicked = tick->GetCheck();
    if (list == window.m_devicesList && row < static_cast<int>(window.m_devices.size())) {
        window.m_devices[static_cast<size_t>(row)]->m_ticked = wasTicked ? 0 : 1;
    }
    if (wasTicked && headerBox != nullptr && headerBox->GetCheck()) {
        headerBox->SetCheck(false, false);
    }
}

void ToggleSelectedRowTick(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox) {
    if (list == nullptr) {
        return;
    }
    const int row = list->SelectedIndex();
    CCheckBoxUI* tick = RowTickBox(list, row);
    if (tick == nullptr) {
        return;
    }
    const bool wasTicked = tick->GetCheck();
    tick->SetCheck(!wasTicked, false);
    if (list == window.m_devicesList && row < static_cast<int>(window.m_devices.size())) {
        window.m_devices[static_cast<size_t>(row)]->m_ticked = wasTicked ? 0 : 1;
    }
    if (wasTicked && headerBox != nullptr && headerBox->GetCheck()) {
        headerBox->SetCheck(false, false);
    }
}

bool IsAnySearchResultTicked(const CMainSearchWnd& window) {
    for (int row = 0; row < window.m_resultCount; ++row) {
        CCheckBoxUI* tick = RowTickBox(window.m_searchList, row);
        if (tick != nullptr && tick->GetCheck()) {
            return true;
        }
    }
    return false;
}

void FillSearchList(CMainSearchWnd& window) {
    CListUI* list = window.m_searchList;
    if (list == nullptr) {
        return;
    }
    list->RemoveAll();
    for (int i = 0; i < window.m_resultCount; ++i) {
        const DeviceRecord& record = window.m_searchResults[i];
        const std::string ip(FieldText(record.ip));
        const std::string mac(FieldText(record.mac));
        const std::string version(FieldText(record.version));
        char httpPort[8];
        std::snprintf(httpPort, sizeof httpPort, "%d", static_cast<int>(record.httpPort));
        const char* texts[] = {DeviceKindName(record.devType, KindPlace::List), ip.c_str(),
                               mac.c_str(), httpPort, version.c_str()};
        AddTextRow(list, i, false, texts, 5);
    }
}

void FillDeviceList(CMainSearchWnd& window) {
    CListUI* list = window.m_devicesList;
    if (list == nullptr) {
        return;
    }
    list->RemoveAll();
    for (size_t i = 0; i < window.m_devices.size(); ++i) {
        const CUpgradeDevice* device = window.m_devices[i];
        // mac and version may change on the device's thread meanwhile.
        const DeviceRecord record = device->RecordCopy();
        const std::string ip(FieldText(record.ip));
        const std::string mac(FieldText(record.mac));
        const std::string version(FieldText(record.version));
        const char* texts[] = {device->m_online.load() != 0 ? "Online" : "Offline",
                               DeviceKindName(record.devType, KindPlace::List), ip.c_str(),
                               mac.c_str(), version.c_str()};
        AddTextRow(list, static_cast<int>(i), device->m_ticked != 0, texts, 5);
    }
}
