#pragma once

// WS-Discovery (2005/04) messages as ONVIF devices and clients exchange them
// over UDP: Probe, ProbeMatches, Hello and Bye. Writers give the datagram's
// bytes; parsers take a datagram and give the message, or none when it is
// malformed, over a bound, or another message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onvif/qualified_name.h"

namespace lt::onvif {

// What a device tells about itself in a ProbeMatch and a Hello.
struct DiscoveryTarget {
    std::string endpoint;                // wsa:EndpointReference/Address, a urn:uuid
    std::vector<QualifiedName> types;    // e.g. dn:NetworkVideoTransmitter
    std::vector<std::string> scopes;     // onvif://www.onvif.org/name/...
    std::vector<std::string> xaddrs;     // device service URLs
    uint32_t metadataVersion = 1;
};

struct Probe {
    std::string messageId;
    std::vector<QualifiedName> types;  // empty: any type
    std::vector<std::string> scopes;   // empty: any scope
};

struct ProbeMatches {
    std::string messageId;
    std::string relatesTo;  // the Probe's MessageID
    std::vector<DiscoveryTarget> matches;
};

struct Hello {
    std::string messageId;
    DiscoveryTarget target;
};

struct Bye {
    std::string messageId;
    std::string endpoint;
};

// dn:NetworkVideoTransmitter, the type an ONVIF camera announces.
QualifiedName NetworkVideoTransmitterType();

// A Probe for NetworkVideoTransmitters with a fresh MessageID.
Probe MakeCameraProbe();

std::string WriteProbe(const Probe& probe);
std::string WriteProbeMatches(const ProbeMatches& matches);
std::string WriteHello(const Hello& hello);
std::string WriteBye(const Bye& bye);

std::optional<Probe> ParseProbe(std::string_view datagram);
std::optional<ProbeMatches> ParseProbeMatches(std::string_view datagram);
std::optional<Hello> ParseHello(std::string_view datagram);
std::optional<Bye> ParseBye(std::string_view datagram);

// True when `target` answers `probe`: it has every type the probe names and,
// for each scope the probe names, a scope equal to it or below it by whole
// path segments.
bool Matches(const Probe& probe, const DiscoveryTarget& target);

// The value of the first ONVIF scope of `item` ("name", "hardware",
// "location", "type"...), percent-decoded; none when there is no such scope.
std::optional<std::string> ScopeValue(const DiscoveryTarget& target, std::string_view item);
// The ONVIF scope for `item` and `value`, percent-encoded; a "/" in the
// value stays, as the separator of a hierarchy ("location/Site/Floor").
std::string MakeScope(std::string_view item, std::string_view value);

}  // namespace lt::onvif
