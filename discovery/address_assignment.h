#pragma once

// Re-addressing devices known from a search, by broadcast: each device gets
// one network change frame built from its own record, and a later search
// tells which devices took their new address.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/device_record.h"
#include "discovery/search_engine.h"

namespace lt::discovery {

// How long a device is given to take a change and come back from its
// reboot before the verifying search.
inline constexpr std::chrono::seconds ASSIGN_REBOOT_WAIT{20};
// The pause between two change frames, so that a burst of broadcasts does
// not flood a switch.
inline constexpr std::chrono::milliseconds ASSIGN_FRAME_GAP{100};

// The network values every device of a run gets besides its own address.
// The DNS server and ports left empty stay as each device has them.
struct SharedNetworkValues {
    std::string mask;
    std::string gateway;
    std::optional<std::string> dns;
    std::optional<uint16_t> dataPort;
    std::optional<uint16_t> httpPort;
};

enum class AssignState { Planned, Sent, Assigned, NotConfirmed };

const char* AssignStateText(AssignState state);

// One device of a run: its record as the search found it and its new
// address.
struct Assignment {
    DeviceRecord found{};
    std::string newIp;
    AssignState state = AssignState::Planned;
};

// The device's own record with only the six network fields changed.
DeviceRecord ChangedRecord(const DeviceRecord& found, const std::string& newIp,
                           const SharedNetworkValues& values);

// Sends one change frame to each assignment whose state is not Assigned,
// `gap` apart, and marks them Sent.
void SendAssignments(std::vector<Assignment>& assignments, const SharedNetworkValues& values,
                     const SearchEndpoints& endpoints,
                     std::chrono::milliseconds gap = ASSIGN_FRAME_GAP);

// Marks each sent assignment Assigned when a result with its MAC carries
// its new address, NotConfirmed otherwise.
void VerifyAssignments(std::vector<Assignment>& assignments,
                       const std::vector<DeviceRecord>& results);

// True when every assignment is Assigned.
bool AllAssigned(const std::vector<Assignment>& assignments);

}  // namespace lt::discovery
