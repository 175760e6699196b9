// A datagram at an emulated device's discovery port: a search request or a
// network change, and the settings the change carries.
#include <cstdint>

#include "devsim/discovery_frames.h"

using namespace lt::devsim;

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<DiscoveryRequest> request = ParseDiscoveryRequest(data, size);
    if (!request) {
        return 0;
    }
    Check(request->command == CMD_SEARCH || request->command == CMD_SET_NETWORK);
    std::optional<NetworkSettings> settings = SettingsFromRecord(request->record);
    if (settings) {
        for (const std::string* address :
             {&settings->ip, &settings->mask, &settings->gateway, &settings->dns}) {
            Check(IsCanonicalAddress(*address));
            Check(AddressText(AddressValue(*address)) == *address);
        }
        Check(settings->ip != "0.0.0.0");
        Check(settings->dataPort != 0 && settings->httpPort != 0);
    }
    return 0;
}
