/*
 * Takes WS-Discovery messages through their writers and parsers and checks how a probe is matched
 * against a device. Camera builds the sample device for most of the tests, and ExpectSameTarget
 * compares it with what a parser gave back. Hand-written XML stands in for a message from another
 * maker, and a table of small changes to one good reply shows what the parser refuses. A refused
 * message comes back as an empty optional, so the tests assert on the result before they look
 * inside.
 */
#include <gtest/gtest.h>

#include "onvif/discovery_messages.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {
namespace {

// A new value on each call, so a test may change its copy freely. The endpoint is the prefix plus
// `uuid`: Camera("c") has the endpoint "urn:uuid:c".
DiscoveryTarget Camera(const std::string& uuid) {
    DiscoveryTarget target;
    target.endpoint = "urn:uuid:" + uuid;
    target.types = {NetworkVideoTransmitterType(), {NS_DEVICE_WSDL, "Device"}};
    // The blank and the slash in the location matter to the matching test below, where a probe for
    // ".../location/Car%20park" has to hit this scope through its first segment.
    target.scopes = {MakeScope("name", "Gate Cam"), MakeScope("hardware", "TC100"),
                     MakeScope("location", "Car park/North")};
    target.xaddrs = {"http://10.56.0.2/onvif/device_service"};
    target.metadataVersion = 3;
    return target;
}

// Compares field by field with EXPECT, so one difference does not hide the others. The lists must
// agree in order as well as in content.
void ExpectSameTarget(const DiscoveryTarget& a, const DiscoveryTarget& b) {
    EXPECT_EQ(a.endpoint, b.endpoint);
    EXPECT_EQ(a.types, b.types);
    EXPECT_EQ(a.scopes, b.scopes);
    EXPECT_EQ(a.xaddrs, b.xaddrs);
    EXPECT_EQ(a.metadataVersion, b.metadataVersion);
}

TEST(DiscoveryMessages, EachMessageReadsBackAsWritten) {
    Probe probe = MakeCameraProbe();
    // rfind with position 0 can match at the very start alone, so 0 means the id has the prefix;
    // any other text gives npos.
    EXPECT_EQ(probe.messageId.rfind("urn:uuid:", 0), 0u);
    std::optional<Probe> readProbe = ParseProbe(WriteProbe(probe));
    ASSERT_TRUE(readProbe);
    EXPECT_EQ(readProbe->messageId, probe.messageId);
    EXPECT_EQ(readProbe->types, probe.types);

    ProbeMatches matches{"urn:uuid:m", probe.messageId, {Camera("a"), Camera("b")}};
    // A type of a namespace the envelope does not declare gets a prefix of
    // its own.
    matches.matches[1].types.push_back({"urn:vendor:types", "Recorder"});
    std::optional<ProbeMatches> readMatches = ParseProbeMatches(WriteProbeMatches(matches));
    ASSERT_TRUE(readMatches);
    EXPECT_EQ(readMatches->relatesTo, probe.messageId);
    // The size is asserted before the elements are indexed: with a shorter list the test has to
    // end here, not read past the end.
    ASSERT_EQ(readMatches->matches.size(), 2u);
    ExpectSameTarget(readMatches->matches[0], matches.matches[0]);
    ExpectSameTarget(readMatches->matches[1], matches.matches[1]);

    // The text in front of the target is the message's own id; the device's endpoint is a separate
    // value inside the target.
    std::optional<Hello> hello = ParseHello(WriteHello({"urn:uuid:h", Camera("c")}));
    ASSERT_TRUE(hello);
    ExpectSameTarget(hello->target, Camera("c"));
    std::optional<Bye> bye = ParseBye(WriteBye({"urn:uuid:y", "urn:uuid:c"}));
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->endpoint, "urn:uuid:c");

    // One message is never read as another.
    EXPECT_FALSE(ParseProbeMatches(WriteProbe(probe)));
    EXPECT_FALSE(ParseHello(WriteBye({"urn:uuid:y", "urn:uuid:c"})));
    EXPECT_FALSE(ParseProbe(WriteHello({"urn:uuid:h", Camera("c")})));
}

TEST(DiscoveryMessages, ForeignSpellingOfAProbeMatchIsRead) {
    // Prefixes as another maker's camera writes them, with the types'
    // prefixes declared on the Types element itself.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
        "<SOAP-ENV:Header><wsa:MessageID>uuid:x</wsa:MessageID>"
        "<wsa:RelatesTo>urn:uuid:ours</wsa:RelatesTo>"
        "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
        "</SOAP-ENV:Header><SOAP-ENV:Body><wsdd:ProbeMatches><wsdd:ProbeMatch>"
        "<wsa:EndpointReference><wsa:Address>urn:uuid:cam</wsa:Address></wsa:EndpointReference>"
        "<wsdd:Types xmlns:ns1=\"http://www.onvif.org/ver10/network/wsdl\">ns1:"
        "NetworkVideoTransmitter</wsdd:Types>"
        "<wsdd:Scopes> onvif://www.onvif.org/name/Gate%20Cam\n"
        "onvif://www.onvif.org/hardware/TC100 </wsdd:Scopes>"
        "<wsdd:XAddrs>http://10.0.0.9:8080/onvif/device_service</wsdd:XAddrs>"
        "<wsdd:MetadataVersion>1</wsdd:MetadataVersion>"
        "</wsdd:ProbeMatch></wsdd:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    std::optional<ProbeMatches> matches = ParseProbeMatches(text);
    ASSERT_TRUE(matches);
    EXPECT_EQ(matches->relatesTo, "urn:uuid:ours");
    ASSERT_EQ(matches->matches.size(), 1u);
    const DiscoveryTarget& cam = matches->matches[0];
    EXPECT_EQ(cam.types, std::vector<QualifiedName>{NetworkVideoTransmitterType()});
    // The Scopes text starts and ends with a blank and has a newline between its two items, so
    // these lookups hold only if the list is split at any of these. "Gate%20Cam" has to come back
    // with its blank.
    EXPECT_EQ(ScopeValue(cam, "name"), "Gate Cam");
    EXPECT_EQ(ScopeValue(cam, "hardware"), "TC100");
    // A scope category the device did not send gives no value, not an empty text.
    EXPECT_FALSE(ScopeValue(cam, "location"));
    EXPECT_EQ(cam.xaddrs, std::vector<std::string>{"http://10.0.0.9:8080/onvif/device_service"});

    // The same name under a prefix bound to another namespace is not a camera.
    std::string other = text;
    // 39 is the length of the namespace name being replaced. It occurs once, in the declaration of
    // ns1, so the element text "ns1:NetworkVideoTransmitter" stays as it was and just its meaning
    // changes.
    other.replace(other.find("http://www.onvif.org/ver10/network/wsdl"), 39, "urn:not:onvif:network");
    matches = ParseProbeMatches(other);
    ASSERT_TRUE(matches);
    // The reply itself still parses. An unfamiliar type makes the match something other than a
    // camera; it does not make the message malformed.
    EXPECT_NE(matches->matches[0].types, std::vector<QualifiedName>{NetworkVideoTransmitterType()});
}

// Each case makes one change to a reply that is known to parse, so a refusal can be put down to
// that change.
TEST(DiscoveryMessages, RepliesOverABoundOrIncompleteAreDropped) {
    ProbeMatches base{"urn:uuid:m", "urn:uuid:p", {Camera("a")}};
    struct {
        const char* name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*change)(ProbeMatches&);
    } cases[] = {
        {"no RelatesTo", [](ProbeMatches& m) { m.relatesTo.clear(); }},
        {"a match without endpoint", [](ProbeMatches& m) { m.matches[0].endpoint.clear(); }},
        {"too many matches",
         [](ProbeMatches& m) { m.matches.assign(MAX_MATCHES + 1, m.matches[0]); }},
        {"too many scopes",
         [](ProbeMatches& m) {
             // One item more than the bound, each of them a valid scope, so the count is what is
             // wrong here.
             m.matches[0].scopes.assign(MAX_LIST_ITEMS + 1, MakeScope("name", "x"));
         }},
        {"a datagram too large",
         [](ProbeMatches& m) {
             m.matches[0].xaddrs.assign(1, "http://" + std::string(MAX_DATAGRAM_BYTES, 'h'));
         }},
    };
    // The unchanged reply must be accepted first. Without this check the cases below would also
    // pass with a parser that refuses everything.
    ASSERT_TRUE(ParseProbeMatches(WriteProbeMatches(base)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up.
        ProbeMatches changed = base;
        c.change(changed);
        EXPECT_FALSE(ParseProbeMatches(WriteProbeMatches(changed)));
    }
}

// An empty list in the probe asks for nothing, so the probe with both lists empty matches. Types
// are compared by namespace and name together. Scopes are compared by whole path segments:
// "location/Car%20park" covers "location/Car%20park/North", while "hard" does not cover
// "hardware/TC100".
TEST(DiscoveryMessages, ProbeMatchingByTypeAndScope) {
    DiscoveryTarget cam = Camera("a");
    struct {
        const char* name;
        // In the rows below its values are the message id, the types asked for and the scopes
        // asked for, in that order.
        Probe probe;
        bool matches;
    } cases[] = {
        {"any", {"p", {}, {}}, true},
        {"camera type", {"p", {NetworkVideoTransmitterType()}, {}}, true},
        {"both types", {"p", {NetworkVideoTransmitterType(), {NS_DEVICE_WSDL, "Device"}}, {}}, true},
        {"a type it lacks", {"p", {{"http://schemas.xmlsoap.org/ws/2006/02/devprof", "Device"}}, {}},
         false},
        {"same name, other namespace", {"p", {{NS_DEVICE_WSDL, "NetworkVideoTransmitter"}}, {}},
         false},
        {"whole scope", {"p", {}, {MakeScope("hardware", "TC100")}}, true},
        {"scope by segment", {"p", {}, {"onvif://www.onvif.org/location/Car%20park"}}, true},
        {"scope cut inside a segment", {"p", {}, {"onvif://www.onvif.org/hard"}}, false},
        {"scope it lacks", {"p", {}, {MakeScope("name", "Other")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Matches(c.probe, cam), c.matches);
    }
}

}  // namespace
}  // namespace lt::onvif
