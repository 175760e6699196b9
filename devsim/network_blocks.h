#pragma once

// The device's side of the configuration blocks for its network parameters
// (their layouts are shared with the client): the IP camera block and the
// recorder's port and address items. The device keeps the uninterpreted
// bytes of each block as they were last written, so they travel back
// unchanged; only the network fields are its own state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/protocol/network_blocks.h"

namespace lt::devsim {

// Offsets into the shared block layouts, for the byte-wise access that
// keeps every uninterpreted byte as it was written.
constexpr size_t IPC_NETWORK_BLOCK_SIZE = sizeof(IpcNetworkConfig);
constexpr size_t IPC_IP_OFFSET = offsetof(IpcNetworkConfig, ip);
constexpr size_t IPC_MASK_OFFSET = offsetof(IpcNetworkConfig, subMask);
constexpr size_t IPC_DATA_PORT_OFFSET = offsetof(IpcNetworkConfig, dataPort);
constexpr size_t IPC_GATEWAY_OFFSET = offsetof(IpcNetworkConfig, gateway);
constexpr size_t IPC_DNS_OFFSET = offsetof(IpcNetworkConfig, dnsServer);
constexpr size_t IPC_HTTP_PORT_OFFSET = offsetof(IpcNetworkConfig, httpPort);
constexpr size_t IPC_TEXT_WIDTH = sizeof(IpcNetworkConfig::ip);

constexpr size_t DVR_REPLY_HEADER_SIZE = sizeof(DvrReadReply<DvrPortSection>::header);
constexpr size_t DVR_PORT_ITEM_SIZE = sizeof(DvrPortSection);
constexpr size_t DVR_PORT_HTTP_OFFSET = offsetof(DvrPortSection, httpPort);
constexpr size_t DVR_PORT_DATA_OFFSET = offsetof(DvrPortSection, dataPort);
constexpr size_t DVR_ADDRESS_ITEM_SIZE = sizeof(DvrAddressSection);
constexpr size_t DVR_ADDRESS_IP_OFFSET = offsetof(DvrAddressSection, ip);
constexpr size_t DVR_ADDRESS_MASK_OFFSET = offsetof(DvrAddressSection, subMask);
constexpr size_t DVR_ADDRESS_GATEWAY_OFFSET = offsetof(DvrAddressSection, gateway);
constexpr size_t DVR_ADDRESS_DNS_OFFSET = offsetof(DvrAddressSection, dnsServer);
constexpr size_t DVR_PORT_REPLY_SIZE = sizeof(DvrReadReply<DvrPortSection>);
constexpr size_t DVR_ADDRESS_REPLY_SIZE = sizeof(DvrReadReply<DvrAddressSection>);
constexpr size_t DVR_WRITE_BLOCK_SIZE = sizeof(DvrNetworkWrite);

// The six network parameters in the device's own form; addresses are
// canonical dotted quads.
struct NetworkSettings {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string dns;
    uint16_t dataPort = 0;
    uint16_t httpPort = 0;
};

// The bytes of each block that are not network fields, kept as written.
struct BlockContent {
    std::array<uint8_t, IPC_NETWORK_BLOCK_SIZE> ipc{};
    std::array<uint8_t, DVR_REPLY_HEADER_SIZE> portHeader{};
    std::array<uint8_t, DVR_PORT_ITEM_SIZE> portItem{};
    std::array<uint8_t, DVR_REPLY_HEADER_SIZE> addressHeader{};
    std::array<uint8_t, DVR_ADDRESS_ITEM_SIZE> addressItem{};
};

// Stable pseudo-random content for a device's blocks.
BlockContent MakeBlockContent(uint64_t seed);

// True when `text` is a dotted quad in canonical form.
bool IsCanonicalAddress(const std::string& text);
// The address as four bytes in dotted order (first octet first); 0 when the
// text is not an address.
uint32_t AddressValue(const std::string& text);
std::string AddressText(uint32_t value);

std::array<uint8_t, IPC_NETWORK_BLOCK_SIZE> BuildIpcBlock(const BlockContent& content,
                                                          const NetworkSettings& settings);
std::array<uint8_t, DVR_PORT_REPLY_SIZE> BuildPortReply(const BlockContent& content,
                                                        const NetworkSettings& settings);
std::array<uint8_t, DVR_ADDRESS_REPLY_SIZE> BuildAddressReply(const BlockContent& content,
                                                              const NetworkSettings& settings);

// Reads a written block. The settings are taken only when every address is
// a canonical dotted quad, the ip is not 0.0.0.0 and both ports are not 0;
// otherwise none is returned and `content` is left unchanged.
std::optional<NetworkSettings> ApplyIpcBlock(const uint8_t* block, size_t size,
                                             BlockContent& content);
std::optional<NetworkSettings> ApplyRecorderBlock(const uint8_t* block, size_t size,
                                                  BlockContent& content);

}  // namespace lt::devsim
