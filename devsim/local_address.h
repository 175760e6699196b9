#pragma once

#include <string>

namespace lt::devsim {

// True when an interface of this network namespace holds `ip`.
bool IsLocalAddress(const std::string& ip);

// Makes `ip` local so that a device can bind it: adds it, with the prefix of
// `mask`, to the interface that holds `nearIp` (or the first interface that
// is up and not loopback). Needs the right to change addresses (root in the
// namespace). True when the address is local afterwards.
bool AddLocalAddress(const std::string& ip, const std::string& mask, const std::string& nearIp,
                     std::string* error);

// True when a broadcast from this process cannot reach a real network: it is
// not in PID 1's network namespace, and none of its interfaces is a physical
// device (only loopback, veth pairs, bridges and the like).
bool BroadcastIsContained();

}  // namespace lt::devsim
