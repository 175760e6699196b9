#pragma once

// Device service responses: written by a device, read by a client. A reply
// parser gives the response or the device's SOAP fault, and none when the
// reply is malformed, over a bound, or the response of another operation.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onvif/device_operations.h"
#include "onvif/soap_fault.h"

namespace lt::onvif {

template <class T>
using Reply = std::variant<T, SoapFault>;

// The response of a Set operation that carries nothing.
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};

std::string WriteGetSystemDateAndTimeResponse(const SystemDateAndTime& value);
std::string WriteGetDeviceInformationResponse(const DeviceInformation& value);
std::string WriteGetNetworkInterfacesResponse(const std::vector<NetworkInterface>& interfaces);
std::string WriteSetNetworkInterfacesResponse(bool rebootNeeded);
std::string WriteGetNetworkDefaultGatewayResponse(const std::vector<std::string>& gateways);
std::string WriteGetDnsResponse(const DnsInformation& value);
std::string WriteGetNetworkProtocolsResponse(const std::vector<NetworkProtocol>& protocols);
std::string WriteGetCapabilitiesResponse(const ServiceAddresses& services);
std::string WriteGetServicesResponse(const ServiceAddresses& services);
std::string WriteSystemRebootResponse(const std::string& message);
std::string WriteGetHostnameResponse(const std::string& name);
std::string WriteGetProfilesResponse(const std::vector<MediaProfile>& profiles);
std::string WriteGetProfileResponse(const MediaProfile& profile);
std::string WriteGetUsersResponse(const std::vector<OnvifUser>& users);
std::string WriteStartFirmwareUpgradeResponse(const FirmwareUpload& upload);
// "<operation>Response" with no content, for `operation` of the Set kind.
std::string WriteDoneResponse(const DeviceOperation& operation);

std::optional<Reply<SystemDateAndTime>> ParseGetSystemDateAndTimeResponse(std::string_view bytes);
std::optional<Reply<DeviceInformation>> ParseGetDeviceInformationResponse(std::string_view bytes);
std::optional<Reply<std::vector<NetworkInterface>>> ParseGetNetworkInterfacesResponse(
    std::string_view bytes);
// RebootNeeded: the device takes the new address only after a SystemReboot.
std::optional<Reply<bool>> ParseSetNetworkInterfacesResponse(std::string_view bytes);
std::optional<Reply<std::vector<std::string>>> ParseGetNetworkDefaultGatewayResponse(
    std::string_view bytes);
std::optional<Reply<DnsInformation>> ParseGetDnsResponse(std::string_view bytes);
std::optional<Reply<std::vector<NetworkProtocol>>> ParseGetNetworkProtocolsResponse(
    std::string_view bytes);
std::optional<Reply<ServiceAddresses>> ParseGetCapabilitiesResponse(std::string_view bytes);
std::optional<Reply<std::string>> ParseSystemRebootResponse(std::string_view bytes);
std::optional<Reply<std::string>> ParseGetHostnameResponse(std::string_view bytes);
std::optional<Reply<std::vector<MediaProfile>>> ParseGetProfilesResponse(std::string_view bytes);
std::optional<Reply<std::vector<OnvifUser>>> ParseGetUsersResponse(std::string_view bytes);
std::optional<Reply<FirmwareUpload>> ParseStartFirmwareUpgradeResponse(std::string_view bytes);
// The empty response of `operation` (a Set operation or the factory reset).
std::optional<Reply<Done>> ParseDoneResponse(std::string_view bytes,
                                             const DeviceOperation& operation);

}  // namespace lt::onvif
