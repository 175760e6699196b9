#pragma once

// The discovery frames as a device sees them: requests it accepts and the
// reply it sends. Pure functions over bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "devsim/network_blocks.h"
#include "discovery/device_record.h"
#include "discovery/discovery_wire.h"

namespace lt::devsim {

struct DiscoveryRequest {
    uint16_t command = 0;   // CMD_SEARCH or CMD_SET_NETWORK
    DeviceRecord record{};  // CMD_SET_NETWORK only
};

// A 16-byte search request or a 292-byte network change; anything else
// (other sizes, other commands, our own replies) is none.
std::optional<DiscoveryRequest> ParseDiscoveryRequest(const uint8_t* data, size_t size);

constexpr size_t SEARCH_REPLY_SIZE = sizeof(FrameHeader) + sizeof(DeviceRecord);
std::array<uint8_t, SEARCH_REPLY_SIZE> BuildSearchReply(const DeviceRecord& record);

// The network parameters a change record carries, when they are usable:
// canonical addresses, an ip that is not 0.0.0.0, and ports 1..65535.
std::optional<NetworkSettings> SettingsFromRecord(const DeviceRecord& record);

}  // namespace lt::devsim
