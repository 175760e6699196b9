#pragma once

// The search list and the device list of the main window: what their rows
// show, and the tick handling that involves the window's devices. The row
// machinery itself is ui/list_rows.h. Rows match search results and devices
// by position alone. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "app/list_find.h"
#include "discovery/address_plan.h"
#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "ui/list_rows.h"

class CUpgradeDevice;

// A press on a row's own tick box, which is about to change its state: for
// the device list (`devices` given) the device's m_ticked follows, so that a
// refill keeps it; unticking unticks the header box, as for a toggle of the
// current row.
void OnRowTickBoxClicked(CListUI* list, CCheckBoxUI* headerBox, int row,
                         const std::vector<std::unique_ptr<CUpgradeDevice>>* devices);

// Inverts the tick of the list's current row; for the device list
// (`devices` given) the device's m_ticked follows. Unticking a row unticks
// the header box.
void ToggleSelectedRowTick(CListUI* list, CCheckBoxUI* headerBox,
                           const std::vector<std::unique_ptr<CUpgradeDevice>>* devices);
// True when one of the first `resultCount` search rows is ticked.
bool IsAnySearchResultTicked(CListUI* searchList, int resultCount);

// The columns of the search list, in the order of its header; the tick box
// is column 0.
enum SearchColumn : int {
    SEARCH_KIND_COLUMN = 1,
    SEARCH_IP_COLUMN,
    SEARCH_MAC_COLUMN,
    SEARCH_HTTP_PORT_COLUMN,
    SEARCH_VERSION_COLUMN,
};

// The columns of the device list, in the order of its header; the tick box
// is column 0.
enum DeviceColumn : int {
    DEVICE_STATUS_COLUMN = 1,
    DEVICE_KIND_COLUMN,
    DEVICE_IP_COLUMN,
    DEVICE_MAC_COLUMN,
    DEVICE_VERSION_COLUMN,
    DEVICE_PROGRESS_COLUMN,
    // Optional columns, hidden until the header's menu shows them.
    DEVICE_NAME_COLUMN,
    DEVICE_SERIAL_COLUMN,
    DEVICE_DATA_PORT_COLUMN,
};

// What a column shows of a result or a device, and how its cells sort: the
// sort's keys, taken from the values rather than from rows that may be
// about to be filled.
std::string SearchColumnText(const DeviceRecord& record, int column,
                             lt::discovery::ProtocolKind protocol);
std::string DeviceColumnText(const CUpgradeDevice& device, int column);
lt::lists::CellOrder SearchColumnOrder(int column);
lt::lists::CellOrder DeviceColumnOrder(int column);
// The texts of a row's cells from column 1 on, as the filter reads them.
std::vector<std::string> RowCellTexts(CListUI* list, int row);

// The kind column's text: the kind name, and for a device reached by ONVIF
// the mark " · ONVIF" after it ("IPC · ONVIF").
std::string KindCellText(uint32_t devType, lt::discovery::ProtocolKind protocol);

// `protocols`, when given, holds the protocol of each result; without, all
// are native.
void FillSearchList(CListUI* list, const DeviceRecord* results, int count,
                    const lt::discovery::ProtocolKind* protocols = nullptr);
// Marks the address of results that share it with others (a conflict) or
// that lie in none of the PC's networks, and the MAC of results that share
// it with a result at another address (a cloned MAC), with a tooltip
// saying why.
void MarkSearchList(CListUI* list, const DeviceRecord* results, int count);
void FillDeviceList(CListUI* list, const std::vector<std::unique_ptr<CUpgradeDevice>>& devices);

// Column 1 of the device's row: "Online", or "Offline" with its reason as
// the cell's tooltip. `networks` null: this PC's networks as they are now.
void ShowDeviceStatus(CListUI* list, int row, const CUpgradeDevice& device,
                      const std::vector<lt::discovery::Subnet>* networks = nullptr);
// The same for a status report of `online`, which the device may have left
// already when the report is shown.
void ShowReportedStatus(CListUI* list, int row, const CUpgradeDevice& device, bool online);
// The device's row at `row`: made there when the list has `row` rows, else
// the row already there reused.
void ShowDeviceRow(CListUI* list, int row, const CUpgradeDevice& device,
                   const std::vector<lt::discovery::Subnet>* networks = nullptr);
// The optional columns of the device's row that the header shows; the
// hidden ones stay empty, so that they cost a refill nothing.
void ShowOptionalDeviceCells(CListUI* list, int row, const CUpgradeDevice& device);
// The device's name as its last login gave it; empty before.
std::string DeviceName(const CUpgradeDevice& device);
