// The three ways devices join the working list: ticked search results with
// the default login, ticked results with a login asked for in a dialog, and
// one device typed into the manual-add page.
#include <memory>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "app/user_info_wnd.h"
#include "device/upgrade_device.h"
#include "site/device_entry.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "ui/decimal_text.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace {

constexpr const char* DEFAULT_DEVICE_IP = "192.168.1.100";
constexpr DWORD BORDER_PASSED = 0x004DA333;
constexpr DWORD BORDER_FAILED = 0xFFFF0000;

CDuiString TextOf(const CEditUI* edit) {
    return edit != nullptr ? edit->GetText() : CDuiString();
}

void SetTextOf(CEditUI* edit, const char* text) {
    if (edit != nullptr) {
        edit->SetText(text);
    }
}

void MarkBorder(CEditUI* edit, bool passed) {
    if (edit != nullptr) {
        edit->SetBorderColor(passed ? BORDER_PASSED : BORDER_FAILED);
    }
}

}  // namespace

void CMainSearchWnd::InitManualPage() {
    StartLocalIpThread();
    SetTextOf(m_controls.dataPortEdit, "5000");
    SetTextOf(m_controls.ipEdit, DEFAULT_DEVICE_IP);
    SetTextOf(m_controls.httpPortEdit, "80");
    SetTextOf(m_controls.userEdit, "admin");
    SetTextOf(m_controls.pwdEdit, "");
    SetTextOf(m_controls.versionEdit, "");
    if (m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetEnabled(false);
        m_controls.stopUpgradeBtn->SetVisible(false);
    }
    if (m_controls.addSearchBtn != nullptr) {
        m_controls.addSearchBtn->SetVisible(false);
    }
}

void CMainSearchWnd::AddTickedResults(const CDuiString& user, const CDuiString& password) {
    std::vector<lt::jobs::ResultToAdd> ticked;
    for (int i = 0; i < m_search.ResultCount(); ++i) {
        CCheckBoxUI* tick = RowTickBox(m_controls.searchList, i);
        if (tick != nullptr && tick->GetCheck()) {
            ticked.push_back({m_search.Results()[i], m_search.ResultProtocolAt(i).protocol});
        }
    }
    const size_t queued = m_adding.Add(ticked, user, password);
    ShowNote(queued == 0 ? std::string(TICKED_ALREADY_LISTED)
                         : AddedNote(static_cast<int>(queued)));
}

void CMainSearchWnd::OnResultListed(const CUpgradeDevice& device) {
    LogAdded(device, "from the search");
    AppendDeviceRow();
}

void CMainSearchWnd::OnListedDeviceMoved(const lt::jobs::MovedDevice& move) {
    LogMove(move);
    const int row = FindDeviceRow(move.device, SerialOf(move.device));
    if (row >= 0) {
        ShowDeviceRow(m_controls.devicesList, row, *move.device);
    }
}

void CMainSearchWnd::AddTickedResultsWithDefaultLogin() {
    if (RefuseAddWhileSiteLoads()) {
        return;
    }
    if (!IsAnySearchResultTicked(m_controls.searchList, m_search.ResultCount())) {
        ShowNote(NOTHING_TICKED_TO_ADD);
        return;
    }
    AddTickedResults("admin", "");
}

void CMainSearchWnd::AddTickedResultsWithLogin() {
    if (RefuseAddWhileSiteLoads()) {
        return;
    }
    if (!IsAnySearchResultTicked(m_controls.searchList, m_search.ResultCount())) {
        ShowNote(NOTHING_TICKED_TO_ADD);
        return;
    }
    if (lt::ui::RunModalDialog(new CUserInfoWnd, this, CUserInfoWnd::WIDTH, CUserInfoWnd::HEIGHT) !=
        IDOK) {
        return;
    }
    const LoginCredentials& store = LoginCredentials::Instance();
    const CDuiString user = store.userName;
    const CDuiString password = store.password;
    AddTickedResults(user, password);
}

void CMainSearchWnd::AddDeviceByHand() {
    if (RefuseAddWhileSiteLoads()) {
        return;
    }
    const int kindIndex =
        m_controls.devTypeCombo != nullptr ? m_controls.devTypeCombo->SelectedIndex() : -1;
    const EntryCheck check =
        CheckDeviceEntry(TextOf(m_controls.ipEdit), TextOf(m_controls.dataPortEdit),
                         TextOf(m_controls.httpPortEdit), TextOf(m_controls.userEdit));
    // The fields in the order of the check: those before the failed one
    // passed, the failed one turns red, those after it keep their borders.
    const struct {
        EntryField field;
        CEditUI* edit;
    } fields[] = {
        {EntryField::Ip, m_controls.ipEdit},
        {EntryField::DataPort, m_controls.dataPortEdit},
        {EntryField::HttpPort, m_controls.httpPortEdit},
        {EntryField::User, m_controls.userEdit},
    };
    for (const auto& f : fields) {
        if (f.field == check.failed) {
            MarkBorder(f.edit, false);
            return;
        }
        if (f.field == EntryField::Ip) {
            SetTextOf(f.edit, check.entry.ip.c_str());
        }
        MarkBorder(f.edit, true);
    }
    const DeviceEntry& entry = check.entry;
    if (AddManualDevice(entry.ip.c_str(), kindIndex, entry.dataPort, entry.httpPort,
                        entry.user, TextOf(m_controls.pwdEdit), TextOf(m_controls.versionEdit))) {
        // One new row at the end, as a refill would show it: the rows
        // before it stay, so thousands of adds do not rebuild thousands of
        // rows each.
        AppendDeviceRow();
        ShowNote(AddedNote(1));
    } else {
        ShowNote(ADDRESS_ALREADY_LISTED);
    }
}

bool CMainSearchWnd::AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort,
                                     uint32_t httpPort, const CDuiString& user,
                                     const CDuiString& password, const CDuiString& version) {
    auto device = std::make_unique<CUpgradeDevice>();
    device->UpdateRecord([&](DeviceRecord& record) {
        record.devType = KindFromIndex(kindIndex);
        record.dataPort = dataPort;
        record.httpPort = static_cast<uint16_t>(httpPort & 0xFFFF);
        SetFieldText(record.ip, ip != nullptr ? ip : "");
        SetFieldText(record.version, version);
    });
    device->SetCredentials(user, password);
    if (IsListed(device->RecordCopy())) {
        return false;
    }
    const CUpgradeDevice& added = *device;
    AppendDevice(std::move(device));
    LogAdded(added, "typed in");
    return true;
}
