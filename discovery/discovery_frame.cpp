/*
 * Checks received search replies and builds the two outgoing frames: a bare header, or a header
 * followed by the whole record.
 */
#include "discovery/discovery_frame.h"

#include <cstring>

bool IsAcceptableReply(const uint8_t* datagram, size_t size) {
    if (size < sizeof(FrameHeader)) {
        return false;
    }
    // Copied out with memcpy because the datagram pointer need not be aligned for these types. A
    // 292-byte datagram passes only with a length of 276.
    uint16_t command;
    uint32_t length;
    std::memcpy(&command, datagram, sizeof command);
    std::memcpy(&length, datagram + offsetof(FrameHeader, length), sizeof length);
    // Compare in 64 bits: a length near 2^32 must not wrap around to a match.
    return command == CMD_SEARCH && uint64_t{length} + sizeof(FrameHeader) == size;
}

namespace lt::discovery {

size_t BuildSearchRequest(uint8_t* out) {
    // Zero-initialised, so the length and the reserved bytes go out as 0.
    FrameHeader header{};
    header.command = CMD_SEARCH;
    std::memcpy(out, &header, sizeof header);
    return sizeof header;
}

size_t BuildNetworkChange(const DeviceRecord& record, uint8_t* out) {
    FrameHeader header{};
    header.command = CMD_SET_NETWORK;
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + sizeof header, &record, sizeof record);
    return NETWORK_CHANGE_SIZE;
}

}  // namespace lt::discovery
