// An HTTP body at an ONVIF client or device: every reply parser of the
// device service, and the request parser a device uses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onvif/device_requests.h"
#include "onvif/device_responses.h"
#include "onvif/limits.h"

using namespace lt::onvif;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    ParseGetSystemDateAndTimeResponse(body);
    ParseGetDeviceInformationResponse(body);
    if (auto interfaces = ParseGetNetworkInterfacesResponse(body)) {
        if (auto* list = std::get_if<std::vector<NetworkInterface>>(&*interfaces);
            list != nullptr && list->size() > MAX_INTERFACES) {
            __builtin_trap();
        }
    }
    ParseSetNetworkInterfacesResponse(body);
    ParseGetNetworkDefaultGatewayResponse(body);
    ParseGetDnsResponse(body);
    ParseGetNetworkProtocolsResponse(body);
    ParseGetCapabilitiesResponse(body);
    ParseSystemRebootResponse(body);
    ParseGetHostnameResponse(body);
    ParseGetProfilesResponse(body);
    ParseGetUsersResponse(body);
    ParseStartFirmwareUpgradeResponse(body);
    ParseDoneResponse(body, SetDns{});
    if (auto request = ParseDeviceRequest(body)) {
        // What a device read, written again, reads as the same operation.
        auto again = ParseDeviceRequest(WriteDeviceRequest(request->operation));
        if (!again || again->operation.index() != request->operation.index()) {
            __builtin_trap();
        }
    }
    return 0;
}
