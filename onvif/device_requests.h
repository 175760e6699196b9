#pragma once

// Device service requests: written by a client, read by a device.

#include <optional>
#include <string>
#include <string_view>

#include "onvif/device_operations.h"

namespace lt::onvif {

// The operation's local name ("GetDeviceInformation"), and its action URI
// for the action parameter of the HTTP Content-Type.
std::string OperationName(const DeviceOperation& operation);
std::string OperationAction(const DeviceOperation& operation);

// A whole request; `token` goes into a wsse:Security header.
std::string WriteDeviceRequest(const DeviceOperation& operation,
                               const std::optional<UsernameToken>& token = std::nullopt);

// A request as a device reads it: none when malformed or over a bound; an
// unknown body element gives UnknownOperation.
std::optional<DeviceRequest> ParseDeviceRequest(std::string_view bytes);

}  // namespace lt::onvif
