/*
 * Builds what an ONVIF device reports about itself, taking values from its configuration and, for
 * the service URL and metadata version, from its running state. The Make functions only read the
 * Device they are given, and each returns a fresh value. MakeDiscoveryTarget gets its URL from
 * DeviceServiceUrl, and MakeNetworkInterface turns the dotted mask into a prefix through
 * PrefixLength, which MaskText reverses.
 */
#include "devsim/onvif_identity.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "devsim/device.h"
#include "devsim/filler.h"
#include "devsim/network_blocks.h"
#include "onvif/namespaces.h"

namespace lt::devsim {

using namespace lt::onvif;

std::string OnvifEndpoint(uint64_t seed) {
    Filler filler(seed ^ 0x6F6E766966ull);
    uint64_t high = filler.Next();
    uint64_t low = filler.Next();
    // The URN takes 45 characters and a NUL. Bits 12 to 15 of high are left out, since the fixed
    // digit 4 stands in their place, and 0x8000 over 14 bits makes the fourth group start with 8,
    // 9, a or b.
    char text[64];
    // A version 4 UUID's layout, its bits from the seed.
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-4%03x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0x0FFF),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::string DeviceServiceUrl(const std::string& ip, uint16_t port) {
    std::string host = port == 80 ? ip : ip + ":" + std::to_string(port);
    return "http://" + host + "/onvif/device_service";
}

DiscoveryTarget MakeDiscoveryTarget(const Device& device) {
    const DeviceConfig& config = device.config;
    DiscoveryTarget target;
    target.endpoint = device.onvif.endpoint;
    target.types = {NetworkVideoTransmitterType(), {NS_DEVICE_WSDL, "Device"}};
    target.scopes = {
        MakeScope("type", device.IsRecorder() ? "Network_Video_Storage" : "Network_Video_Transmitter"),
        MakeScope("Profile", "Streaming"),
        MakeScope("name", config.onvif.name),
        MakeScope("hardware", config.onvif.hardware),
        MakeScope("location", config.onvif.location),
    };
    // A bound port wins over the configured one, so that the URL leads to the socket really
    // listening.
    target.xaddrs = {DeviceServiceUrl(config.ip, device.onvif.boundHttpPort != 0
                                                     ? device.onvif.boundHttpPort
                                                     : config.httpPort)};
    // Changes with every address change, as the standard asks.
    target.metadataVersion = static_cast<uint32_t>(device.rebootCount + 1);
    return target;
}

DeviceInformation MakeOnvifInformation(const Device& device) {
    const DeviceConfig& config = device.config;
    return {config.onvif.manufacturer, config.onvif.hardware, config.version,
            config.onvif.serial.empty() ? config.deviceId : config.onvif.serial, "HW-1.0"};
}

NetworkInterface MakeNetworkInterface(const Device& device) {
    NetworkInterface value;
    value.token = "eth0";
    value.name = "eth0";
    value.hwAddress = device.config.mac;
    value.manual = {{device.config.ip, PrefixLength(device.config.mask)}};
    return value;
}

int PrefixLength(const std::string& mask) {
    uint32_t value = AddressValue(mask);
    int length = 0;
    // AddressValue keeps the bytes in network order.
    for (uint32_t host = ntohl(value); host & 0x80000000u; host <<= 1) {
        ++length;
    }
    return length;
}

std::string MaskText(int prefixLength) {
    // A shift by 32 bits is undefined, so 0 and below get their own case, and lengths above 32
    // count as 32. For 24, ~0u << 8 is 0xFFFFFF00, or 255.255.255.0.
    uint32_t host = prefixLength <= 0 ? 0 : ~0u << (32 - std::min(prefixLength, 32));
    return AddressText(htonl(host));
}

}  // namespace lt::devsim
