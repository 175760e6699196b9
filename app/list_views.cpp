#include "app/list_views.h"

#include <cstdio>

#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "discovery/address_plan.h"
#include "discovery/device_kind.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;

namespace {

// The device of `row` of the device list, or null (the search list, a row
// without a device).
CUpgradeDevice* DeviceOfRow(const OwnedDevices* devices, int row) {
    if (devices == nullptr || row < 0 || row >= static_cast<int>(devices->size())) {
        return nullptr;
    }
    return (*devices)[static_cast<size_t>(row)].get();
}

}  // namespace

void OnRowTickBoxClicked(CListUI* list, CCheckBoxUI* headerBox, int row,
                         const OwnedDevices* devices) {
    CCheckBoxUI* tick = RowTickBox(list, row);
    if (tick == nullptr) {
        return;
    }
    // The box still shows its state from before the click.
    const bool wasTicked = tick->GetCheck();
    if (CUpgradeDevice* device = DeviceOfRow(devices, row)) {
        device->SetTicked(wasTicked ? 0 : 1);
    }
    if (wasTicked && headerBox != nullptr && headerBox->GetCheck()) {
        headerBox->SetCheck(false, false);
    }
}

void ToggleSelectedRowTick(CListUI* list, CCheckBoxUI* headerBox, const OwnedDevices* devices) {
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
    if (CUpgradeDevice* device = DeviceOfRow(devices, row)) {
        device->SetTicked(wasTicked ? 0 : 1);
    }
    if (wasTicked && headerBox != nullptr && headerBox->GetCheck()) {
        headerBox->SetCheck(false, false);
    }
}

bool IsAnySearchResultTicked(CListUI* searchList, int resultCount) {
    for (int row = 0; row < resultCount; ++row) {
        CCheckBoxUI* tick = RowTickBox(searchList, row);
        if (tick != nullptr && tick->GetCheck()) {
            return true;
        }
    }
    return false;
}

void FillSearchList(CListUI* list, const DeviceRecord* results, int count) {
    if (list == nullptr) {
        return;
    }
    list->KeepRows(count);
    for (int i = 0; i < count; ++i) {
        const DeviceRecord& record = results[i];
        const std::string ip(FieldText(record.ip));
        const std::string mac(FieldText(record.mac));
        const std::string version(FieldText(record.version));
        char httpPort[8];
        std::snprintf(httpPort, sizeof httpPort, "%d", static_cast<int>(record.httpPort));
        const char* texts[] = {DeviceKindName(record.devType, KindPlace::List), ip.c_str(),
                               mac.c_str(), httpPort, version.c_str()};
        SetTextRow(list, i, false, texts, 5);
    }
    MarkSearchList(list, results, count);
}

void MarkSearchList(CListUI* list, const DeviceRecord* results, int count) {
    const std::vector<lt::discovery::ResultMark> marks =
        lt::discovery::MarkResults(results, count, lt::discovery::LocalNetworks());
    for (int i = 0; i < count; ++i) {
        const lt::discovery::ResultMark& mark = marks[static_cast<size_t>(i)];
        const CellMark* look = mark.sharedWith > 0 ? &CONFLICT_MARK
                               : !mark.reachable   ? &UNREACHABLE_MARK
                                                   : nullptr;
        struct {
            int column;
            const CellMark* look;
        } cells[] = {{SEARCH_IP_COLUMN, look},
                     {SEARCH_MAC_COLUMN, mark.macSharedWith > 0 ? &CONFLICT_MARK : nullptr}};
        // The row holds one tooltip for both cells: the plain cell goes
        // first, so that putting it back does not clear the other's.
        if (cells[0].look != nullptr) {
            std::swap(cells[0], cells[1]);
        }
        for (const auto& cell : cells) {
            SetCellMark(list, i, cell.column, cell.look, mark.tooltip.c_str());
        }
    }
}

void FillDeviceList(CListUI* list, const OwnedDevices& devices) {
    if (list == nullptr) {
        return;
    }
    list->KeepRows(static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
        ShowDeviceRow(list, static_cast<int>(i), *devices[i]);
    }
}

void ShowDeviceRow(CListUI* list, int row, const CUpgradeDevice& device) {
    // mac and version may change on the device's thread meanwhile.
    const DeviceRecord record = device.RecordCopy();
    const std::string ip(FieldText(record.ip));
    const std::string mac(FieldText(record.mac));
    const std::string version(FieldText(record.version));
    const char* texts[] = {device.Online() != 0 ? "Online" : "Offline",
                           DeviceKindName(record.devType, KindPlace::List), ip.c_str(), mac.c_str(),
                           version.c_str()};
    SetTextRow(list, row, device.Ticked() != 0, texts, 5);
    // A reused row may still show another device's result.
    if (!device.ProgressText().empty() || !std::string_view(CellText(list, row, DEVICE_PROGRESS_COLUMN)).empty()) {
        SetCellText(list, row, DEVICE_PROGRESS_COLUMN, device.ProgressText().c_str());
    }
}

void CMainSearchWnd::RefillSearchList() {
    FillSearchList(m_controls.searchList, m_search.Results(), m_search.ResultCount());
}

void CMainSearchWnd::AppendDeviceRow() {
    CListUI* list = m_controls.devicesList;
    const int row = static_cast<int>(m_list.Devices().size()) - 1;
    // Rows follow the devices one to one; a list out of step is built anew.
    if (list == nullptr || row < 0 || list->GetCount() != row) {
        RefillDeviceList();
        return;
    }
    ShowDeviceRow(list, row, *m_list.Devices().back());
    if (m_batch.IsRunning()) {
        EnableRowTicks(list, false);
    }
    // A header box that ticked every row no longer does once an unticked
    // row is added.
    if (m_list.Devices().back()->Ticked() == 0 && m_controls.deviceListCheckBox != nullptr) {
        m_controls.deviceListCheckBox->SetCheck(false, false);
    }
}

void CMainSearchWnd::RefillDeviceList() {
    FillDeviceList(m_controls.devicesList, m_list.Devices());
    if (m_batch.IsRunning()) {
        // The batch's rows keep their ticks as the batch found them.
        EnableRowTicks(m_controls.devicesList, false);
    }
    ShowRunningOperations();
}
