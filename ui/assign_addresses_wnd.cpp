#include "ui/assign_addresses_wnd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "discovery/address_plan.h"
#include "discovery/device_kind.h"
#include "toolkit/win_api.h"
#include "ui/decimal_text.h"
#include "ui/list_rows.h"
#include "ui/window_frame.h"

using lt::discovery::Assignment;
using lt::discovery::AssignState;
using lt::discovery::FieldText;
using lt::ui::CanonicalAddress;
using lt::ui::EditText;
using lt::ui::MarkEditBorder;

namespace {

// The restart wait is slept in steps of this length, so a stop request during it is noticed about
// that soon.
constexpr std::chrono::milliseconds WAIT_STEP{50};

// An optional port edit: empty keeps each device's own port.
bool ReadPort(CEditUI* edit, std::optional<uint16_t>& port) {
    const std::string text = EditText(edit);
    // Reset first, so that an empty edit returns true with no value and a bad one returns false.
    port.reset();
    if (text.empty()) {
        MarkEditBorder(edit, true);
        return true;
    }
    port = lt::ui::PortValue(text.c_str(), false);
    MarkEditBorder(edit, port.has_value());
    return port.has_value();
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the worker is stopped here
// as well as in WM_DESTROY.
CAssignAddressesWnd::~CAssignAddressesWnd() {
    StopWorker();
}

LPCTSTR CAssignAddressesWnd::WindowClassName() const {
    return "assignaddresses_wnd";
}

LRESULT CAssignAddressesWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_TIMER:
            if (wParam == COUNTDOWN_TIMER_ID) {
                ShowCountdown();
                return 0;
            }
            break;
        case WM_DESTROY:
            // Nothing the worker still posts may reach a window on its way out.
            m_destroying = true;
            KillTimer(m_hWnd, COUNTDOWN_TIMER_ID);
            StopWorker();
            break;
        default:
            break;
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

LRESULT CAssignAddressesWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    lt::ui::SetEditText(m_maskEdit, DEFAULT_MASK);
    for (const DeviceRecord& record : m_devices) {
        m_assignments.push_back(Assignment{record, {}, AssignState::Planned});
    }
    ShowPlan();
    RefreshButtons();
    return 0;
}

void CAssignAddressesWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType != DUI_MSGTYPE_CLICK || msg.pSender == nullptr) {
        return;
    }
    // During the reboot wait the worker only sleeps: Close stops it at once.
    if (Busy()) {
        if (msg.pSender == m_closeBtn && m_waiting) {
            StopWorker();
            m_waiting = false;
            // The frames went out unconfirmed; the opener hears of them so.
            std::vector<Assignment> run;
            for (const Assignment& assignment : m_assignments) {
                if (assignment.state == AssignState::Sent) {
                    run.push_back(assignment);
                }
            }
            if (m_onVerified && !run.empty()) {
                m_onVerified(run);
            }
            Close(IDOK);
        }
        return;
    }
    if (msg.pSender == m_planBtn) {
        MakePlan();
        RefreshButtons();
    } else if (msg.pSender == m_applyBtn) {
        Apply();
    } else if (msg.pSender == m_retryBtn) {
        Retry();
    } else if (msg.pSender == m_closeBtn) {
        Close(m_sentOnce ? IDOK : IDCANCEL);
    }
}

bool CAssignAddressesWnd::MakePlan() {
    char first[16] = {};
    char mask[16] = {};
    char gateway[16] = {};
    char dns[16] = {};
    struct AddressCheck {
        CEditUI* edit;
        char (*canonical)[16];
        const char* name;
    } const addresses[] = {
        {m_firstEdit, &first, "first address"},
        {m_maskEdit, &mask, "subnet mask"},
        {m_gatewayEdit, &gateway, "gateway"},
        {m_dnsEdit, &dns, "DNS server"},
    };
    for (CEditUI* edit :
         {m_firstEdit, m_maskEdit, m_gatewayEdit, m_dnsEdit, m_dataPortEdit, m_httpPortEdit}) {
        if (edit != nullptr) {
            edit->SetBorderColor(PLAIN_BORDER);
        }
    }
    for (Assignment& assignment : m_assignments) {
        assignment.newIp.clear();
        assignment.state = AssignState::Planned;
    }
    auto refuse = [&](const std::string& why) {
        ShowPlan();
        ShowNotice(why, ERROR_COLOR);
        return false;
    };
    for (const AddressCheck& check : addresses) {
        // No DNS server keeps each device's own, as the command line does.
        if (check.edit == m_dnsEdit && EditText(m_dnsEdit).empty()) {
            continue;
        }
        const bool passed = CanonicalAddress(check.edit, *check.canonical);
        MarkEditBorder(check.edit, passed);
        if (!passed) {
            return refuse(std::string("The ") + check.name +
                          ": enter an address like 192.168.1.10.");
        }
    }
    const std::optional<uint32_t> maskValue = lt::discovery::ParseAddress(mask);
    if (!maskValue || !lt::discovery::IsUsableMask(*maskValue)) {
        MarkEditBorder(m_maskEdit, false);
        return refuse("The subnet mask must be a run of ones followed by zeros.");
    }
    for (const std::string& conflict : m_macConflicts) {
        if (!conflict.empty()) {
            return refuse("No plan: " + conflict + ".");
        }
    }
    std::optional<uint16_t> dataPort;
    std::optional<uint16_t> httpPort;
    if (!ReadPort(m_dataPortEdit, dataPort) || !ReadPort(m_httpPortEdit, httpPort)) {
        return refuse("A port is a number from 1 to 65535, or empty to keep each device's own.");
    }
    lt::discovery::PlanRequest request;
    request.first = first;
    request.mask = mask;
    request.count = m_assignments.size();
    request.inUse = m_inUse;
    request.gateway = gateway;
    request.dns = dns;
    lt::discovery::AddressPlan plan = lt::discovery::PlanAddresses(request);
    if (!plan.error.empty()) {
        MarkEditBorder(plan.gatewayRefused ? m_gatewayEdit : m_firstEdit, false);
        return refuse("No plan: " + plan.error + ".");
    }
    for (size_t i = 0; i < m_assignments.size(); ++i) {
        m_assignments[i].newIp = plan.addresses[i];
    }
    m_values = {mask, gateway,
                dns[0] != '\0' ? std::optional<std::string>(dns) : std::nullopt, dataPort,
                httpPort};
    ShowPlan();
    ShowNotice(
        "The plan skips every address another device, this PC, the gateway or the DNS "
        "server already uses. "
        "Apply sends it; the devices restart.");
    return true;
}

// MakePlan overwrites the addresses and m_values, so both are copied first. Suppose the shown plan
// began at host number 50 and the user then typed 60: the first row no longer matches, the new
// plan is shown and nothing is sent. A second Apply with the edits unchanged finds both equal and
// starts the run.
void CAssignAddressesWnd::Apply() {
    std::vector<std::string> shown;
    for (const Assignment& assignment : m_assignments) {
        shown.push_back(assignment.newIp);
    }
    const lt::discovery::SharedNetworkValues before = m_values;
    if (!MakePlan()) {
        RefreshButtons();
        return;
    }
    bool same = before.mask == m_values.mask && before.gateway == m_values.gateway &&
                before.dns == m_values.dns && before.dataPort == m_values.dataPort &&
                before.httpPort == m_values.httpPort;
    for (size_t i = 0; i < m_assignments.size(); ++i) {
        same = same && shown[i] == m_assignments[i].newIp;
    }
    if (!same) {
        // What goes out is always what the user saw.
        ShowNotice(
            "The values changed since the plan was shown; check the new plan and "
            "apply again.");
        RefreshButtons();
        return;
    }
    StartRun();
}

// No new plan here: the edits are locked once a run was sent, so the same addresses and values go
// out again.
void CAssignAddressesWnd::Retry() {
    StartRun();
}

void CAssignAddressesWnd::StartRun() {
    m_sentOnce = true;
    std::vector<Assignment> pending;
    for (Assignment& assignment : m_assignments) {
        if (assignment.state != AssignState::Assigned) {
            pending.push_back(assignment);
            assignment.state = AssignState::Sent;
        }
    }
    ShowPlan();
    m_waiting = true;
    m_waitEnds = std::chrono::steady_clock::now() + m_rebootWait;
    ShowCountdown();
    SetTimer(m_hWnd, COUNTDOWN_TIMER_ID, COUNTDOWN_STEP_MS, nullptr);
    m_stop->store(false);
    m_worker = std::thread([poster = m_ui.Poster(), stop = m_stop, pending, values = m_values,
                            endpoints = m_endpoints, gap = m_frameGap, wait = m_rebootWait,
                            idle = m_searchIdle, this]() mutable {
        lt::discovery::SendAssignments(pending, values, endpoints, gap);
        for (auto waited = std::chrono::milliseconds(0); waited < wait && !stop->load();
             waited += WAIT_STEP) {
            std::this_thread::sleep_for(WAIT_STEP);
        }
        if (stop->load()) {
            return;
        }
        poster.Post([this] { OnSearching(); });
        std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
        const int count = lt::discovery::SearchDevicesFor(results.data(), idle, endpoints);
        results.resize(static_cast<size_t>(count > 0 ? count : 0));
        // `this` is used on the UI thread only, and only while the
        // dialog's context lives.
        poster.Post([this, results = std::move(results)] { FinishRun(results); });
    });
    RefreshButtons();
}

void CAssignAddressesWnd::ShowCountdown() {
    if (!m_waiting) {
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::seconds>(m_waitEnds -
                                                              std::chrono::steady_clock::now());
    char text[160];
    std::snprintf(text, sizeof text,
                  "Sent. The devices restart: searching for them in %lld s…",
                  static_cast<long long>(std::max<std::chrono::seconds::rep>(left.count(), 0)));
    ShowNotice(text);
}

void CAssignAddressesWnd::OnSearching() {
    m_waiting = false;
    KillTimer(m_hWnd, COUNTDOWN_TIMER_ID);
    ShowNotice("Searching for the devices at their new addresses…");
    RefreshButtons();
}

void CAssignAddressesWnd::FinishRun(const std::vector<DeviceRecord>& results) {
    m_waiting = false;
    KillTimer(m_hWnd, COUNTDOWN_TIMER_ID);
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (m_destroying) {
        return;
    }
    std::vector<bool> inRun;
    for (const Assignment& assignment : m_assignments) {
        inRun.push_back(assignment.state == AssignState::Sent);
    }
    lt::discovery::VerifyAssignments(m_assignments, results);
    int confirmed = 0;
    for (const Assignment& assignment : m_assignments) {
        confirmed += assignment.state == AssignState::Assigned ? 1 : 0;
    }
    ShowPlan();
    char text[160];
    const int total = static_cast<int>(m_assignments.size());
    if (confirmed == total) {
        std::snprintf(text, sizeof text, "All %d devices answered at their new addresses.", total);
        ShowNotice(text);
    } else {
        std::snprintf(text, sizeof text,
                      "%d of %d devices answered at their new addresses; Retry sends again to "
                      "the others.",
                      confirmed, total);
        ShowNotice(text, ERROR_COLOR);
    }
    RefreshButtons();
    if (m_onVerified) {
        std::vector<Assignment> run;
        for (size_t i = 0; i < m_assignments.size(); ++i) {
            if (inRun[i]) {
                run.push_back(m_assignments[i]);
            }
        }
        m_onVerified(run);
    }
}

void CAssignAddressesWnd::ShowPlan() {
    if (m_planList == nullptr) {
        return;
    }
    m_planList->RemoveAll();
    for (size_t i = 0; i < m_assignments.size(); ++i) {
        const Assignment& assignment = m_assignments[i];
        const int row = AddListRow(m_planList, static_cast<int>(i));
        const std::string mac(FieldText(assignment.found.mac));
        const std::string oldIp(FieldText(assignment.found.ip));
        const bool planned = !assignment.newIp.empty();
        SetCellText(m_planList, row, KIND_COLUMN,
                    DeviceKindName(assignment.found.devType, lt::discovery::KindPlace::List));
        SetCellText(m_planList, row, MAC_COLUMN, mac.c_str());
        SetCellText(m_planList, row, OLD_IP_COLUMN, oldIp.c_str());
        SetCellText(m_planList, row, NEW_IP_COLUMN, planned ? assignment.newIp.c_str() : "");
        SetCellText(m_planList, row, RESULT_COLUMN,
                    planned ? lt::discovery::AssignStateText(assignment.state) : "");
        if (i < m_macConflicts.size() && !m_macConflicts[i].empty()) {
            SetCellMark(m_planList, row, MAC_COLUMN, &CONFLICT_MARK, m_macConflicts[i].c_str());
        }
        if (assignment.state == AssignState::NotConfirmed) {
            SetCellMark(m_planList, row, RESULT_COLUMN, &CONFLICT_MARK,
                        "No search reply with this MAC at the new address.");
        }
    }
}

void CAssignAddressesWnd::ShowNotice(const std::string& text, DWORD color) {
    if (m_notice != nullptr) {
        m_notice->SetText(text.c_str());
        m_notice->SetTextColor(color);
    }
}

void CAssignAddressesWnd::RefreshButtons() {
    const bool busy = Busy();
    bool planned = !m_assignments.empty();
    bool anyLeft = false;
    bool anyUnconfirmed = false;
    for (const Assignment& assignment : m_assignments) {
        planned = planned && !assignment.newIp.empty();
        anyLeft = anyLeft || assignment.state == AssignState::Planned;
        anyUnconfirmed = anyUnconfirmed || assignment.state == AssignState::NotConfirmed;
    }
    for (CControlUI* edit :
         {static_cast<CControlUI*>(m_firstEdit), static_cast<CControlUI*>(m_maskEdit),
          static_cast<CControlUI*>(m_gatewayEdit), static_cast<CControlUI*>(m_dnsEdit),
          static_cast<CControlUI*>(m_dataPortEdit), static_cast<CControlUI*>(m_httpPortEdit)}) {
        if (edit != nullptr) {
            // The values of a run that went out stay as they were sent.
            edit->SetEnabled(!m_sentOnce);
        }
    }
    if (m_planBtn != nullptr) {
        m_planBtn->SetEnabled(!busy && !m_sentOnce);
    }
    if (m_applyBtn != nullptr) {
        m_applyBtn->SetEnabled(!busy && planned && anyLeft && !m_sentOnce);
    }
    if (m_retryBtn != nullptr) {
        m_retryBtn->SetEnabled(!busy && anyUnconfirmed);
    }
    if (m_closeBtn != nullptr) {
        m_closeBtn->SetEnabled(!busy || m_waiting);
    }
}

// The flag is set before the join, which would otherwise last for the whole restart wait. The
// calling thread blocks until the worker ends; a second call finds nothing to join.
void CAssignAddressesWnd::StopWorker() {
    m_stop->store(true);
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

UINT OpenAssignAddressesFor(CWindowWnd* owner, AssignRequest request) {
    if (request.devices.empty()) {
        return 0;
    }
    auto* dialog = new CAssignAddressesWnd;
    dialog->m_devices = std::move(request.devices);
    dialog->m_inUse = std::move(request.inUse);
    dialog->m_macConflicts = std::move(request.macConflicts);
    if (request.endpoints != nullptr) {
        dialog->m_endpoints = *request.endpoints;
    }
    dialog->m_searchIdle = request.searchIdle;
    dialog->m_onVerified = std::move(request.onVerified);
    return lt::ui::RunModalDialog(dialog, owner, CAssignAddressesWnd::WIDTH,
                                  CAssignAddressesWnd::HEIGHT);
}
