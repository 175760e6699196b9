#pragma once

// The WS-Discovery search for ONVIF cameras, beside the native broadcast
// search: one Probe for NetworkVideoTransmitters, sent on every interface
// and repeated once, and the ProbeMatches that answer it.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "discovery/search_engine.h"
#include "onvif/discovery_messages.h"

namespace lt::onvifsearch {

// At most this many cameras are kept from one search, as for the native one.
inline constexpr size_t MAX_CAMERAS = 1024;

// The Probe goes out twice, as SOAP over UDP advises against a lost
// datagram; the copy follows after this pause.
inline constexpr std::chrono::milliseconds PROBE_REPEAT_DELAY{100};

// Binds any free port and sends to 239.255.255.250:3702 on every interface
// that is up and can send multicast. Tests hand in loopback endpoints.
discovery::SearchEndpoints DefaultCameraEndpoints();

// One camera as its ProbeMatch told of it.
struct FoundCamera {
    onvif::DiscoveryTarget target;
    std::string from;  // the dotted quad that sent the ProbeMatch
};

// What one camera search came to. Datagrams that are no answer to our Probe
// are dropped and counted by why.
struct CameraSearchRun {
    std::vector<FoundCamera> cameras;
    int malformed = 0;      // not a ProbeMatches, or over a bound of onvif/limits.h
    int oversized = 0;      // longer than onvif::MAX_DATAGRAM_BYTES
    int otherProbe = 0;     // a ProbeMatches whose RelatesTo names another MessageID
    int notCamera = 0;      // a match without the NetworkVideoTransmitter type
    // Empty when the Probe went out; otherwise why not, in words for the
    // user, and nothing was found.
    std::string notSent;
};

// Sends a fresh Probe and collects the answers on the sending socket until
// `idle` passes without a datagram, MAX_CAMERAS are found, or idle +
// `overrun` has passed in all. A camera answering more than once (to both
// copies, or on two interfaces) is kept once, by its endpoint address.
// `found`, when given, hears the count after each new camera, on the
// searching thread.
[[nodiscard]] CameraSearchRun RunCameraSearch(
    std::chrono::milliseconds idle, const discovery::SearchEndpoints& endpoints,
    const std::function<void(int count)>& found = {},
    std::chrono::milliseconds overrun = discovery::SEARCH_OVERRUN);

}  // namespace lt::onvifsearch
