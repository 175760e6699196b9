// A datagram at a WS-Discovery client: read as ProbeMatches, Hello and Bye
// as a search reads them; whatever is accepted stays within the bounds and
// reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onvif/discovery_messages.h"
#include "onvif/limits.h"

using namespace lt::onvif;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view datagram(reinterpret_cast<const char*>(data), size);
    if (std::optional<ProbeMatches> matches = ParseProbeMatches(datagram)) {
        if (matches->matches.size() > MAX_MATCHES) {
            __builtin_trap();
        }
        for (const DiscoveryTarget& target : matches->matches) {
            if (target.scopes.size() > MAX_LIST_ITEMS || target.types.size() > MAX_LIST_ITEMS ||
                target.xaddrs.size() > MAX_LIST_ITEMS) {
                __builtin_trap();
            }
            ScopeValue(target, "name");
            ScopeValue(target, "hardware");
        }
        std::optional<ProbeMatches> again = ParseProbeMatches(WriteProbeMatches(*matches));
        if (!again || again->matches.size() != matches->matches.size() ||
            again->relatesTo != matches->relatesTo) {
            // Only a rewrite past the datagram bound may fail.
            if (WriteProbeMatches(*matches).size() <= MAX_DATAGRAM_BYTES) {
                __builtin_trap();
            }
        }
    }
    ParseHello(datagram);
    ParseBye(datagram);
    ParseProbe(datagram);
    return 0;
}
