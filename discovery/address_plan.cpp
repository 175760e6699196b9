/*
 * Works out new addresses for a batch of devices and marks search results that clash or lie out of
 * reach. Address texts are turned into host-order integers, so that a subnet test is a mask and a
 * compare and the next address is an increment, and back into text for the caller. AddressesInUse
 * supplies the list that PlanAddresses skips, and failures come back in the plan's error text.
 * MarkResults judges the same kind of records for display and takes its MAC warning from
 * MacConflict.
 */
#include "discovery/address_plan.h"

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <set>

namespace lt::discovery {

namespace {

constexpr uint32_t LOOPBACK_NETWORK = 0x7F000000;
constexpr uint32_t LOOPBACK_MASK = 0xFF000000;

// The number of set bits equals the prefix length only when the mask is an unbroken run of ones:
// 0xFFFFFF00 gives 24.
int PrefixLength(uint32_t mask) {
    return __builtin_popcount(mask);
}

bool IsLoopback(const Subnet& subnet) {
    return (subnet.address & LOOPBACK_MASK) == LOOPBACK_NETWORK;
}

}  // namespace

std::optional<uint32_t> ParseAddress(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise, hence the zeroed
    // copy. The buffer has 16 bytes, enough for the longest dotted quad, 15 characters, and its
    // terminator.
    char buffer[INET_ADDRSTRLEN] = {};
    if (text.empty() || text.size() >= sizeof buffer) {
        return std::nullopt;
    }
    text.copy(buffer, text.size());
    in_addr address{};
    if (inet_pton(AF_INET, buffer, &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

std::string AddressText(uint32_t value) {
    in_addr address{htonl(value)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string SubnetText(const Subnet& subnet) {
    return AddressText(subnet.address & subnet.mask) + "/" +
           std::to_string(PrefixLength(subnet.mask));
}

bool IsUsableMask(uint32_t mask) {
    const uint32_t hosts = ~mask;
    // The host part is a run of ones at the low end: hosts + 1 is a power of two.
    return (hosts & (hosts + 1)) == 0 && hosts >= 3 && mask != 0;
}

AddressPlan PlanAddresses(const PlanRequest& request) {
    AddressPlan plan;
    const std::optional<uint32_t> first = ParseAddress(request.first);
    const std::optional<uint32_t> mask = ParseAddress(request.mask);
    if (!first) {
        plan.error = "the first address is not a dotted quad";
        return plan;
    }
    if (!mask || !IsUsableMask(*mask)) {
        plan.error = "the mask is not a run of ones followed by zeros";
        return plan;
    }
    const uint32_t network = *first & *mask;
    const uint32_t broadcast = network | ~*mask;
    if (*first == network || *first == broadcast) {
        plan.error = "the first address is the network's own or its broadcast address";
        return plan;
    }
    const std::string subnet = SubnetText(Subnet{network, *mask});
    std::set<uint32_t> taken;
    if (!request.gateway.empty()) {
        const std::optional<uint32_t> gateway = ParseAddress(request.gateway);
        if (!gateway) {
            plan.error = "the gateway is not a dotted quad";
            plan.gatewayRefused = true;
            return plan;
        }
        if ((*gateway & *mask) != network || *gateway == network || *gateway == broadcast) {
            plan.error = "the gateway " + request.gateway + " is no host of " + subnet;
            plan.gatewayRefused = true;
            return plan;
        }
        taken.insert(*gateway);
    }
    std::vector<std::string> skipped = request.inUse;
    skipped.push_back(request.dns);
    for (const std::string& text : skipped) {
        // Text that does not parse, such as an empty DNS entry, is passed over without an error,
        // unlike a bad gateway.
        if (std::optional<uint32_t> value = ParseAddress(text)) {
            taken.insert(*value);
        }
    }
    // 64-bit so that the end of the address space cannot wrap around.
    for (uint64_t next = *first; plan.addresses.size() < request.count && next < broadcast;
         ++next) {
        // Starting at .10 with .11 taken, a request for three yields .10, .12 and .13. Addresses
        // below the first are not tried, even if free.
        if (taken.count(static_cast<uint32_t>(next)) == 0) {
            plan.addresses.push_back(AddressText(static_cast<uint32_t>(next)));
        }
    }
    // A plan that falls short keeps the addresses it found beside the error, so callers must look
    // at the error and not at whether the list is empty.
    if (plan.addresses.size() < request.count) {
        plan.error = "only " + std::to_string(plan.addresses.size()) + " free address(es) from " +
                     request.first + " to the end of " + subnet +
                     " for " + std::to_string(request.count) + " device(s)";
    }
    return plan;
}

std::vector<std::string> AddressesInUse(const DeviceRecord* results, size_t count) {
    std::vector<std::string> inUse;
    for (size_t i = 0; i < count; ++i) {
        inUse.emplace_back(FieldText(results[i].ip));
    }
    for (const Subnet& own : LocalNetworks()) {
        inUse.push_back(AddressText(own.address));
    }
    return inUse;
}

std::string MacConflict(const DeviceRecord* results, size_t count, std::string_view mac) {
    std::vector<std::string_view> addresses;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view ip = FieldText(results[i].ip);
        // Repeated answers from one address count once; only different addresses make a conflict.
        if (FieldText(results[i].mac) == mac &&
            std::find(addresses.begin(), addresses.end(), ip) == addresses.end()) {
            addresses.push_back(ip);
        }
    }
    if (mac.empty() || addresses.size() < 2) {
        return {};
    }
    std::string from;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Joins the addresses as a sentence would: "A and B", or "A, B and C".
        from += (i == 0 ? "" : i + 1 == addresses.size() ? " and " : ", ");
        from += addresses[i];
    }
    return "MAC " + std::string(mac) + " answered from " + from +
           ": a change sent to it reaches every one of them. Leave one device with this MAC "
           "on the LAN and search again";
}

std::vector<ResultMark> MarkResults(const DeviceRecord* results, int count,
                                    const std::vector<Subnet>& networks) {
    std::vector<ResultMark> marks(static_cast<size_t>(count > 0 ? count : 0));
    // Both tables are filled in a full pass first, because a row's marks depend on rows after it
    // as well. Their keys are views into the records, not copies.
    std::map<std::string_view, int> users;
    std::map<std::string_view, std::set<std::string_view>> macAddresses;
    for (int i = 0; i < count; ++i) {
        ++users[FieldText(results[i].ip)];
        macAddresses[FieldText(results[i].mac)].insert(FieldText(results[i].ip));
    }
    std::string named;
    for (const Subnet& subnet : networks) {
        if (!IsLoopback(subnet)) {
            named += (named.empty() ? "" : ", ") + SubnetText(subnet);
        }
    }
    for (int i = 0; i < count; ++i) {
        ResultMark& mark = marks[static_cast<size_t>(i)];
        const std::string_view ip = FieldText(results[i].ip);
        // The row itself is taken off the count: three rows with one address each show 2.
        mark.sharedWith = users[ip] - 1;
        // Distinct addresses are counted here, not rows, so a MAC listed twice at the same address
        // gives 0.
        const std::string_view mac = FieldText(results[i].mac);
        // A device added by hand has no MAC yet: no conflict.
        mark.macSharedWith = mac.empty() ? 0 : static_cast<int>(macAddresses[mac].size()) - 1;
        const std::optional<uint32_t> value = ParseAddress(ip);
        mark.reachable = false;
        for (const Subnet& subnet : networks) {
            // Both sides are masked because a Subnet holds the interface's address, not
            // necessarily the network's. An address that did not parse matches no network and
            // stays unreachable.
            if (value && (*value & subnet.mask) == (subnet.address & subnet.mask)) {
                mark.reachable = true;
            }
        }
        if (mark.sharedWith > 0) {
            mark.tooltip = "Address also used by " + std::to_string(mark.sharedWith) + " other " +
                           (mark.sharedWith == 1 ? "device" : "devices");
        }
        if (mark.macSharedWith > 0) {
            mark.tooltip += (mark.tooltip.empty() ? "" : "\n") +
                            MacConflict(results, static_cast<size_t>(count), mac);
        }
        if (!mark.reachable) {
            mark.tooltip += (mark.tooltip.empty() ? "" : "\n") +
                            std::string("Not in this PC's networks: ") +
                            (named.empty() ? "none" : named);
        }
    }
    return marks;
}

}  // namespace lt::discovery
