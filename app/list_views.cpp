#include "app/list_views.h"

#include <cstdio>

#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

namespace {

CContainerUI* RowAt(CListUI* list, int row) {
    if (list == nullptr || row < 0 || row >= list->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(list->GetItemAt(row));
}

CContainerUI* CellAt(CListUI* list, int row, int column) {
    CContainerUI* element = RowAt(list, row);
    if (element == nullptr || column < 0 || column >= element->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(element->GetItemAt(column));
}

// One row of a list from already-made texts: tick box, then one label per
// text from column 1 on.
void AddTextRow(CListUI* list, int row, bool ticked, const char* const* texts, int count) {
    AddListRow(list, row);
    AddRowTickBox(list, row);
    if (ticked) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(true, false);
        }
    }
    for (int column = 1; column <= count; ++column) {
        SetCellText(list, row, column, texts[column - 1]);
    }
}

}  // namespace

int AddListRow(CListUI* list, int row) {
    if (list == nullptr) {
        return -1;
    }
    auto* element = new CListContainerElementUI;
    element->SetFixedHeight(LIST_ROW_HEIGHT);
    if (!list->AddAt(element, row)) {
        delete element;
        return -1;
    }
    if (CListHeaderUI* header = list->GetHeader()) {
        for (int i = 0; i < header->GetCount(); ++i) {
            element->Add(new CHorizontalLayoutUI);
        }
    }
    return row;
}

void AddRowTickBox(CListUI* list, int row) {
    CContainerUI* cell = CellAt(list, row, 0);
    if (cell == nullptr) {
        return;
    }
    cell->SetAttribute("inset", "3,7,0,0");
    auto* tick = new CCheckBoxUI;
    tick->SetFixedWidth(15);
    tick->SetFixedHeight(15);
    tick->SetAttribute("selectedimage", "file='checkbox_p.png' dest='0,0,15,15'");
    tick->SetAttribute("normalimage", "file='checkbox_h.png' dest='0,0,15,15'");
    tick->SetAttribute("endellipsis", "true");
    tick->SetAttribute("align", "left");
    cell->Add(tick);
}

void SetCellText(CListUI* list, int row, int column, const char* text) {
    if (column < 1) {
        return;
    }
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr) {
        return;
    }
    cell->RemoveAll();
    auto* label = new CLabelUI;
    label->SetText(text != nullptr ? text : "");
    label->SetTextStyle(DT_CENTER);
    label->SetTextColor(LIST_TEXT_COLOR);
    label->SetAttribute("endellipsis", "true");
    cell->SetAttribute("inset", "3,8,0,0");
    cell->Add(label);
}

CCheckBoxUI* RowTickBox(CListUI* list, int row) {
    CContainerUI* cell = CellAt(list, row, 0);
    if (cell == nullptr || cell->GetCount() == 0) {
        return nullptr;
    }
    return dynamic_cast<CCheckBoxUI*>(cell->GetItemAt(0));
}

CDuiString CellText(CListUI* list, int row, int column) {
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr || cell->GetCount() == 0) {
        return CDuiString();
    }
    auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(0));
    return label != nullptr ? label->GetText() : CDuiString();
}

int RowOfTickBox(CListUI* list, const CControlUI* control) {
    if (list == nullptr || control == nullptr || control->GetParent() == nullptr) {
        return -1;
    }
    CControlUI* row = control->GetParent()->GetParent();
    const int index = row != nullptr ? list->GetItemIndex(row) : -1;
    return index >= 0 && RowTickBox(list, index) == control ? index : -1;
}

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

bool IsAnyRowTicked(CListUI* list) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        CCheckBoxUI* tick = RowTickBox(list, row);
        if (tick != nullptr && tick->GetCheck()) {
            return true;
        }
    }
    return false;
}

void SetAllRowTicks(CListUI* list, bool ticked) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(ticked, false);
        }
    }
}

void EnableRowTicks(CListUI* list, bool enabled) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetEnabled(enabled);
        }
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
