#pragma once

// Why a listed device is offline, in the words its row, its details and the
// log use.

#include <string>
#include <vector>

#include "discovery/address_plan.h"

class CUpgradeDevice;

namespace lt::device {

inline constexpr const char* OTHER_SUBNET_REASON = "address on another subnet than this PC";

// Empty while the device is online. An address in none of `networks` (this
// PC's, LocalNetworks) comes first, as no login can reach it through this
// PC's own networks; then what its last login or its lost connection said.
// Any thread.
std::string OfflineReasonOf(const CUpgradeDevice& device,
                            const std::vector<lt::discovery::Subnet>& networks);

}  // namespace lt::device
