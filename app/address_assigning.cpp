// "Assign Addresses…": the ticked search results get new addresses in one
// step (ui/assign_addresses_wnd.h); once a run is verified the window
// searches again, so that the list shows the devices where they are now.
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "discovery/address_plan.h"
#include "toolkit/button.h"
#include "ui/assign_addresses_wnd.h"

using lt::discovery::Assignment;
using lt::discovery::AssignState;

void CMainSearchWnd::AssignTickedResults() {
    // The verifying search needs the search port the window's own holds.
    if (m_searchRunning) {
        return;
    }
    AssignRequest request;
    for (int row = 0; row < m_resultCount; ++row) {
        request.inUse.emplace_back(lt::discovery::FieldText(m_searchResults[row].ip));
        CCheckBoxUI* tick = RowTickBox(m_controls.searchList, row);
        if (tick != nullptr && tick->GetCheck()) {
            request.devices.push_back(m_searchResults[row]);
        }
    }
    if (request.devices.empty()) {
        return;
    }
    for (const lt::discovery::Subnet& own : lt::discovery::LocalNetworks()) {
        request.inUse.push_back(lt::discovery::AddressText(own.address));
    }
    if (m_searchSeam) {
        // Tests never let the frames or the search leave loopback.
        request.endpoints = &m_searchEndpoints;
        request.searchIdle = m_searchIdle;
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

void CMainSearchWnd::RecordAssignments(const std::vector<Assignment>&) {
    // The activity log takes each run's outcome here once the program has one.
}
