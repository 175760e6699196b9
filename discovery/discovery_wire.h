#pragma once

// The discovery protocol's frame layout, commands and ports: what both the
// search and a device answering it read and write. Header-only.

#include <cstddef>
#include <cstdint>

#include "discovery/device_record.h"

// The 16-byte header at the start of every discovery frame.
#pragma pack(push, 1)
struct FrameHeader {
    uint16_t command;
    uint8_t reserved2[2];
    uint32_t length;  // bytes after the header, in a reply; 0 in what we send
    uint8_t reserved8[8];
};
#pragma pack(pop)
static_assert(sizeof(FrameHeader) == 16);
static_assert(offsetof(FrameHeader, length) == 4);

constexpr uint16_t CMD_SEARCH = 0xA851;       // request and reply
constexpr uint16_t CMD_SET_NETWORK = 0xA861;  // network change

constexpr uint16_t SEARCH_LOCAL_PORT = 18153;   // where replies arrive
constexpr uint16_t SEARCH_DEVICE_PORT = 18152;  // where devices listen
constexpr int MAX_SEARCH_RESULTS = 1024;

namespace lt::discovery {

constexpr size_t SEARCH_REQUEST_SIZE = sizeof(FrameHeader);
constexpr size_t NETWORK_CHANGE_SIZE = sizeof(FrameHeader) + sizeof(DeviceRecord);
static_assert(NETWORK_CHANGE_SIZE == 292);

// A search receive buffer: the header and 102,400 bytes.
constexpr size_t SEARCH_RECEIVE_BUFFER_SIZE = 16 + 102400;

}  // namespace lt::discovery
