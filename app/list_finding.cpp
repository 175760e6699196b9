// Finding and choosing rows in the main window's two lists: a header click
// sorts, the filter box hides rows, the count line says what the list holds,
// a shift-click ticks a range and the Tick menu ticks by kind, version or
// state. The rules are app/list_find.h; this file applies them to the rows.
//
// Sorting reorders the results and the devices themselves instead of
// mapping rows to them: every part of the window (device threads' reports,
// operations, the batch, the site) finds a device's row by its position in
// the working list, and keeps doing so unchanged. The filter only hides rows, so
// that positions never shift under it either.

#include <algorithm>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "jobs/upgrade_batch.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/decimal_text.h"
#include "ui/menu_wnd.h"

using lt::lists::TickEntry;
using lt::lists::TickFacts;

namespace {

// The text the Tick menus show while nothing is picked.
constexpr const char* TICK_MENU_TITLE = "Tick";
// The rows whose last upgrade came to nothing: it failed, or a stop
// cancelled it during its transfer or before its turn.
bool LastUpgradeFailed(const std::string& progress) {
    return progress == "Upgrade Failed." || progress == "Cancelled" ||
           progress == "Not started: cancelled";
}

bool Ctrl() {
    return GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
}

}  // namespace

CMainSearchWnd::ListView& CMainSearchWnd::ViewOf(const CListUI* list) {
    return list == m_controls.searchList ? m_searchView : m_deviceView;
}

void CMainSearchWnd::OnHeaderClick(TNotifyUI& msg) {
    for (CListUI* list : {m_controls.searchList, m_controls.devicesList}) {
        CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
        const int column = header != nullptr ? header->GetItemIndex(msg.pSender) : -1;
        // Column 0 holds the header box; it does not sort.
        if (column <= 0) {
            continue;
        }
        ListView& view = ViewOf(list);
        view.sort = lt::lists::SortAfterHeaderClick(view.sort, column);
        if (list == m_controls.searchList) {
            SortSearchResults();
        } else {
            SortDevices();
        }
        return;
    }
}

void CMainSearchWnd::SortSearchResults() {
    CListUI* list = m_controls.searchList;
    if (list == nullptr) {
        return;
    }
    // The ticks live in the rows only: they move with their results.
    std::vector<bool> ticks;
    for (int row = 0; row < m_search.ResultCount(); ++row) {
        CCheckBoxUI* tick = RowTickBox(list, row);
        ticks.push_back(tick != nullptr && tick->GetCheck());
    }
    std::vector<std::string> keys;
    for (int i = 0; i < m_search.ResultCount(); ++i) {
        keys.push_back(SearchColumnText(m_search.Results()[i], m_searchView.sort.column,
                                        m_search.ResultProtocolAt(i).protocol));
    }
    const std::vector<int> order = lt::lists::SortedPositions(
        keys, SearchColumnOrder(m_searchView.sort.column), m_searchView.sort.descending);
    const int current = list->SelectedIndex();
    std::vector<int> ticked;
    int currentNow = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (ticks[static_cast<size_t>(order[i])]) {
            ticked.push_back(static_cast<int>(i));
        }
        if (order[i] == current) {
            currentNow = static_cast<int>(i);
        }
    }
    // Each result keeps the protocol it was found by.
    m_search.Reorder(order);
    const std::vector<lt::discovery::ProtocolKind> protocols = m_search.ResultProtocols();
    FillSearchList(list, m_search.Results(), m_search.ResultCount(), protocols.data());
    SetRowTicks(list, ticked, true);
    m_searchView.anchor = -1;
    ApplyFilter(list);
    if (currentNow >= 0 && list->GetItemAt(currentNow)->IsOwnVisible()) {
        list->SelectItem(currentNow, false, false);
    }
    ShowSortMarks(list);
}

void CMainSearchWnd::SortDevices() {
    CListUI* list = m_controls.devicesList;
    if (list == nullptr) {
        return;
    }
    // The rows are what the user sees; the devices carry their ticks into
    // the new order.
    for (size_t i = 0; i < m_list.Devices().size(); ++i) {
        if (CCheckBoxUI* tick = RowTickBox(list, static_cast<int>(i))) {
            m_list.Devices()[i]->SetTicked(tick->GetCheck() ? 1 : 0);
        }
    }
    const CUpgradeDevice* current = DeviceAtCurrentRow();
    RefillDeviceList();
    for (size_t i = 0; i < m_list.Devices().size(); ++i) {
        if (m_list.Devices()[i].get() == current &&
            list->GetItemAt(static_cast<int>(i))->IsOwnVisible()) {
            list->SelectItem(static_cast<int>(i), false, false);
        }
    }
    ShowSortMarks(list);
}

void CMainSearchWnd::ShowSortMarks(CListUI* list) {
    CListHeaderUI* header = list->GetHeader();
    const lt::lists::SortState& sort = ViewOf(list).sort;
    for (int column = 0; column < header->GetCount(); ++column) {
        if (auto* item = dynamic_cast<CListHeaderItemUI*>(header->GetItemAt(column))) {
            item->SetSortMark(column != sort.column ? 0 : sort.descending ? -1 : 1);
        }
    }
}

void CMainSearchWnd::OnFilterEdited(TNotifyUI& msg) {
    if (msg.pSender != m_controls.searchFilterEdit && msg.pSender != m_controls.deviceFilterEdit) {
        return;
    }
    CListUI* list =
        msg.pSender == m_controls.searchFilterEdit ? m_controls.searchList : m_controls.devicesList;
    ViewOf(list).filter = msg.pSender->GetText();
    ApplyFilter(list);
}

void CMainSearchWnd::ApplyFilter(CListUI* list, int row, bool one) {
    if (list == nullptr) {
        return;
    }
    const std::string& filter = ViewOf(list).filter;
    const bool devices = list == m_controls.devicesList;
    const int end = one ? std::min(row + 1, list->GetCount()) : list->GetCount();
    for (int i = std::max(0, row); i < end; ++i) {
        // Without a filter every row shows; its texts need no reading.
        bool shown = true;
        if (!filter.empty()) {
            std::vector<std::string> cells = RowCellTexts(list, i);
            // A device's name is found once its login gave it, also while
            // its column is hidden.
            if (devices && i < static_cast<int>(m_list.Devices().size())) {
                cells.push_back(DeviceName(*m_list.Devices()[static_cast<size_t>(i)]));
            }
            shown = lt::lists::MatchesFilter(filter, cells);
        }
        list->GetItemAt(i)->SetVisible(shown);
    }
    // A hidden row is never the one that Space or the context menu act on.
    const int current = list->SelectedIndex();
    if (current >= 0 && !list->GetItemAt(current)->IsOwnVisible()) {
        list->SelectItem(-1, false, false);
    }
    ScheduleListCounts();
}

void CMainSearchWnd::ScheduleListCounts() {
    if (m_listCountsPending) {
        return;
    }
    m_listCountsPending = true;
    m_poster.Post([this] {
        m_listCountsPending = false;
        ShowListCounts();
    });
}

std::vector<TickFacts> CMainSearchWnd::TickFactsOf(CListUI* list) const {
    std::vector<TickFacts> facts;
    const bool devices = list == m_controls.devicesList;
    const int kindColumn = devices ? int{DEVICE_KIND_COLUMN} : int{SEARCH_KIND_COLUMN};
    const int versionColumn = devices ? int{DEVICE_VERSION_COLUMN} : int{SEARCH_VERSION_COLUMN};
    for (int row = 0; row < list->GetCount(); ++row) {
        TickFacts fact;
        fact.kind = CellText(list, row, kindColumn);
        fact.version = CellText(list, row, versionColumn);
        fact.shown = list->GetItemAt(row)->IsOwnVisible();
        if (devices && row < static_cast<int>(m_list.Devices().size())) {
            const CUpgradeDevice& device = *m_list.Devices()[static_cast<size_t>(row)];
            fact.online = device.Online() != 0;
            fact.upgradeFailed = LastUpgradeFailed(device.ProgressText());
        }
        facts.push_back(std::move(fact));
    }
    return facts;
}

void CMainSearchWnd::ShowListCounts() {
    struct Side {
        CListUI* list;
        CLabelUI* count;
        const char* noun;
    };
    const Side sides[] = {
        {m_controls.searchList, m_controls.searchCountLabel, "result"},
        {m_controls.devicesList, m_controls.deviceCountLabel, "device"},
    };
    for (const Side& side : sides) {
        if (side.list == nullptr) {
            continue;
        }
        const bool devices = side.list == m_controls.devicesList;
        lt::lists::ListCounts counts;
        counts.rows = side.list->GetCount();
        counts.offline = devices ? 0 : -1;
        for (int row = 0; row < counts.rows; ++row) {
            CCheckBoxUI* tick = RowTickBox(side.list, row);
            counts.ticked += tick != nullptr && tick->GetCheck() ? 1 : 0;
            counts.shown += side.list->GetItemAt(row)->IsOwnVisible() ? 1 : 0;
            if (devices && row < static_cast<int>(m_list.Devices().size()) &&
                m_list.Devices()[static_cast<size_t>(row)]->Online() == 0) {
                ++counts.offline;
            }
        }
        counts.filtered = !ViewOf(side.list).filter.empty();
        if (side.count != nullptr) {
            side.count->SetText(lt::lists::CountLine(counts, side.noun).c_str());
        }
    }
}

void CMainSearchWnd::OnTickMenuDropDown(TNotifyUI& msg) {
    CListUI* list = msg.pSender == m_controls.searchTickCombo   ? m_controls.searchList
                    : msg.pSender == m_controls.deviceTickCombo ? m_controls.devicesList
                                                                : nullptr;
    if (list != nullptr) {
        FillTickMenu(list);
    }
}

void CMainSearchWnd::FillTickMenu(CListUI* list) {
    CComboUI* menu =
        list == m_controls.searchList ? m_controls.searchTickCombo : m_controls.deviceTickCombo;
    if (menu == nullptr) {
        return;
    }
    // The entries follow the kinds and versions the list shows now; they are
    // made as the menu opens, so that a list that changes meanwhile costs
    // nothing and never disturbs what is open on the screen.
    ListView& view = ViewOf(list);
    view.tickEntries =
        lt::lists::TickMenuEntries(TickFactsOf(list), list == m_controls.devicesList);
    menu->RemoveAll();
    auto* title = new CListLabelElementUI;
    title->SetText(TICK_MENU_TITLE);
    (void)menu->Add(title);
    for (const TickEntry& entry : view.tickEntries) {
        auto* item = new CListLabelElementUI;
        item->SetText(entry.text.c_str());
        (void)menu->Add(item);
    }
    menu->SelectItem(0);
}

bool CMainSearchWnd::OnTickMenu(TNotifyUI& msg) {
    CListUI* list = msg.pSender == m_controls.searchTickCombo   ? m_controls.searchList
                    : msg.pSender == m_controls.deviceTickCombo ? m_controls.devicesList
                                                                : nullptr;
    if (list == nullptr) {
        return false;
    }
    auto* menu = static_cast<CComboUI*>(msg.pSender);
    const int index = menu->SelectedIndex() - 1;
    menu->SelectItem(0);
    ListView& view = ViewOf(list);
    if (index < 0 || index >= static_cast<int>(view.tickEntries.size())) {
        return true;
    }
    // The batch keeps the ticks it started with.
    if (list == m_controls.devicesList && m_batch.IsRunning()) {
        return true;
    }
    const TickEntry& entry = view.tickEntries[static_cast<size_t>(index)];
    if (entry.choice == lt::lists::TickChoice::None) {
        std::vector<int> all(static_cast<size_t>(list->GetCount()));
        for (int row = 0; row < list->GetCount(); ++row) {
            all[static_cast<size_t>(row)] = row;
        }
        SetRowTicks(list, all, false);
    } else {
        SetRowTicks(list, lt::lists::RowsToTick(entry, TickFactsOf(list)), true);
    }
    return true;
}

void CMainSearchWnd::SetRowTicks(CListUI* list, const std::vector<int>& rows, bool ticked) {
    const bool devices = list == m_controls.devicesList;
    for (int row : rows) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(ticked, false);
        }
        if (devices && row >= 0 && row < static_cast<int>(m_list.Devices().size())) {
            m_list.Devices()[static_cast<size_t>(row)]->SetTicked(ticked ? 1 : 0);
        }
    }
    if (!ticked) {
        CCheckBoxUI* header = devices ? m_controls.deviceListCheckBox : m_controls.searchCheckBox;
        if (header != nullptr) {
            header->SetCheck(false, false);
        }
    }
    ScheduleListCounts();
}

void CMainSearchWnd::OnItemClick(TNotifyUI& msg) {
    auto* row = dynamic_cast<CListContainerElementUI*>(msg.pSender);
    CListUI* list = row != nullptr ? row->GetOwner() : nullptr;
    if (list == m_controls.searchList || list == m_controls.devicesList) {
        ViewOf(list).shiftPick = (msg.wParam & MK_SHIFT) != 0;
    }
}

bool CMainSearchWnd::TickRangeTo(CListUI* list, int row) {
    ListView& view = ViewOf(list);
    const bool shift = view.shiftPick;
    view.shiftPick = false;
    if (!shift || view.anchor < 0 || view.anchor >= list->GetCount()) {
        view.anchor = row;
        return false;
    }
    std::vector<bool> shown;
    for (int i = 0; i < list->GetCount(); ++i) {
        shown.push_back(list->GetItemAt(i)->IsOwnVisible());
    }
    SetRowTicks(list, lt::lists::RangeRows(view.anchor, row, shown), true);
    return true;
}

CListUI* CMainSearchWnd::ListWithFocus() const {
    for (CControlUI* c = m_paintManager->GetFocus(); c != nullptr; c = c->GetParent()) {
        if (c == m_controls.searchList || c == m_controls.searchFilterEdit ||
            c == m_controls.searchTickCombo) {
            return m_controls.searchList;
        }
        if (c == m_controls.devicesList || c == m_controls.deviceFilterEdit ||
            c == m_controls.deviceTickCombo) {
            return m_controls.devicesList;
        }
    }
    return nullptr;
}

bool CMainSearchWnd::OnFindKey(WPARAM key) {
    CListUI* list = ListWithFocus();
    auto filterOf = [this](CListUI* of) {
        return of == m_controls.searchList ? m_controls.searchFilterEdit
                                           : m_controls.deviceFilterEdit;
    };
    if (key == 'F' && Ctrl()) {
        // The filter of the list in use; the device list's when none is.
        CEditUI* edit = filterOf(list != nullptr ? list : m_controls.devicesList);
        if (edit != nullptr && edit->IsVisible()) {
            edit->SetFocus();
        }
        return true;
    }
    if (key == VK_F5) {
        if (m_controls.searchBtn != nullptr && m_controls.searchBtn->IsEnabled()) {
            (void)m_controls.searchBtn->Activate();
        }
        return true;
    }
    if (list == nullptr) {
        return false;
    }
    if (key == 'A' && Ctrl()) {
        if (list == m_controls.devicesList && m_batch.IsRunning()) {
            return true;
        }
        SetRowTicks(
            list, lt::lists::RowsToTick({lt::lists::TickChoice::Shown, {}, {}}, TickFactsOf(list)),
            true);
        return true;
    }
    if (key == VK_ESCAPE) {
        CEditUI* edit = filterOf(list);
        if (edit == nullptr || ViewOf(list).filter.empty()) {
            return false;
        }
        edit->SetText("");
        ViewOf(list).filter.clear();
        ApplyFilter(list);
        return true;
    }
    return false;
}

namespace {

struct OptionalColumn {
    int column;
    const char* command;
};
constexpr OptionalColumn OPTIONAL_COLUMNS[] = {
    {DEVICE_NAME_COLUMN, "menu_column_name"},
    {DEVICE_SERIAL_COLUMN, "menu_column_serial"},
    {DEVICE_DATA_PORT_COLUMN, "menu_column_dataport"},
};
constexpr const char* COLUMN_SHOWN_IMAGE = "file='checkbox_p.png' dest='9,8,24,23'";

}  // namespace

bool CMainSearchWnd::OnHeaderMenu(TNotifyUI& msg) {
    auto* list = dynamic_cast<CListUI*>(msg.pSender);
    CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
    if (header == nullptr || !header->IsVisible() || !::PtInRect(header->GetPos(), msg.ptMouse)) {
        return false;
    }
    // Only the device list has optional columns; a header's menu never acts
    // on a row.
    if (list == m_controls.devicesList) {
        POINT at = msg.ptMouse;
        ::ClientToScreen(m_hWnd, &at);
        if (CMenuWnd* menu = ShowContextMenu(list, MENU_KIND_COLUMNS, at)) {
            for (const OptionalColumn& optional : OPTIONAL_COLUMNS) {
                CControlUI* item = menu->PaintManager().FindControl(optional.command);
                if (item != nullptr && header->GetItemAt(optional.column)->IsOwnVisible()) {
                    item->SetAttribute("bkimage", COLUMN_SHOWN_IMAGE);
                }
            }
        }
    }
    return true;
}

void CMainSearchWnd::OnColumnCommand(TNotifyUI& msg) {
    CListHeaderUI* header =
        m_controls.devicesList != nullptr ? m_controls.devicesList->GetHeader() : nullptr;
    for (const OptionalColumn& optional : OPTIONAL_COLUMNS) {
        if (header != nullptr && msg.sType == optional.command) {
            ShowOptionalColumn(optional.column,
                               !header->GetItemAt(optional.column)->IsOwnVisible());
        }
    }
}

void CMainSearchWnd::ShowOptionalColumn(int column, bool shown) {
    CListUI* list = m_controls.devicesList;
    CControlUI* item = list != nullptr ? list->GetHeader()->GetItemAt(column) : nullptr;
    if (item == nullptr || item->IsOwnVisible() == shown) {
        return;
    }
    item->SetVisible(shown);
    // The header's line is laid out again; the rows follow at the next
    // layout. A column shown gets its cells filled now.
    list->NeedUpdate();
    if (shown) {
        for (size_t row = 0; row < m_list.Devices().size(); ++row) {
            ShowOptionalDeviceCells(list, static_cast<int>(row), *m_list.Devices()[row]);
        }
    }
}

void CMainSearchWnd::SetSettingsFile(const QString& path) {
    m_settingsFile = path;
}

void CMainSearchWnd::RestoreViewSettings() {
    if (m_settingsFile.isEmpty()) {
        return;
    }
    struct Side {
        CListUI* list;
        CEditUI* filter;
        lt::app::ListViewSettings lt::app::ViewSettings::*kept;
    };
    const Side sides[] = {
        {m_controls.searchList, m_controls.searchFilterEdit, &lt::app::ViewSettings::search},
        {m_controls.devicesList, m_controls.deviceFilterEdit, &lt::app::ViewSettings::devices},
    };
    auto columns = [](CListUI* list) {
        return list != nullptr && list->GetHeader() != nullptr ? list->GetHeader()->GetCount() : 0;
    };
    m_viewSettings = lt::app::LoadViewSettings(m_settingsFile, columns(m_controls.searchList),
                                               columns(m_controls.devicesList));
    for (const Side& side : sides) {
        if (side.list == nullptr) {
            continue;
        }
        const lt::app::ListViewSettings& kept = m_viewSettings.*side.kept;
        ListView& view = ViewOf(side.list);
        view.sort = kept.sort;
        view.filter = kept.filter;
        if (side.filter != nullptr) {
            side.filter->SetText(kept.filter.c_str());
        }
        CListHeaderUI* header = side.list->GetHeader();
        for (size_t column = 0; column < kept.columnWidths.size(); ++column) {
            if (kept.columnWidths[column] > 0) {
                header->GetItemAt(static_cast<int>(column))
                    ->SetFixedWidth(kept.columnWidths[column]);
            }
        }
        ShowSortMarks(side.list);
    }
    for (int column : m_viewSettings.devices.shownColumns) {
        ShowOptionalColumn(column, true);
    }
    if (m_viewSettings.batchSize && m_controls.batchSizeEdit != nullptr) {
        m_controls.batchSizeEdit->SetText(std::to_string(*m_viewSettings.batchSize).c_str());
    }
}

void CMainSearchWnd::SaveViewSettingsNow() {
    if (m_settingsFile.isEmpty() || m_viewSettingsSaved) {
        return;
    }
    m_viewSettingsSaved = true;
    RECT place{};
    if (m_hWnd != nullptr && ::GetWindowRect(m_hWnd, &place) != FALSE) {
        m_viewSettings.window =
            QRect(place.left, place.top, place.right - place.left, place.bottom - place.top);
    }
    m_viewSettings.lastSite = m_site.Session().Path();
    struct Side {
        CListUI* list;
        lt::app::ListViewSettings lt::app::ViewSettings::*kept;
    };
    for (const Side& side : {Side{m_controls.searchList, &lt::app::ViewSettings::search},
                             Side{m_controls.devicesList, &lt::app::ViewSettings::devices}}) {
        if (side.list == nullptr) {
            continue;
        }
        lt::app::ListViewSettings& kept = m_viewSettings.*side.kept;
        const ListView& view = ViewOf(side.list);
        kept.sort = view.sort;
        kept.filter = view.filter.substr(0, lt::app::MAX_KEPT_FILTER);
        kept.columnWidths.clear();
        CListHeaderUI* header = side.list->GetHeader();
        kept.shownColumns.clear();
        for (int column = 0; column < header->GetCount(); ++column) {
            kept.columnWidths.push_back(header->GetItemAt(column)->GetFixedWidth());
        }
        if (side.list == m_controls.devicesList) {
            for (const OptionalColumn& optional : OPTIONAL_COLUMNS) {
                if (header->GetItemAt(optional.column)->IsOwnVisible()) {
                    kept.shownColumns.push_back(optional.column);
                }
            }
        }
    }
    // The batch size as the field holds it, when it is one a batch takes.
    if (m_controls.batchSizeEdit != nullptr) {
        const std::string text = m_controls.batchSizeEdit->GetText();
        const std::optional<uint16_t> size = lt::ui::PortValue(text.c_str(), false);
        if (size && *size >= 1 && *size <= lt::jobs::UpgradeBatch::MOST_AT_ONCE) {
            m_viewSettings.batchSize = *size;
        }
    }
    // A settings file that cannot be written costs the choices, nothing else.
    (void)lt::app::SaveViewSettings(m_settingsFile, m_viewSettings);
}

void CMainSearchWnd::RememberFirmwareFile(const std::string& path) {
    m_viewSettings.firmwareFile = QString::fromStdString(path);
}
