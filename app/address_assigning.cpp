// "Assign Addresses…": the ticked search results get new addresses in one
// step (ui/assign_addresses_wnd.h); once a run is verified the window
// searches again, so that the list shows the devices where they are now.
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "discovery/address_plan.h"
#include "site/activity_log.h"
#include "toolkit/button.h"
#include "ui/assign_addresses_wnd.h"

using lt::discovery::Assignment;
using lt::discovery::AssignState;
using lt::discovery::FieldText;

void CMainSearchWnd::AssignTickedResults() {
    // The verifying search needs the search port the window's own holds,
    // and a change frame would reboot a device of a running batch.
    if (m_search.IsRunning() || m_batch.IsRunning()) {
        return;
    }
    AssignRequest request;
    request.inUse =
        lt::discovery::AddressesInUse(m_search.Results(), static_cast<size_t>(m_search.ResultCount()));
    bool camerasLeftOut = false;
    for (int row = 0; row < m_search.ResultCount(); ++row) {
        CCheckBoxUI* tick = RowTickBox(m_controls.searchList, row);
        // A change frame reaches devices of the native search only.
        if (tick != nullptr && tick->GetCheck() &&
            m_search.ResultProtocolAt(row).protocol != lt::discovery::ProtocolKind::Native) {
            camerasLeftOut = true;
            continue;
        }
        if (tick != nullptr && tick->GetCheck()) {
            request.devices.push_back(m_search.Results()[row]);
            request.macConflicts.push_back(
                lt::discovery::MacConflict(m_search.Results(), static_cast<size_t>(m_search.ResultCount()),
                                           FieldText(m_search.Results()[row].mac)));
        }
    }
    if (request.devices.empty()) {
        ShowNote(camerasLeftOut ? ONVIF_NOT_ASSIGNED : NOTHING_TICKED_TO_ASSIGN);
        return;
    }
    if (m_search.HasTestEndpoints()) {
        // Tests never let the frames or the search leave loopback.
        request.endpoints = &m_search.Endpoints();
        request.searchIdle = m_search.Idle();
    }
    bool anyAssigned = false;
    request.onVerified = [this, &anyAssigned](const std::vector<Assignment>& assignments) {
        for (const Assignment& assignment : assignments) {
            anyAssigned = anyAssigned || assignment.state == AssignState::Assigned;
        }
        RecordAssignments(assignments);
    };
    OpenAssignAddressesFor(this, std::move(request));
    if (anyAssigned) {
        StartSearch();
    }
}

void CMainSearchWnd::RecordAssignments(const std::vector<Assignment>& assignments) {
    for (const Assignment& assignment : assignments) {
        const bool confirmed = assignment.state == AssignState::Assigned;
        const QString detail =
            QStringLiteral("address %1 assigned by broadcast to MAC %2, %3")
                .arg(QString::fromStdString(assignment.newIp),
                     QString::fromStdString(std::string(FieldText(assignment.found.mac))),
                     confirmed ? QStringLiteral("confirmed by a search")
                               : QStringLiteral("not confirmed by a search"));
        LogDevice(lt::site::log_action::NETWORK_CHANGED, assignment.found, detail, lt::discovery::ProtocolKind::Native);
    }
}
