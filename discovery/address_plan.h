#pragma once

// Planning a commissioning run: which new address each of several devices
// gets, and how the search results relate to the PC's own networks. Pure
// functions over address texts; the dialog and the command line share them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/device_record.h"

namespace lt::discovery {

// An IPv4 network of one of the PC's interfaces; host byte order.
struct Subnet {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// The host-order value of a dotted quad, or none.
std::optional<uint32_t> ParseAddress(std::string_view text);
std::string AddressText(uint32_t value);
// "192.168.77.0/24".
std::string SubnetText(const Subnet& subnet);

// A mask is usable when it is a run of ones followed by zeros, with at
// least two host addresses (so /31 and /32 are refused as well as 0.0.0.0).
bool IsUsableMask(uint32_t mask);

// What a plan is made from. `inUse` holds every address already taken on
// the LAN: the search results' and the PC's own (AddressesInUse).
struct PlanRequest {
    std::string first;  // the first address to hand out
    std::string mask;
    size_t count = 0;  // devices to address
    std::vector<std::string> inUse;
    // The router and name server the devices are given: never handed out to
    // a device. The gateway must be a host of the subnet; empty: none.
    std::string gateway;
    std::string dns;
};

struct AddressPlan {
    std::vector<std::string> addresses;  // one per device, in order
    std::string error;                   // empty when every device got one
    bool gatewayRefused = false;         // the error is the gateway's
};

// Takes addresses in order from `first` on, skipping those in use, the
// gateway, the DNS server and the subnet's network and broadcast addresses,
// and never leaving the subnet that `first` and the mask make. Refuses a
// gateway outside that subnet: the devices could not reach it.
AddressPlan PlanAddresses(const PlanRequest& request);

// Every address a plan must skip besides the gateway and the DNS server:
// those of the search results and this PC's own on each of its networks.
std::vector<std::string> AddressesInUse(const DeviceRecord* results, size_t count);

// What the search list shows beside a result's columns.
struct ResultMark {
    int sharedWith = 0;     // other results with the same address
    int macSharedWith = 0;  // other addresses that answered with the same MAC
    bool reachable = true;  // the address lies in one of the PC's networks
    std::string tooltip;    // why the row is marked; empty when it is not
};

// One mark per result, against the PC's networks (loopback included: a
// device there is reachable, but it is never named in a tooltip).
std::vector<ResultMark> MarkResults(const DeviceRecord* results, int count,
                                    const std::vector<Subnet>& networks);

// Empty when `mac` answered the search from at most one address; else why
// it cannot be given an address: a change frame is addressed by MAC, so
// every device that answers with it would take the same one.
std::string MacConflict(const DeviceRecord* results, size_t count, std::string_view mac);

// The IPv4 networks of the PC's interfaces that are up.
std::vector<Subnet> LocalNetworks();

}  // namespace lt::discovery
