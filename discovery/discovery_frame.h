#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/device_record.h"
#include "discovery/discovery_wire.h"

// True when `datagram` is a search reply: its size is the header's `length`
// plus 16 and its command is CMD_SEARCH. The record is then the 276 bytes
// after the header, of a buffer at least SEARCH_RECEIVE_BUFFER_SIZE long
// that was zeroed before the receive.
bool IsAcceptableReply(const uint8_t* datagram, size_t size);

namespace lt::discovery {

// Builds the frames the system sends. `out` must have room for the frame;
// the result is the frame's size (16 for a search request, 292 for a change).
size_t BuildSearchRequest(uint8_t* out);
size_t BuildNetworkChange(const DeviceRecord& record, uint8_t* out);

}  // namespace lt::discovery
