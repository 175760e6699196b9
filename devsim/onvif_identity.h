#pragma once

// What an ONVIF device tells about itself, built from its configuration:
// its WS-Discovery target, device information and network interface.

#include <cstdint>
#include <string>
#include <vector>

#include "onvif/device_operations.h"
#include "onvif/discovery_messages.h"

namespace lt::devsim {

struct Device;

// A stable urn:uuid from the device's seed.
std::string OnvifEndpoint(uint64_t seed);
// "http://ip[:port]/onvif/device_service"
std::string DeviceServiceUrl(const std::string& ip, uint16_t port);

lt::onvif::DiscoveryTarget MakeDiscoveryTarget(const Device& device);
lt::onvif::DeviceInformation MakeOnvifInformation(const Device& device);
lt::onvif::NetworkInterface MakeNetworkInterface(const Device& device);

// The prefix length of a dotted mask (its leading ones), and back.
int PrefixLength(const std::string& mask);
std::string MaskText(int prefixLength);

}  // namespace lt::devsim
