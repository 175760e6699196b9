// assign: new addresses for devices known only from a search, one network
// change frame each, confirmed by a search after their reboot.
#include <QJsonObject>
#include <thread>

#include "cli/commands.h"
#include "cli/lan_search.h"
#include "cli/report.h"
#include "discovery/address_assignment.h"
#include "discovery/address_plan.h"
#include "discovery/device_kind.h"

namespace lt::cli {

using discovery::Assignment;
using discovery::AssignState;
using discovery::FieldText;

namespace {

// The MAC and not an IP address becomes the outcome's address, because the IP is what this command
// changes while the MAC still names the same device after the reboot.
DeviceOutcome OutcomeOf(const Assignment& assignment) {
    DeviceOutcome outcome;
    const DeviceRecord& found = assignment.found;
    outcome.address = Printable(FieldText(found.mac));
    const std::string kind = DeviceKindName(found.devType, discovery::KindPlace::List);
    const std::string oldIp = Printable(FieldText(found.ip));
    const char* state = discovery::AssignStateText(assignment.state);
    // Only NotConfirmed is a failure. The Planned state left by a dry run therefore reports
    // success.
    outcome.ok = assignment.state != AssignState::NotConfirmed;
    outcome.summary = kind + " " + oldIp + " -> " + assignment.newIp + "  " + state;
    outcome.error = std::string(state) + ": no search reply with this MAC at " + assignment.newIp;
    outcome.fields["mac"] = QString::fromStdString(outcome.address);
    outcome.fields["kind"] = QString::fromStdString(kind);
    outcome.fields["oldIp"] = QString::fromStdString(oldIp);
    outcome.fields["newIp"] = QString::fromStdString(assignment.newIp);
    outcome.fields["state"] = state;
    return outcome;
}

}  // namespace

int RunAssign(const CliOptions& options) {
    if (!SearchPortFree()) {
        return ReportRunError(options, SearchPortTaken());
    }
    const std::vector<DeviceRecord> results = SearchLan(options.idleSeconds);
    std::vector<Assignment> assignments;
    for (const std::string& mac : options.macs) {
        const DeviceRecord* found = nullptr;
        for (const DeviceRecord& record : results) {
            if (found == nullptr && MacKey(FieldText(record.mac)) == MacKey(mac)) {
                found = &record;
            }
        }
        if (found == nullptr) {
            return ReportRunError(options, mac + ": no device with this MAC answered the search");
        }
        const std::string conflict = discovery::MacConflict(results.data(), results.size(), mac);
        if (!conflict.empty()) {
            return ReportRunError(options, conflict);
        }
        assignments.push_back(Assignment{*found, {}, AssignState::Planned});
    }

    discovery::PlanRequest request;
    request.first = *options.firstAddress;
    request.mask = *options.change.mask;
    request.count = assignments.size();
    request.inUse = discovery::AddressesInUse(results.data(), results.size());
    request.gateway = *options.change.gateway;
    request.dns = options.change.dns.value_or(std::string());
    const discovery::AddressPlan plan = discovery::PlanAddresses(request);
    if (!plan.error.empty()) {
        return ReportRunError(options, plan.error);
    }
    for (size_t i = 0; i < assignments.size(); ++i) {
        assignments[i].newIp = plan.addresses[i];
    }

    std::vector<DeviceOutcome> outcomes;
    if (!options.dryRun) {
        discovery::SharedNetworkValues values{*options.change.mask, *options.change.gateway,
                                              options.change.dns, options.change.dataPort,
                                              options.change.httpPort};
        discovery::SendAssignments(assignments, values, discovery::DefaultSearchEndpoints());
        const std::chrono::seconds wait = options.waitSeconds
                                              ? std::chrono::seconds(*options.waitSeconds)
                                              : discovery::ASSIGN_REBOOT_WAIT;
        std::this_thread::sleep_for(wait);
        if (!SearchPortFree()) {
            return ReportRunError(options, SearchPortTaken());
        }
        discovery::VerifyAssignments(assignments, SearchLan(options.idleSeconds));
    }
    for (const Assignment& assignment : assignments) {
        outcomes.push_back(OutcomeOf(assignment));
    }
    return ReportOutcomes(options, outcomes, false);
}

}  // namespace lt::cli
