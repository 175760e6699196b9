/*
 * Moves devices to new addresses in two steps over one list of assignments. SendAssignments builds
 * a change frame from each found record and marks the entry Sent; once the caller has searched
 * again, VerifyAssignments judges the Sent entries against the new results. The state in each
 * entry carries the progress, so the same list can go through both steps again, with confirmed
 * devices left out.
 */
#include "discovery/address_assignment.h"

#include <thread>

namespace lt::discovery {

const char* AssignStateText(AssignState state) {
    switch (state) {
        case AssignState::Planned:
            return "Planned";
        case AssignState::Sent:
            return "Sent";
        case AssignState::Assigned:
            // A reply is no proof of who sent it: this is what is known.
            return "Answered at its new address";
        case AssignState::NotConfirmed:
            return "Not confirmed";
    }
    return "";
}

DeviceRecord ChangedRecord(const DeviceRecord& found, const std::string& newIp,
                           const SharedNetworkValues& values) {
    // Everything else, reserved bytes included, goes back as the device sent it.
    DeviceRecord record = found;
    SetFieldText(record.ip, newIp);
    SetFieldText(record.subMask, values.mask);
    SetFieldText(record.gateway, values.gateway);
    if (values.dns) {
        SetFieldText(record.dnsServer, *values.dns);
    }
    if (values.dataPort) {
        record.dataPort = *values.dataPort;
    }
    if (values.httpPort) {
        record.httpPort = *values.httpPort;
    }
    return record;
}

void SendAssignments(std::vector<Assignment>& assignments, const SharedNetworkValues& values,
                     const SearchEndpoints& endpoints, std::chrono::milliseconds gap) {
    bool first = true;
    for (Assignment& assignment : assignments) {
        if (assignment.state == AssignState::Assigned) {
            continue;
        }
        // The pause falls between frames only: three frames cost two gaps, and skipped entries
        // cost none. It blocks the calling thread.
        if (!first) {
            std::this_thread::sleep_for(gap);
        }
        first = false;
        DeviceRecord record = ChangedRecord(assignment.found, assignment.newIp, values);
        SendDiscoveryFrame(CMD_SET_NETWORK, &record, endpoints);
        assignment.state = AssignState::Sent;
    }
}

void VerifyAssignments(std::vector<Assignment>& assignments,
                       const std::vector<DeviceRecord>& results) {
    for (Assignment& assignment : assignments) {
        // Planned entries keep their state, and a NotConfirmed one is judged again only after
        // another send.
        if (assignment.state != AssignState::Sent) {
            continue;
        }
        // Starts from the negative verdict, which one matching result overturns. A further result
        // with the same MAC at the old address does not undo it.
        assignment.state = AssignState::NotConfirmed;
        for (const DeviceRecord& result : results) {
            if (FieldText(result.mac) == FieldText(assignment.found.mac) &&
                FieldText(result.ip) == assignment.newIp) {
                assignment.state = AssignState::Assigned;
            }
        }
    }
}

// An empty list counts as all assigned.
bool AllAssigned(const std::vector<Assignment>& assignments) {
    for (const Assignment& assignment : assignments) {
        if (assignment.state != AssignState::Assigned) {
            return false;
        }
    }
    return true;
}

}  // namespace lt::discovery
