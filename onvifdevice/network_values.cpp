#include "onvifdevice/network_values.h"

#include <arpa/inet.h>

#include <cstdint>

#include "discovery/device_record.h"

namespace lt::onvifdevice {

using discovery::FieldText;
using discovery::SetFieldText;

namespace {

bool IsDottedQuad(std::string_view text) {
    in_addr parsed{};
    const std::string copy(text);
    return inet_pton(AF_INET, copy.c_str(), &parsed) == 1;
}

std::string MaskText(int prefix) {
    const uint32_t bits = prefix <= 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    in_addr mask{htonl(bits)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &mask, text, sizeof text);
    return text;
}

// The interface's address as the device uses it now.
const onvif::Ipv4Address* CurrentAddress(const onvif::NetworkInterface& interface) {
    const auto& list = interface.dhcp ? interface.fromDhcp : interface.manual;
    if (!list.empty()) {
        return &list.front();
    }
    const auto& other = interface.dhcp ? interface.manual : interface.fromDhcp;
    return other.empty() ? nullptr : &other.front();
}

}  // namespace

std::optional<onvif::NetworkInterface> DeviceInterface(
    const std::vector<onvif::NetworkInterface>& interfaces, std::string_view reachedAt) {
    for (const onvif::NetworkInterface& interface : interfaces) {
        for (const auto* list : {&interface.manual, &interface.fromDhcp}) {
            for (const onvif::Ipv4Address& address : *list) {
                if (address.address == reachedAt) {
                    return interface;
                }
            }
        }
    }
    for (const onvif::NetworkInterface& interface : interfaces) {
        if (interface.enabled && interface.ipv4Enabled) {
            return interface;
        }
    }
    return std::nullopt;
}

uint16_t HttpPortOf(const std::vector<onvif::NetworkProtocol>& protocols, uint16_t fallback) {
    for (const onvif::NetworkProtocol& protocol : protocols) {
        if (protocol.name == "HTTP" && protocol.enabled && !protocol.ports.empty() &&
            protocol.ports.front() > 0 && protocol.ports.front() <= 65535) {
            return static_cast<uint16_t>(protocol.ports.front());
        }
    }
    return fallback;
}

NetworkParams NetworkParamsOf(const OnvifNetwork& network, uint16_t dataPort,
                              uint16_t httpPortFallback) {
    NetworkParams params{};
    params.dataPort = dataPort;
    params.httpPort = HttpPortOf(network.protocols, httpPortFallback);
    if (const onvif::Ipv4Address* address = CurrentAddress(network.interface)) {
        SetFieldText(params.ip, address->address);
        SetFieldText(params.subMask, MaskText(address->prefixLength));
    }
    if (!network.gateways.empty()) {
        SetFieldText(params.gateway, network.gateways.front());
    }
    if (!network.dns.servers.empty()) {
        SetFieldText(params.dnsServer, network.dns.servers.front());
    }
    return params;
}

std::optional<int> PrefixLength(std::string_view mask) {
    in_addr parsed{};
    const std::string copy(mask);
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    const uint32_t bits = ntohl(parsed.s_addr);
    const uint32_t inverted = ~bits;
    // Contiguous: the inverted mask is one less than a power of two.
    if ((inverted & (inverted + 1)) != 0) {
        return std::nullopt;
    }
    return __builtin_popcount(bits);
}

std::optional<NetworkWrites> PlanNetworkWrites(const OnvifNetwork& current,
                                               const NetworkParams& wanted, std::string* error) {
    const std::string ip(FieldText(wanted.ip));
    const std::string gateway(FieldText(wanted.gateway));
    const std::string dns(FieldText(wanted.dnsServer));
    if (!IsDottedQuad(ip)) {
        *error = "the address '" + ip + "' is no IPv4 address";
        return std::nullopt;
    }
    const std::optional<int> prefix = PrefixLength(FieldText(wanted.subMask));
    if (!prefix || *prefix < 1) {
        *error = "the mask '" + std::string(FieldText(wanted.subMask)) +
                 "' is no network prefix";
        return std::nullopt;
    }
    if ((!gateway.empty() && !IsDottedQuad(gateway)) || (!dns.empty() && !IsDottedQuad(dns))) {
        *error = "the gateway or DNS server is no IPv4 address";
        return std::nullopt;
    }
    if (wanted.httpPort == 0) {
        *error = "the HTTP port cannot be 0";
        return std::nullopt;
    }
    const NetworkParams now = NetworkParamsOf(current, wanted.dataPort, wanted.httpPort);
    NetworkWrites writes;
    if (gateway != FieldText(now.gateway)) {
        writes.gateway.emplace();
        if (!gateway.empty()) {
            writes.gateway->ipv4.push_back(gateway);
        }
    }
    if (dns != FieldText(now.dnsServer) || current.dns.fromDhcp) {
        onvif::SetDns set;
        set.value.fromDhcp = false;
        set.value.searchDomains = current.dns.searchDomains;
        if (!dns.empty()) {
            set.value.servers.push_back(dns);
        }
        writes.dns = std::move(set);
    }
    // A device that names no HTTP port is left as it is: the port it is
    // reached on is its own.
    if (wanted.httpPort != HttpPortOf(current.protocols, wanted.httpPort)) {
        onvif::SetNetworkProtocols set;
        set.protocols = current.protocols;
        bool named = false;
        for (onvif::NetworkProtocol& protocol : set.protocols) {
            if (protocol.name == "HTTP") {
                protocol.enabled = true;
                protocol.ports = {wanted.httpPort};
                named = true;
            }
        }
        if (!named) {
            set.protocols.push_back({"HTTP", true, {wanted.httpPort}});
        }
        writes.protocols = std::move(set);
    }
    if (ip != FieldText(now.ip) || *prefix != PrefixLength(FieldText(now.subMask)) ||
        current.interface.dhcp) {
        onvif::SetNetworkInterfaces set;
        set.token = current.interface.token;
        set.ipv4Enabled = true;
        set.dhcp = false;
        set.manual.push_back({ip, *prefix});
        writes.interface = std::move(set);
    }
    return writes;
}

}  // namespace lt::onvifdevice
