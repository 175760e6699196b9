/*
 * Round-trip tests for the device service messages: a value is written to XML, parsed back and
 * compared, so writer and parser are checked against each other. Refusals are tested by changing
 * one piece of a message the writer produced, which keeps the rest of it acceptable. Replies go
 * through Value(), which reports a refused reply or a fault as a test failure and lets the test
 * run on. The replacements search for exact text, so they depend on the prefixes and number
 * formats the writer uses.
 */
#include <gtest/gtest.h>

#include "onvif/device_requests.h"
#include "onvif/device_responses.h"
#include "onvif/namespaces.h"
#include "onvif/username_token.h"

namespace lt::onvif {
namespace {

// Takes the response out of a parsed reply. The result refers into `reply`, so with a temporary it
// may be used only within the same expression. On failure it refers to a static default value,
// which outlives the call and lets the caller's comparison go ahead.
template <class T>
const T& Value(const std::optional<Reply<T>>& reply) {
    static const T none{};
    if (!reply) {
        ADD_FAILURE() << "reply not read";
        return none;
    }
    if (const T* value = std::get_if<T>(&*reply)) {
        return *value;
    }
    ADD_FAILURE() << "a fault instead of a response";
    return none;
}

// Sends each operation through WriteDeviceRequest() and ParseDeviceRequest() with a login
// attached. The password in the SetUser case contains & and <, so it comes back unchanged only if
// it is escaped on writing and unescaped on reading.
TEST(DeviceRequests, EveryOperationReadsBackWithItsFields) {
    QDateTime clock = QDateTime::fromString("2027-01-03T10:20:30Z", Qt::ISODate);
    struct {
        const char* name;
        DeviceOperation operation;
    } cases[] = {
        {"GetSystemDateAndTime", GetSystemDateAndTime{}},
        {"SetSystemDateAndTime", SetSystemDateAndTime{{false, true, "CET-1", clock}}},
        {"GetDeviceInformation", GetDeviceInformation{}},
        {"GetNetworkInterfaces", GetNetworkInterfaces{}},
        {"SetNetworkInterfaces", SetNetworkInterfaces{"eth0", true, false, {{"10.56.0.9", 16}}}},
        {"GetNetworkDefaultGateway", GetNetworkDefaultGateway{}},
        {"SetNetworkDefaultGateway", SetNetworkDefaultGateway{{"10.56.0.1"}}},
        {"GetDNS", GetDns{}},
        {"SetDNS", SetDns{{false, {"site.lan"}, {"10.56.0.1", "9.9.9.9"}}}},
        {"GetNetworkProtocols", GetNetworkProtocols{}},
        {"SetNetworkProtocols", SetNetworkProtocols{{{"HTTP", true, {8080}}, {"RTSP", false, {554}}}}},
        {"GetHostname", GetHostname{}},
        {"GetCapabilities", GetCapabilities{}},
        {"GetServices", GetServices{}},
        {"SystemReboot", SystemReboot{}},
        {"SetSystemFactoryDefault", SetSystemFactoryDefault{false}},
        {"GetProfiles", GetProfiles{}},
        {"GetProfile", GetProfile{"Profile_1"}},
        {"SetNTP", SetNtp{false, {"10.56.0.1"}}},
        {"GetUsers", GetUsers{}},
        {"SetUser", SetUser{"admin", "n3w&<pass>", "Administrator"}},
        {"StartFirmwareUpgrade", StartFirmwareUpgrade{}},
    };
    // One token serves all cases. The check in the loop recomputes it from the parsed header, so a
    // digest, nonce or creation time altered on the way would show there.
    auto token = MakeUsernameToken("admin", "pw", clock);
    ASSERT_TRUE(token);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OperationName(c.operation), c.name);
        std::optional<DeviceRequest> request =
            ParseDeviceRequest(WriteDeviceRequest(c.operation, token));
        // These are ASSERTs because the lines below dereference the request and call std::get for
        // the same alternative; with another index, std::get would throw.
        ASSERT_TRUE(request);
        ASSERT_EQ(request->operation.index(), c.operation.index());
        ASSERT_TRUE(request->header.security);
        EXPECT_TRUE(VerifyUsernameToken(*request->header.security, "admin", "pw"));
        // The fields of the Set operations.
        if (auto* a = std::get_if<SetSystemDateAndTime>(&c.operation)) {
            EXPECT_EQ(std::get<SetSystemDateAndTime>(request->operation).value, a->value);
        } else if (auto* b = std::get_if<SetNetworkInterfaces>(&c.operation)) {
            const auto& read = std::get<SetNetworkInterfaces>(request->operation);
            EXPECT_EQ(read.token, b->token);
            EXPECT_EQ(read.manual, b->manual);
            EXPECT_EQ(read.dhcp, b->dhcp);
        } else if (auto* g = std::get_if<SetNetworkDefaultGateway>(&c.operation)) {
            EXPECT_EQ(std::get<SetNetworkDefaultGateway>(request->operation).ipv4, g->ipv4);
        } else if (auto* d = std::get_if<SetDns>(&c.operation)) {
            EXPECT_EQ(std::get<SetDns>(request->operation).value, d->value);
        } else if (auto* n = std::get_if<SetNtp>(&c.operation)) {
            EXPECT_EQ(std::get<SetNtp>(request->operation).servers, n->servers);
        } else if (auto* u = std::get_if<SetUser>(&c.operation)) {
            const auto& read = std::get<SetUser>(request->operation);
            EXPECT_EQ(read.username, u->username);
            EXPECT_EQ(read.password, u->password);
        } else if (auto* f = std::get_if<GetProfile>(&c.operation)) {
            EXPECT_EQ(std::get<GetProfile>(request->operation).token, f->token);
        } else if (auto* p = std::get_if<SetNetworkProtocols>(&c.operation)) {
            EXPECT_EQ(std::get<SetNetworkProtocols>(request->operation).protocols, p->protocols);
        }
    }
}

TEST(DeviceRequests, UnknownAndMalformedRequests) {
    // A well-formed message whose operation belongs to another service. It has to parse, as an
    // UnknownOperation carrying the resolved name, and not count as malformed. The name has no
    // prefix and gets its namespace from the default xmlns; with no Header there is no login
    // either.
    std::string media =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/></s:Body></s:Envelope>";
    std::optional<DeviceRequest> request = ParseDeviceRequest(media);
    ASSERT_TRUE(request);
    const auto* unknown = std::get_if<UnknownOperation>(&request->operation);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->name, (QualifiedName{"http://www.onvif.org/ver10/media/wsdl", "GetStreamUri"}));
    EXPECT_FALSE(request->header.security);

    // Holds the request as written; each case below spoils one value in a copy of it.
    std::string bad = WriteDeviceRequest(SetNetworkInterfaces{"eth0", true, false, {{"10.0.0.1", 24}}});
    struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"address not a dotted quad", "10.0.0.1", "10.0.0.256"},
        {"prefix over 32", "<tt:PrefixLength>24", "<tt:PrefixLength>33"},
        {"boolean not a boolean", "<tt:DHCP>false", "<tt:DHCP>maybe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change leaves well-formed XML, so the refusal has to come from the check of the
        // value: 256 is too large for a part of an address, 33 is over the 32 bits of a prefix,
        // and "maybe" is no boolean. Start tags in the search text tie the change to the intended
        // element.
        std::string changed = bad;
        size_t at = changed.find(c.from);
        // Stops if the writer's text no longer contains the piece, since the replacement would
        // have no valid position.
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, std::strlen(c.from), c.to);
        EXPECT_FALSE(ParseDeviceRequest(changed));
    }
}

TEST(DeviceResponses, EveryResponseReadsBackWithItsFields) {
    SystemDateAndTime clock{false, false, "UTC0",
                            QDateTime::fromString("2027-01-03T10:20:30Z", Qt::ISODate)};
    EXPECT_EQ(Value(ParseGetSystemDateAndTimeResponse(WriteGetSystemDateAndTimeResponse(clock))),
              clock);

    DeviceInformation info{"Trevisk Labs", "TC100", "V2.1.0", "SN0001", "HW-1"};
    EXPECT_EQ(Value(ParseGetDeviceInformationResponse(WriteGetDeviceInformationResponse(info))),
              info);

    NetworkInterface eth;
    eth.token = "eth0";
    eth.name = "eth0";
    eth.hwAddress = "00:11:22:33:44:55";
    // The manual and the DHCP address differ, so a parser that swapped the two lists would be
    // noticed.
    eth.manual = {{"10.56.0.2", 24}};
    eth.fromDhcp = {{"10.56.0.200", 24}};
    EXPECT_EQ(Value(ParseGetNetworkInterfacesResponse(WriteGetNetworkInterfacesResponse({eth}))),
              std::vector<NetworkInterface>{eth});

    EXPECT_TRUE(Value(ParseSetNetworkInterfacesResponse(WriteSetNetworkInterfacesResponse(true))));
    // A refused reply would give false here too, as the default value; the failure reported by
    // Value() is what tells them apart.
    EXPECT_FALSE(Value(ParseSetNetworkInterfacesResponse(WriteSetNetworkInterfacesResponse(false))));

    std::vector<std::string> gateways{"10.56.0.1"};
    EXPECT_EQ(Value(ParseGetNetworkDefaultGatewayResponse(
                  WriteGetNetworkDefaultGatewayResponse(gateways))),
              gateways);
    DnsInformation dns{false, {"lan"}, {"10.56.0.1"}};
    EXPECT_EQ(Value(ParseGetDnsResponse(WriteGetDnsResponse(dns))), dns);
    std::vector<NetworkProtocol> protocols{{"HTTP", true, {80, 8080}}};
    EXPECT_EQ(
        Value(ParseGetNetworkProtocolsResponse(WriteGetNetworkProtocolsResponse(protocols))),
        protocols);
    ServiceAddresses services{"http://10.56.0.2/onvif/device_service", ""};
    // Only the device address is compared; the other one is empty in this case.
    EXPECT_EQ(Value(ParseGetCapabilitiesResponse(WriteGetCapabilitiesResponse(services))).device,
              services.device);
    EXPECT_EQ(Value(ParseSystemRebootResponse(WriteSystemRebootResponse("Rebooting"))),
              "Rebooting");
    EXPECT_EQ(Value(ParseGetHostnameResponse(WriteGetHostnameResponse("gate"))), "gate");
    std::vector<MediaProfile> profiles{{"Profile_1", "MainStream", 1920, 1080},
                                       {"Profile_2", "SubStream", 640, 360}};
    EXPECT_EQ(Value(ParseGetProfilesResponse(WriteGetProfilesResponse(profiles))), profiles);
    std::vector<OnvifUser> users{{"admin", "Administrator"}, {"viewer", "User"}};
    EXPECT_EQ(Value(ParseGetUsersResponse(WriteGetUsersResponse(users))), users);
    FirmwareUpload upload{"http://10.56.0.2/onvif/firmware/x", 2, 90};
    EXPECT_EQ(Value(ParseStartFirmwareUpgradeResponse(WriteStartFirmwareUpgradeResponse(upload))),
              upload);
    for (DeviceOperation operation : {DeviceOperation{SetDns{}}, DeviceOperation{SetSystemFactoryDefault{}},
                                      DeviceOperation{SetSystemDateAndTime{}}}) {
        SCOPED_TRACE(OperationName(operation));
        // Called for its check alone: it fails the test if the reply is refused or is a fault.
        Value(ParseDoneResponse(WriteDoneResponse(operation), operation));
        // The empty response of another operation is not this one's.
        EXPECT_FALSE(ParseDoneResponse(WriteDoneResponse(SetNetworkDefaultGateway{}), operation));
    }
}

// Puts various durations in place of the one written and checks the seconds read, e.g. PT1M30S as
// 60 + 30 = 90. Among the refused ones, PT has no part at all, PT5 lacks a unit and PTM5S lacks
// the number before M. P1D and PT9999999S are valid XML durations, yet they are refused here as
// well.
TEST(DeviceResponses, UploadDelaysAreDurations) {
    // Zero delays are written as PT0S, the text searched for below.
    std::string written = WriteStartFirmwareUpgradeResponse({"http://x/up", 0, 0});
    struct {
        const char* text;
        int seconds;  // -1: the reply is refused
    } cases[] = {
        {"PT0S", 0}, {"PT90S", 90}, {"PT1M30S", 90}, {"PT1H", 3600},
        {"P1D", -1}, {"PT", -1},    {"PT5", -1},     {"PTM5S", -1}, {"PT9999999S", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string changed = written;
        // The closing tag in the search text picks the down time, whichever other element also
        // holds PT0S. Only the 4 characters of PT0S are replaced, so the tag stays.
        size_t at = changed.find("PT0S</tds:ExpectedDownTime>");
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, 4, c.text);
        auto reply = ParseStartFirmwareUpgradeResponse(changed);
        if (c.seconds < 0) {
            EXPECT_FALSE(reply);
        } else {
            EXPECT_EQ(Value(reply).expectedDownTimeSeconds, c.seconds);
        }
    }
}

// Covers a reply written from a default value, with no time set, and one with an impossible date.
TEST(DeviceResponses, ATimeReplyWithoutTheClockIsUnusable) {
    std::string reply = WriteGetSystemDateAndTimeResponse({});
    EXPECT_FALSE(ParseGetSystemDateAndTimeResponse(reply));
    std::string written = WriteGetSystemDateAndTimeResponse(
        {false, false, "", QDateTime::fromString("2027-01-03T10:00:00Z", Qt::ISODate)});
    std::string impossible = written;
    // Turns 3 January into 31 February. Day and month are each within their own range, so only the
    // check of the whole date can refuse it. The "<" after the digit makes the search match the
    // complete number, and the counts 10 and 12 are the lengths of the search texts. If one
    // weren't found, replace() would throw and the test would fail.
    impossible.replace(impossible.find("<tt:Day>3<"), 10, "<tt:Day>31<");
    impossible.replace(impossible.find("<tt:Month>1<"), 12, "<tt:Month>2<");
    EXPECT_FALSE(ParseGetSystemDateAndTimeResponse(impossible));
}

}  // namespace
}  // namespace lt::onvif
