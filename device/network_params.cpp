#include "device/network_params.h"

#include <array>
#include <cstring>

#include "discovery/address_text.h"

namespace lt::device {
namespace {

// A 16-byte text block, moved whole; the copy always ends in a NUL so that
// nothing downstream reads past it, even when the device filled all 16.
void CopyTextBlock(char (&to)[16], const char (&from)[16]) {
    std::memcpy(to, from, sizeof(to));
    to[sizeof(to) - 1] = '\0';
}

uint32_t AddressValue(const char (&text)[16]) {
    char terminated[sizeof(text) + 1] = {};
    std::memcpy(terminated, text, sizeof(text));
    return TextToIpv4(terminated);
}

void CopyAddressText(char (&to)[16], uint32_t value) {
    std::array<char, 16> text = Ipv4ToText(value);
    std::memcpy(to, text.data(), sizeof(to));
}

}  // namespace

void PutNetworkParams(const NetworkParams& params, DeviceRecord& record) {
    std::memcpy(record.dnsServer, params.dnsServer, sizeof(record.dnsServer));
    std::memcpy(record.ip, params.ip, sizeof(record.ip));
    std::memcpy(record.subMask, params.subMask, sizeof(record.subMask));
    std::memcpy(record.gateway, params.gateway, sizeof(record.gateway));
    record.dataPort = params.dataPort;
    record.httpPort = params.httpPort;
}

void PutLoginAddress(const NetworkParams& params, DeviceRecord& record) {
    std::memcpy(record.ip, params.ip, sizeof(params.ip));
    record.dataPort = params.dataPort;
    record.httpPort = params.httpPort;
}

NetworkParams NetworkParamsOf(const IpcNetworkConfig& block) {
    NetworkParams params{};
    params.httpPort = block.httpPort;
    params.dataPort = block.dataPort;
    CopyTextBlock(params.ip, block.ip);
    CopyTextBlock(params.subMask, block.subMask);
    CopyTextBlock(params.gateway, block.gateway);
    CopyTextBlock(params.dnsServer, block.dnsServer);
    return params;
}

void PutNetworkParams(const NetworkParams& params, IpcNetworkConfig& block) {
    std::memcpy(block.ip, params.ip, sizeof(block.ip));
    std::memcpy(block.subMask, params.subMask, sizeof(block.subMask));
    std::memcpy(block.gateway, params.gateway, sizeof(block.gateway));
    std::memcpy(block.dnsServer, params.dnsServer, sizeof(block.dnsServer));
    block.dataPort = params.dataPort;
    block.httpPort = params.httpPort;
}

NetworkParams NetworkParamsOf(const DvrPortSection& ports, const DvrAddressSection& address,
                              const char (&reachedAt)[16]) {
    NetworkParams params{};
    params.httpPort = ports.httpPort;
    params.dataPort = ports.dataPort;
    CopyTextBlock(params.ip, reachedAt);
    CopyAddressText(params.subMask, address.subMask);
    CopyAddressText(params.gateway, address.gateway);
    CopyAddressText(params.dnsServer, address.dnsServer);
    return params;
}

void PutNetworkParams(const NetworkParams& params, DvrNetworkWrite& block) {
    block.address.cleared = 0;
    block.address.ip = AddressValue(params.ip);
    block.address.subMask = AddressValue(params.subMask);
    block.address.gateway = AddressValue(params.gateway);
    block.address.dnsServer = AddressValue(params.dnsServer);
    block.ports.httpPort = params.httpPort;
    block.ports.dataPort = params.dataPort;
}

}  // namespace lt::device
