#pragma once

// A device's ONVIF network values beside the program's NetworkParams: which
// interface is the device's, the six values read from the ONVIF ones, and
// the Set operations that take the device from what it has to what is
// wanted. Pure functions, no device.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/network_params.h"
#include "onvif/device_operations.h"

namespace lt::onvifdevice {

// What the four Get operations told.
struct OnvifNetwork {
    onvif::NetworkInterface interface;  // the one the device is reached on
    std::vector<std::string> gateways;  // IPv4
    onvif::DnsInformation dns;
    std::vector<onvif::NetworkProtocol> protocols;
};

// The interface that holds `reachedAt` (manual or from DHCP), else the first
// enabled one with IPv4; none when there is no such interface.
std::optional<onvif::NetworkInterface> DeviceInterface(
    const std::vector<onvif::NetworkInterface>& interfaces, std::string_view reachedAt);

// The HTTP port the protocols name; `fallback` when they name none.
uint16_t HttpPortOf(const std::vector<onvif::NetworkProtocol>& protocols, uint16_t fallback);

// The values as the program shows them. The address is the interface's
// manual one (its DHCP one while DHCP is on); `dataPort` is kept as given,
// since ONVIF has no such port.
NetworkParams NetworkParamsOf(const OnvifNetwork& network, uint16_t dataPort,
                              uint16_t httpPortFallback);

// The prefix length of a dotted-quad mask whose bits are contiguous; none
// for any other text.
std::optional<int> PrefixLength(std::string_view mask);

// The Set operations that take `current` to `wanted`, each present only
// when its values differ. The order they go out in: gateway and DNS first
// (they apply at once, while the device is still at its old address), then
// the HTTP port, then the address.
struct NetworkWrites {
    std::optional<onvif::SetNetworkDefaultGateway> gateway;
    std::optional<onvif::SetDns> dns;
    std::optional<onvif::SetNetworkProtocols> protocols;
    std::optional<onvif::SetNetworkInterfaces> interface;

    bool Empty() const { return !gateway && !dns && !protocols && !interface; }
};

// None, with the reason in `error`, when `wanted` cannot be written: an
// address that is no dotted quad, a mask that is no prefix of 1 to 32 bits,
// an HTTP port of 0.
std::optional<NetworkWrites> PlanNetworkWrites(const OnvifNetwork& current,
                                               const NetworkParams& wanted, std::string* error);

}  // namespace lt::onvifdevice
