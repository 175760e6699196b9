/*
 * Checks which addresses a run of new devices is given, which subnet masks are usable, and how
 * search results are marked for address clashes and reachability. Most tests are tables: each row
 * goes through the same call, and SCOPED_TRACE names the row that failed while the rest still run.
 * A plan is judged by its address list together with its error text, because a run that falls
 * short returns what it found and an error. The last test changes one array of records step by
 * step, so its blocks depend on the order they stand in.
 */
#include "discovery/address_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lt::discovery::AddressPlan;
using lt::discovery::IsUsableMask;
using lt::discovery::MarkResults;
using lt::discovery::ParseAddress;
using lt::discovery::PlanAddresses;
using lt::discovery::PlanRequest;
using lt::discovery::SetFieldText;
using lt::discovery::Subnet;

using Texts = std::vector<std::string>;

TEST(PlanAddresses, TakesFreeAddressesInOrderWithinTheSubnet) {
    struct {
        const char* name;
        // Filled in member order: first address, mask, count, addresses in use, gateway, DNS
        // server.
        PlanRequest request;
        Texts addresses;
        // True when the error must be empty; a count of zero is complete too.
        bool complete;
    } cases[] = {
        {"plain run",
         {"192.168.77.100", "255.255.255.0", 3, {}, "", ""},
         {"192.168.77.100", "192.168.77.101", "192.168.77.102"},
         true},
        {"skips results and the PC",
         {"192.168.77.100",
          "255.255.255.0",
          3,
          {"192.168.77.101", "192.168.77.2", "192.168.77.102"}, "", ""},
         {"192.168.77.100", "192.168.77.103", "192.168.77.104"},
         true},
        {"the first address itself in use",
         {"192.168.77.100", "255.255.255.0", 2, {"192.168.77.100", "192.168.77.100"}, "", ""},
         {"192.168.77.101", "192.168.77.102"},
         true},
        {"stops before the broadcast address",
         {"192.168.77.253", "255.255.255.0", 3, {}, "", ""},
         {"192.168.77.253", "192.168.77.254"},
         false},
        {"a wider subnet crosses the third octet",
         {"10.0.0.254", "255.255.0.0", 3, {}, "", ""},
         {"10.0.0.254", "10.0.0.255", "10.0.1.0"},
         true},
        {"unreadable entries in use are ignored",
         {"192.168.77.100", "255.255.255.0", 1, {"", "x"}, "", ""},
         {"192.168.77.100"},
         true},
        {"nothing to plan", {"192.168.77.100", "255.255.255.0", 0, {}, "", ""}, {}, true},
        {"the end of the address space",
         {"255.255.255.253", "255.255.255.252", 2, {}, "", ""},
         {"255.255.255.253", "255.255.255.254"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressPlan plan = PlanAddresses(c.request);
        EXPECT_EQ(plan.addresses, c.addresses);
        EXPECT_EQ(plan.error.empty(), c.complete) << plan.error;
    }
}

// The list of addresses in use stays empty, so an address missing from the middle of a plan was
// passed over because of the gateway or the DNS server alone.
PlanRequest Around(const char* first, size_t count, const char* gateway, const char* dns) {
    return PlanRequest{first, "255.255.255.0", count, {}, gateway, dns};
}

// A device given the router's or the name server's address takes the LAN
// down with it.
TEST(PlanAddresses, NeverHandsOutTheGatewayOrTheDnsServer) {
    // From .252 with the gateway at .254, a run of three ends after .253: .254 is held back and
    // .255 is the broadcast address. A DNS server outside the subnet is accepted and changes
    // nothing.
    struct {
        const char* name;
        PlanRequest request;
        Texts addresses;
        bool complete;
    } cases[] = {
        {"the gateway at the subnet's end",
         Around("192.168.77.252", 3, "192.168.77.254", ""),
         {"192.168.77.252", "192.168.77.253"},
         false},
        {"the gateway is the first address",
         Around("192.168.77.1", 2, "192.168.77.1", ""),
         {"192.168.77.2", "192.168.77.3"},
         true},
        {"gateway and DNS server in the run",
         Around("192.168.77.10", 3, "192.168.77.11", "192.168.77.12"),
         {"192.168.77.10", "192.168.77.13", "192.168.77.14"},
         true},
        {"a DNS server elsewhere",
         Around("192.168.77.10", 2, "192.168.77.1", "8.8.8.8"),
         {"192.168.77.10", "192.168.77.11"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressPlan plan = PlanAddresses(c.request);
        EXPECT_EQ(plan.addresses, c.addresses);
        EXPECT_EQ(plan.error.empty(), c.complete) << plan.error;
    }
}

TEST(PlanAddresses, RefusesAGatewayTheDevicesCannotReach) {
    for (const char* gateway : {"192.168.78.1", "10.0.0.1", "192.168.77.0", "192.168.77.255",
                                "192.168.77"}) {
        SCOPED_TRACE(gateway);
        const AddressPlan plan = PlanAddresses(Around("192.168.77.10", 1, gateway, ""));
        EXPECT_TRUE(plan.addresses.empty());
        EXPECT_TRUE(plan.gatewayRefused);
        EXPECT_NE(plan.error.find("gateway"), std::string::npos) << plan.error;
    }
}

// Only a fragment of the message is compared, so its wording may change around that fragment. In
// the last row .250 to .254 are free, hence "only 5 free" for the eight asked.
TEST(PlanAddresses, RefusesWhatCannotBePlanned) {
    struct {
        const char* name;
        PlanRequest request;
        const char* error;
    } cases[] = {
        {"mask with a hole", {"192.168.77.100", "255.0.255.0", 1, {}, "", ""}, "mask"},
        {"mask of zeros", {"192.168.77.100", "0.0.0.0", 1, {}, "", ""}, "mask"},
        {"host mask", {"192.168.77.100", "255.255.255.255", 1, {}, "", ""}, "mask"},
        {"point-to-point mask", {"192.168.77.100", "255.255.255.254", 1, {}, "", ""}, "mask"},
        {"first not an address", {"192.168.77", "255.255.255.0", 1, {}, "", ""}, "first address"},
        {"network address", {"192.168.77.0", "255.255.255.0", 1, {}, "", ""}, "network"},
        {"broadcast address", {"192.168.77.255", "255.255.255.0", 1, {}, "", ""}, "broadcast"},
        {"too few left", {"192.168.77.250", "255.255.255.0", 8, {}, "", ""}, "only 5 free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty error fails here as well, because no expected fragment is empty.
        EXPECT_NE(PlanAddresses(c.request).error.find(c.error), std::string::npos)
            << PlanAddresses(c.request).error;
    }
}

// The ones must be unbroken from the top bit and leave room for hosts: 252 ends in 11111100 and
// passes, 253 ends in 11111101 and has a hole.
TEST(IsUsableMask, OnlyRunsOfOnes) {
    struct {
        const char* mask;
        bool usable;
    } cases[] = {
        {"255.255.255.0", true},    {"255.255.255.252", true},  {"128.0.0.0", true},
        {"255.255.254.0", true},    {"255.255.255.253", false}, {"0.255.255.255", false},
        {"255.255.255.255", false}, {"0.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // The parsed value is dereferenced directly, so each mask in the table must be a
        // well-formed address.
        EXPECT_EQ(IsUsableMask(*ParseAddress(c.mask)), c.usable);
    }
}

TEST(MarkResults, SharedAddressesAndUnreachableOnes) {
    const char* ips[] = {"192.168.77.10", "192.168.77.10", "192.168.77.10",
                         "192.168.77.11", "10.20.30.40",   "127.0.0.1"};
    // Zeroed records have an empty MAC, which the later check on record 0 relies on.
    DeviceRecord results[6] = {};
    for (int i = 0; i < 6; ++i) {
        SetFieldText(results[i].ip, ips[i]);
    }
    const std::vector<Subnet> networks = {
        {*ParseAddress("127.0.0.1"), *ParseAddress("255.0.0.0")},
        {*ParseAddress("192.168.77.2"), *ParseAddress("255.255.255.0")}};
    auto marks = MarkResults(results, 6, networks);
    ASSERT_EQ(marks.size(), 6u);
    // Counts the other records only: three share .10, so each of them sees two.
    EXPECT_EQ(marks[0].sharedWith, 2);
    EXPECT_EQ(marks[0].tooltip, "Address also used by 2 other devices");
    EXPECT_TRUE(marks[0].reachable);
    EXPECT_EQ(marks[3].sharedWith, 0);
    EXPECT_EQ(marks[3].tooltip, "");
    EXPECT_FALSE(marks[4].reachable);
    // Loopback counts as reachable but is never named.
    EXPECT_EQ(marks[4].tooltip, "Not in this PC's networks: 192.168.77.0/24");
    EXPECT_TRUE(marks[5].reachable);

    // One MAC from two addresses: the one of a cloned device.
    SetFieldText(results[2].mac, "00:1A:2B:00:00:07");
    // Record 2 is at .10 and this one at .11, so one MAC now stands at two addresses. The marks
    // have to be computed again to show it.
    SetFieldText(results[3].mac, "00:1A:2B:00:00:07");
    marks = MarkResults(results, 6, networks);
    EXPECT_EQ(marks[3].macSharedWith, 1);
    EXPECT_EQ(marks[3].tooltip,
              "MAC 00:1A:2B:00:00:07 answered from 192.168.77.10 and 192.168.77.11: a change "
              "sent to it reaches every one of them. Leave one device with this MAC on the LAN "
              "and search again");
    EXPECT_EQ(marks[2].macSharedWith, 1);
    EXPECT_EQ(marks[0].macSharedWith, 0) << "no MAC is no conflict";
    EXPECT_EQ(lt::discovery::MacConflict(results, 6, ""), "");
    // Only the first two records are looked at, and the MAC sits in records 2 and 3.
    EXPECT_EQ(lt::discovery::MacConflict(results, 2, "00:1A:2B:00:00:07"), "");

    // Record 1 now pairs with record 4, which gives the singular "device"; both notes share one
    // tooltip, split by a newline.
    SetFieldText(results[1].ip, "10.20.30.40");
    marks = MarkResults(results, 6, {});
    EXPECT_EQ(marks[1].tooltip,
              "Address also used by 1 other device\nNot in this PC's networks: none");
}
