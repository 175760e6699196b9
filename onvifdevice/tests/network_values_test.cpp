// The ONVIF network values beside the program's six: reading them, and the
// Set operations a change needs.

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "onvifdevice/network_values.h"

namespace lt::onvifdevice {
namespace {

using discovery::FieldText;
using discovery::SetFieldText;

// The baseline for these tests: a fixed address with prefix 24, which is the mask 255.255.255.0.
// Tests alter a copy, so whatever they don't mention keeps these values.
OnvifNetwork Camera() {
    OnvifNetwork network;
    network.interface.token = "eth0";
    network.interface.hwAddress = "00:11:22:33:44:55";
    network.interface.manual = {{"192.168.1.64", 24}};
    network.gateways = {"192.168.1.1"};
    network.dns.servers = {"192.168.1.2"};
    network.dns.searchDomains = {"site.lan"};
    network.protocols = {{"HTTP", true, {80}}, {"RTSP", true, {554}}};
    return network;
}

// Takes the mask in dotted form, as the program holds it, while Camera holds a prefix length. The
// data port is always 5000; Camera has no counterpart to it, so it can't count as a change.
NetworkParams Params(const char* ip, const char* mask, const char* gateway, const char* dns,
                     uint16_t http) {
    NetworkParams params{};
    SetFieldText(params.ip, ip);
    SetFieldText(params.subMask, mask);
    SetFieldText(params.gateway, gateway);
    SetFieldText(params.dnsServer, dns);
    params.httpPort = http;
    params.dataPort = 5000;
    return params;
}

// Covers which address is shown, how a prefix becomes a mask, and where the two ports come from.
TEST(OnvifNetworkValues, ReadAsTheProgramShowsThem) {
    OnvifNetwork dhcp = Camera();
    // The manual address stays in place beside the DHCP one, so this case shows that the DHCP
    // address wins while DHCP is on. Its prefix 16 must come out as 255.255.0.0.
    dhcp.interface.dhcp = true;
    dhcp.interface.fromDhcp = {{"10.0.0.9", 16}};
    struct Case {
        const char* name;
        OnvifNetwork network;
        const char* ip;
        const char* mask;
        uint16_t http;
    } cases[] = {
        {"manual", Camera(), "192.168.1.64", "255.255.255.0", 80},
        {"from DHCP", dhcp, "10.0.0.9", "255.255.0.0", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 5000 and 8080 are the caller's own ports. The data port is passed through, but 8080 must
        // give way to the 80 that the device lists for HTTP.
        NetworkParams params = NetworkParamsOf(c.network, 5000, 8080);
        EXPECT_EQ(FieldText(params.ip), c.ip);
        EXPECT_EQ(FieldText(params.subMask), c.mask);
        EXPECT_EQ(FieldText(params.gateway), "192.168.1.1");
        EXPECT_EQ(FieldText(params.dnsServer), "192.168.1.2");
        EXPECT_EQ(params.httpPort, c.http);
        EXPECT_EQ(params.dataPort, 5000);
    }
    OnvifNetwork noHttp = Camera();
    noHttp.protocols = {{"RTSP", true, {554}}};
    // With no HTTP entry the caller's 8080 is used, and RTSP's 554 is not mistaken for it.
    EXPECT_EQ(NetworkParamsOf(noHttp, 0, 8080).httpPort, 8080);
}

// The choice goes by matching address first, then by the first enabled interface, and otherwise
// yields none.
TEST(OnvifNetworkValues, TheDevicesInterfaceIsTheOneItIsReachedOn) {
    onvif::NetworkInterface wifi;
    wifi.token = "wlan0";
    wifi.manual = {{"172.16.0.5", 24}};
    onvif::NetworkInterface wired;
    wired.token = "eth0";
    wired.fromDhcp = {{"192.168.1.64", 24}};
    wired.dhcp = true;
    onvif::NetworkInterface off;
    off.token = "eth1";
    off.enabled = false;
    // The match stands second in the list and holds its address from DHCP, so neither the order
    // nor the manual addresses alone could find it.
    EXPECT_EQ(DeviceInterface({wifi, wired}, "192.168.1.64")->token, "eth0");
    // No address matches, and eth1 is passed over although it comes first, because it is disabled.
    EXPECT_EQ(DeviceInterface({off, wifi, wired}, "10.9.9.9")->token, "wlan0");
    EXPECT_FALSE(DeviceInterface({off}, "10.9.9.9"));
}

TEST(OnvifNetworkValues, PrefixLengths) {
    struct Case {
        const char* mask;
        std::optional<int> prefix;
    } cases[] = {
        {"255.255.255.0", 24}, {"255.255.0.0", 16}, {"255.255.255.252", 30},
        {"255.255.255.255", 32}, {"0.0.0.0", 0}, {"255.0.255.0", std::nullopt},
        {"255.255.255.1", std::nullopt}, {"24", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(PrefixLength(c.mask), c.prefix);
    }
}

// Each row differs from Camera in the values it names, and the flags tell which of the four writes
// must then exist. Address and mask share the interface write, so changing either one brings it
// about.
TEST(OnvifNetworkValues, OnlyWhatChangedIsWritten) {
    struct Case {
        const char* name;
        NetworkParams wanted;
        bool gateway, dns, protocols, interface;
    } cases[] = {
        {"nothing", Params("192.168.1.64", "255.255.255.0", "192.168.1.1", "192.168.1.2", 80),
         false, false, false, false},
        {"the address", Params("192.168.1.70", "255.255.255.0", "192.168.1.1", "192.168.1.2", 80),
         false, false, false, true},
        {"the mask", Params("192.168.1.64", "255.255.0.0", "192.168.1.1", "192.168.1.2", 80),
         false, false, false, true},
        {"gateway and DNS", Params("192.168.1.64", "255.255.255.0", "192.168.1.254", "1.1.1.1", 80),
         true, true, false, false},
        {"the HTTP port", Params("192.168.1.64", "255.255.255.0", "192.168.1.1", "192.168.1.2", 8080),
         false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto writes = PlanNetworkWrites(Camera(), c.wanted, &error);
        // Stops the whole test, later rows included, because the lines below dereference the plan.
        ASSERT_TRUE(writes) << error;
        EXPECT_EQ(writes->gateway.has_value(), c.gateway);
        EXPECT_EQ(writes->dns.has_value(), c.dns);
        EXPECT_EQ(writes->protocols.has_value(), c.protocols);
        EXPECT_EQ(writes->interface.has_value(), c.interface);
    }
}

// Here all the values change at once, so each of the four writes is present and its content can be
// checked.
TEST(OnvifNetworkValues, TheWritesCarryTheNewValuesAndKeepTheRest) {
    std::string error;
    auto writes = PlanNetworkWrites(
        Camera(), Params("10.56.0.31", "255.255.0.0", "10.56.0.1", "10.56.0.2", 8080), &error);
    ASSERT_TRUE(writes) << error;
    ASSERT_TRUE(writes->interface);
    EXPECT_EQ(writes->interface->token, "eth0");
    // Setting an address by hand must also turn DHCP off.
    EXPECT_FALSE(writes->interface->dhcp);
    ASSERT_EQ(writes->interface->manual.size(), 1u);
    EXPECT_EQ(writes->interface->manual[0], (onvif::Ipv4Address{"10.56.0.31", 16}));
    EXPECT_EQ(writes->gateway->ipv4, std::vector<std::string>{"10.56.0.1"});
    EXPECT_EQ(writes->dns->value.servers, std::vector<std::string>{"10.56.0.2"});
    // The program has no field for search domains, so they must be carried over from what was
    // read.
    EXPECT_EQ(writes->dns->value.searchDomains, std::vector<std::string>{"site.lan"});
    // RTSP stays as it was.
    ASSERT_TRUE(writes->protocols);
    // The write holds the full protocol list, with only HTTP's port moved from 80 to 8080.
    EXPECT_EQ(writes->protocols->protocols,
              (std::vector<onvif::NetworkProtocol>{{"HTTP", true, {8080}}, {"RTSP", true, {554}}}));

    // A device on DHCP gets a manual address even when it keeps the same one.
    OnvifNetwork dhcp = Camera();
    // The wanted values below equal what this device already uses, which leaves the DHCP flag as
    // the only reason for a write.
    dhcp.interface.dhcp = true;
    dhcp.interface.fromDhcp = {{"192.168.1.64", 24}};
    writes = PlanNetworkWrites(
        dhcp, Params("192.168.1.64", "255.255.255.0", "192.168.1.1", "192.168.1.2", 80), &error);
    ASSERT_TRUE(writes);
    EXPECT_TRUE(writes->interface);
}

TEST(OnvifNetworkValues, UnwritableValuesAreRefusedBeforeAnythingGoesOut) {
    struct Case {
        const char* name;
        NetworkParams wanted;
    } cases[] = {
        {"no address", Params("192.168.1.700", "255.255.255.0", "", "", 80)},
        {"a mask that is no prefix", Params("192.168.1.64", "255.0.255.0", "", "", 80)},
        {"a mask of no bits", Params("192.168.1.64", "0.0.0.0", "", "", 80)},
        {"a gateway that is no address", Params("192.168.1.64", "255.255.255.0", "gw", "", 80)},
        {"HTTP port 0", Params("192.168.1.64", "255.255.255.0", "", "", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PlanNetworkWrites(Camera(), c.wanted, &error));
        // A refusal must bring a message, since the empty result alone doesn't say what was wrong.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace lt::onvifdevice
