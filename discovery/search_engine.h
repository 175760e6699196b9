#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "discovery/device_record.h"
#include "discovery/discovery_frame.h"

namespace lt::discovery {

// Where a search binds and where it sends. The program always uses
// DefaultSearchEndpoints(); tests hand in loopback endpoints.
struct SearchEndpoints {
    uint32_t bindAddress;      // host order; INADDR_ANY by default
    uint16_t bindPort;         // SEARCH_LOCAL_PORT by default; 0 picks one
    uint32_t destination;      // host order; 255.255.255.255 by default
    uint16_t destinationPort;  // SEARCH_DEVICE_PORT by default
    // When set, frames to the limited broadcast address (or to a multicast
    // group) go out once on every IPv4 interface that is up and can
    // broadcast (send multicast).
    bool everyInterface;
};

SearchEndpoints DefaultSearchEndpoints();

}  // namespace lt::discovery

// Sends CMD_SEARCH (returning the bound socket, open, for the caller to
// receive on and close) or CMD_SET_NETWORK with `record` (the socket is
// closed and -1 returned). -1 when the socket cannot be bound, or when the
// search request could not be sent.
int SendDiscoveryFrame(uint16_t command, const DeviceRecord* record);
int SendDiscoveryFrame(uint16_t command, const DeviceRecord* record,
                       const lt::discovery::SearchEndpoints& endpoints);

// Runs one search into `results` (room for MAX_SEARCH_RESULTS records) and
// returns how many were stored. Ends after `idleSeconds` without any
// datagram, at the cap, or at the overrun bound; 0 at once when the local
// port is taken. The program's own background search (BackgroundSearchScope)
// is waited for, up to USER_SEARCH_PORT_WAIT, and gives way.
[[nodiscard]] int SearchDevices(DeviceRecord* results, int idleSeconds);
[[nodiscard]] int SearchDevices(DeviceRecord* results, int idleSeconds,
                                const lt::discovery::SearchEndpoints& endpoints);
namespace lt::discovery {

// How long a search may run beyond its idle time in all: datagrams that
// keep arriving (also ones that are not replies) restart the idle time, but
// never keep a search open past idle + SEARCH_OVERRUN.
constexpr std::chrono::seconds SEARCH_OVERRUN{30};

// What one search run came to. `notSent` is empty when the request went
// out; otherwise it says, in words for the user, why nothing was sent (the
// port taken, no interface that can broadcast, no route), and nothing was
// found: a LAN that cannot be reached is not an empty LAN.
struct SearchRun {
    int count = 0;
    std::string notSent;
};

// One search as SearchDevices makes it, with an idle timeout below a second
// for tests and benchmarks. `found`, when given, hears the count after each
// new device, on the searching thread; `overrun` shortens the bound for
// tests.
[[nodiscard]] SearchRun RunSearch(DeviceRecord* results, std::chrono::milliseconds idle,
                                  const SearchEndpoints& endpoints,
                                  const std::function<void(int count)>& found = {},
                                  std::chrono::milliseconds overrun = SEARCH_OVERRUN);

// The same, the count only.
[[nodiscard]] int SearchDevicesFor(DeviceRecord* results, std::chrono::milliseconds idle,
                                   const SearchEndpoints& endpoints,
                                   const std::function<void(int count)>& found = {},
                                   std::chrono::milliseconds overrun = SEARCH_OVERRUN);

}  // namespace lt::discovery

// The first non-loopback IPv4 address of an interface that is up, loopback
// when there is no other, or none.
std::optional<std::string> GetLocalIpText();
