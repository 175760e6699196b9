#include "app/list_views.h"

#include <algorithm>
#include <cstdio>

#include "app/main_search_wnd.h"
#include "device/offline_reason.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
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
    // A negative row is refused before the cast to size_t could turn it into a huge index.
    if (devices == nullptr || row < 0 || row >= static_cast<int>(devices->size())) {
        return nullptr;
    }
    return (*devices)[static_cast<size_t>(row)].get();
}

// The status text and, offline, its reason; `networks` null: this PC's now.
void ShowStatus(CListUI* list, int row, const CUpgradeDevice& device, bool online,
                const std::vector<lt::discovery::Subnet>* networks) {
    SetCellText(list, row, DEVICE_STATUS_COLUMN, online ? "Online" : "Offline");
    std::string tip;
    if (!online) {
        // Empty too when the device is online again since the report.
        const std::string why = lt::device::OfflineReasonOf(
            device, networks != nullptr ? *networks : lt::discovery::LocalNetworks());
        tip = why.empty() ? std::string() : "Offline: " + why;
    }
    SetCellToolTip(list, row, DEVICE_STATUS_COLUMN, tip.c_str());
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
        // A row without a tick box counts as unticked, and a count of 0 gives false.
        if (tick != nullptr && tick->GetCheck()) {
            return true;
        }
    }
    return false;
}

std::string KindCellText(uint32_t devType, lt::discovery::ProtocolKind protocol) {
    std::string text = DeviceKindName(devType, KindPlace::List);
    if (protocol == lt::discovery::ProtocolKind::Onvif) {
        text += " \u00B7 ONVIF";
    }
    return text;
}

std::string SearchColumnText(const DeviceRecord& record, int column,
                             lt::discovery::ProtocolKind protocol) {
    switch (column) {
        case SEARCH_KIND_COLUMN:
            return KindCellText(record.devType, protocol);
        case SEARCH_IP_COLUMN:
            return std::string(FieldText(record.ip));
        case SEARCH_MAC_COLUMN:
            return std::string(FieldText(record.mac));
        case SEARCH_HTTP_PORT_COLUMN:
            return std::to_string(record.httpPort);
        case SEARCH_VERSION_COLUMN:
            return std::string(FieldText(record.version));
        default:
            return {};
    }
}

std::string DeviceColumnText(const CUpgradeDevice& device, int column) {
    switch (column) {
        case DEVICE_STATUS_COLUMN:
            return device.Online() != 0 ? "Online" : "Offline";
        case DEVICE_KIND_COLUMN:
            return KindCellText(device.RecordCopy().devType, KindOf(device));
        case DEVICE_IP_COLUMN:
            return std::string(FieldText(device.RecordCopy().ip));
        case DEVICE_MAC_COLUMN:
            return std::string(FieldText(device.RecordCopy().mac));
        case DEVICE_VERSION_COLUMN:
            return std::string(FieldText(device.RecordCopy().version));
        case DEVICE_PROGRESS_COLUMN:
            return device.ProgressText();
        case DEVICE_NAME_COLUMN:
            return DeviceName(device);
        case DEVICE_SERIAL_COLUMN: {
            const _net_sdk_deviceinfo info = device.DeviceInfo();
            return std::string(FieldText(info.serialNumber));
        }
        case DEVICE_DATA_PORT_COLUMN:
            return std::to_string(device.RecordCopy().dataPort);
        default:
            return {};
    }
}

lt::lists::CellOrder SearchColumnOrder(int column) {
    using lt::lists::CellOrder;
    switch (column) {
        case SEARCH_IP_COLUMN:
            return CellOrder::Address;
        case SEARCH_HTTP_PORT_COLUMN:
            return CellOrder::Number;
        case SEARCH_VERSION_COLUMN:
            return CellOrder::Version;
        default:
            return CellOrder::Text;
    }
}

lt::lists::CellOrder DeviceColumnOrder(int column) {
    using lt::lists::CellOrder;
    switch (column) {
        case DEVICE_IP_COLUMN:
            return CellOrder::Address;
        case DEVICE_VERSION_COLUMN:
            return CellOrder::Version;
        case DEVICE_DATA_PORT_COLUMN:
            return CellOrder::Number;
        default:
            return CellOrder::Text;
    }
}

std::string DeviceName(const CUpgradeDevice& device) {
    const _net_sdk_deviceinfo info = device.DeviceInfo();
    return std::string(FieldText(info.deviceName));
}

void ShowOptionalDeviceCells(CListUI* list, int row, const CUpgradeDevice& device) {
    CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
    if (header == nullptr) {
        return;
    }
    for (int column : {DEVICE_NAME_COLUMN, DEVICE_SERIAL_COLUMN, DEVICE_DATA_PORT_COLUMN}) {
        CControlUI* item = header->GetItemAt(column);
        if (item != nullptr && item->IsOwnVisible()) {
            SetCellText(list, row, column, DeviceColumnText(device, column).c_str());
        }
    }
}

std::vector<std::string> RowCellTexts(CListUI* list, int row) {
    std::vector<std::string> texts;
    CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
    const int columns = header != nullptr ? header->GetCount() : 0;
    for (int column = 1; column < columns; ++column) {
        texts.push_back(CellText(list, row, column));
    }
    return texts;
}

void FillSearchList(CListUI* list, const DeviceRecord* results, int count,
                    const lt::discovery::ProtocolKind* protocols) {
    if (list == nullptr) {
        return;
    }
    list->KeepRows(count);
    for (int i = 0; i < count; ++i) {
        const DeviceRecord& record = results[i];
        const std::string kind = KindCellText(
            record.devType, protocols != nullptr ? protocols[i] : lt::discovery::ProtocolKind::Native);
        const std::string ip(FieldText(record.ip));
        const std::string mac(FieldText(record.mac));
        const std::string version(FieldText(record.version));
        char httpPort[8];
        std::snprintf(httpPort, sizeof httpPort, "%d", static_cast<int>(record.httpPort));
        const char* texts[] = {kind.c_str(), ip.c_str(), mac.c_str(), httpPort,
                               version.c_str()};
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
    // Asked once for the whole list, not once per offline row.
    const std::vector<lt::discovery::Subnet> networks = lt::discovery::LocalNetworks();
    list->KeepRows(static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
        ShowDeviceRow(list, static_cast<int>(i), *devices[i], &networks);
    }
}

void ShowDeviceStatus(CListUI* list, int row, const CUpgradeDevice& device,
                      const std::vector<lt::discovery::Subnet>* networks) {
    ShowStatus(list, row, device, device.Online() != 0, networks);
}

void ShowReportedStatus(CListUI* list, int row, const CUpgradeDevice& device, bool online) {
    ShowStatus(list, row, device, online, nullptr);
}

void ShowDeviceRow(CListUI* list, int row, const CUpgradeDevice& device,
                   const std::vector<lt::discovery::Subnet>* networks) {
    // mac and version may change on the device's thread meanwhile.
    const DeviceRecord record = device.RecordCopy();
    const std::string ip(FieldText(record.ip));
    const std::string mac(FieldText(record.mac));
    const std::string version(FieldText(record.version));
    const std::string kind = KindCellText(record.devType, KindOf(device));
    const char* texts[] = {device.Online() != 0 ? "Online" : "Offline", kind.c_str(), ip.c_str(),
                           mac.c_str(), version.c_str()};
    SetTextRow(list, row, device.Ticked() != 0, texts, 5);
    ShowDeviceStatus(list, row, device, networks);
    // A reused row may still show another device's result.
    if (!device.ProgressText().empty() || !std::string_view(CellText(list, row, DEVICE_PROGRESS_COLUMN)).empty()) {
        SetCellText(list, row, DEVICE_PROGRESS_COLUMN, device.ProgressText().c_str());
    }
    ShowOptionalDeviceCells(list, row, device);
}

void CMainSearchWnd::RefillSearchList() {
    // New results come in the order of the sort the list shows.
    if (m_searchView.sort.column >= 0) {
        const DeviceRecord* results = m_search.Results();
        std::vector<std::string> keys;
        for (int i = 0; i < m_search.ResultCount(); ++i) {
            keys.push_back(SearchColumnText(results[i], m_searchView.sort.column,
                                            m_search.ResultProtocolAt(i).protocol));
        }
        m_search.Reorder(lt::lists::SortedPositions(
            keys, SearchColumnOrder(m_searchView.sort.column), m_searchView.sort.descending));
    }
    const std::vector<lt::discovery::ProtocolKind> protocols = m_search.ResultProtocols();
    FillSearchList(m_controls.searchList, m_search.Results(), m_search.ResultCount(),
                   protocols.data());
    m_searchView.anchor = -1;
    ApplyFilter(m_controls.searchList);
}

void CMainSearchWnd::AppendDeviceRow() {
    CListUI* list = m_controls.devicesList;
    const OwnedDevices& devices = m_list.Devices();
    int row = static_cast<int>(devices.size()) - 1;
    // Rows follow the devices one to one; a list out of step is built anew.
    if (list == nullptr || row < 0 || list->GetCount() != row) {
        RefillDeviceList();
        return;
    }
    if (m_deviceView.sort.column >= 0) {
        // The device goes where the sort puts it, its row with it; the rows
        // after it move down one.
        std::vector<std::string> keys;
        keys.reserve(devices.size() - 1);
        for (size_t i = 0; i + 1 < devices.size(); ++i) {
            keys.push_back(DeviceColumnText(*devices[i], m_deviceView.sort.column));
        }
        const int at = lt::lists::SortedInsertPosition(
            keys, DeviceColumnText(*devices.back(), m_deviceView.sort.column),
            DeviceColumnOrder(m_deviceView.sort.column), m_deviceView.sort.descending);
        if (at < row) {
            m_list.MoveLastTo(static_cast<size_t>(at));
            row = AddListRow(list, at);
            AddRowTickBox(list, row);
            m_deviceView.anchor = -1;
        }
    }
    ShowDeviceRow(list, row, *devices[static_cast<size_t>(row)]);
    if (m_batch.IsRunning()) {
        EnableRowTicks(list, false);
    }
    // A header box that ticked every row no longer does once an unticked
    // row is added.
    if (devices[static_cast<size_t>(row)]->Ticked() == 0 &&
        m_controls.deviceListCheckBox != nullptr) {
        m_controls.deviceListCheckBox->SetCheck(false, false);
    }
    ApplyFilter(list, row, true);
}

void CMainSearchWnd::RefillDeviceList() {
    if (m_deviceView.sort.column >= 0) {
        std::vector<std::string> keys;
        keys.reserve(m_list.Count());
        for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
            keys.push_back(DeviceColumnText(*device, m_deviceView.sort.column));
        }
        // A permutation of the positions: the list always takes it.
        (void)m_list.Reorder(lt::lists::SortedPositions(
            keys, DeviceColumnOrder(m_deviceView.sort.column), m_deviceView.sort.descending));
    }
    m_deviceView.anchor = -1;
    FillDeviceList(m_controls.devicesList, m_list.Devices());
    if (m_batch.IsRunning()) {
        // The batch's rows keep their ticks as the batch found them.
        EnableRowTicks(m_controls.devicesList, false);
    }
    ShowRunningOperations();
    ApplyFilter(m_controls.devicesList);
}
