/*
 * Checks how SOAP envelopes are read, mostly through ParseGetDeviceInformationResponse. That
 * parser has three outcomes: no value for a message it refuses, a DeviceInformation for a good
 * answer, and a SoapFault when the device answered with a fault. Reply wraps a body in an envelope
 * for the table of bad messages, while the tests of namespaces and faults spell out whole
 * envelopes to control their prefixes.
 */
#include <gtest/gtest.h>

#include "onvif/device_responses.h"
#include "onvif/envelope_reader.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {
namespace {

// A GetDeviceInformationResponse with its body swapped for `body`.
std::string Reply(const std::string& body, const std::string& envelopeNs = NS_SOAP_ENVELOPE) {
    // `envelopeNs` is bound to the prefix e, so a case can change the SOAP version and leave the
    // body alone. Bodies may use x for the device namespace; a prefix such as y stays undeclared,
    // which one case below relies on.
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"" + envelopeNs +
           "\" xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\"><e:Body>" + body +
           "</e:Body></e:Envelope>";
}

TEST(EnvelopeReader, NamesAreMatchedByNamespaceNotByPrefix) {
    // Another device's spelling: other prefixes, a default namespace, and a
    // prefix re-bound inside the body.
    std::string text =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<SOAP-ENV:Header><wsa5:MessageID xmlns:wsa5=\"http://schemas.xmlsoap.org/ws/2004/08/"
        "addressing\">urn:uuid:1</wsa5:MessageID></SOAP-ENV:Header>"
        "<SOAP-ENV:Body><GetDeviceInformationResponse "
        "xmlns=\"http://www.onvif.org/ver10/device/wsdl\">"
        "<Manufacturer>Acme</Manufacturer><Model>A1</Model>"
        "<tt:Extra xmlns:tt=\"urn:other\"><Model>not this</Model></tt:Extra>"
        "</GetDeviceInformationResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    auto reply = ParseGetDeviceInformationResponse(text);
    ASSERT_TRUE(reply);
    // get_if takes a pointer to the variant, hence &*, and gives null when the variant holds a
    // fault instead.
    const auto* info = std::get_if<DeviceInformation>(&*reply);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->manufacturer, "Acme");
    // The Model inside tt:Extra is in the device namespace too, as the default namespace still
    // applies there. Its namespace does not tell it apart, only its place: the contents of an
    // unknown element must be skipped whole, or "not this" would end up here.
    EXPECT_EQ(info->model, "A1");

    // The parsed reply has no message header in it, so the same text is read a second time with
    // the reader itself.
    CEnvelopeReader reader(text, MAX_ENVELOPE_BYTES);
    ASSERT_TRUE(reader.OpenBody());
    // The header is asked for after OpenBody, since the reader passes the Header element on its
    // way to the Body.
    EXPECT_EQ(reader.Header().messageId, "urn:uuid:1");
}

TEST(EnvelopeReader, MalformedOrUnboundedMessagesFail) {
    const std::string ok = "<x:GetDeviceInformationResponse><x:Model>A1</x:Model>"
                           "</x:GetDeviceInformationResponse>";
    // The plain message must parse, or the refusals below would prove nothing.
    ASSERT_TRUE(ParseGetDeviceInformationResponse(Reply(ok)));

    // These elements go inside Envelope, Body and the response, so the innermost one lies at depth
    // MAX_DEPTH + 3. The end tags balance, which leaves the depth as the one thing wrong.
    std::string deep;
    for (int i = 0; i < MAX_DEPTH; ++i) {
        deep += "<x:D>";
    }
    for (int i = 0; i < MAX_DEPTH; ++i) {
        deep += "</x:D>";
    }
    // With the three elements around them these come to MAX_ELEMENTS + 3, all at the same shallow
    // depth, so the bound on nesting is not what stops them.
    std::string flat;
    for (size_t i = 0; i < MAX_ELEMENTS; ++i) {
        flat += "<x:F/>";
    }
    // The message cut short loses 10 of the 13 characters of "</e:Envelope>", so its response is
    // already complete when the text breaks off. It and the one with content after the envelope
    // are refused only if the parser reads on to the very end before it gives a result.
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "hello"},
        {"empty", ""},
        {"SOAP 1.1 envelope", Reply(ok, "http://schemas.xmlsoap.org/soap/envelope/")},
        {"cut short", Reply(ok).substr(0, Reply(ok).size() - 10)},
        {"content after the envelope", Reply(ok) + "<more/>"},
        {"mismatched end tag",
         Reply("<x:GetDeviceInformationResponse></x:Other>")},
        {"undeclared prefix", Reply("<y:GetDeviceInformationResponse/>")},
        {"document type with entities",
         "<!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>" +
             Reply("<x:GetDeviceInformationResponse><x:Model>&b;</x:Model>"
                   "</x:GetDeviceInformationResponse>")},
        {"nesting too deep",
         Reply("<x:GetDeviceInformationResponse>" + deep + "</x:GetDeviceInformationResponse>")},
        {"too many elements",
         Reply("<x:GetDeviceInformationResponse>" + flat + "</x:GetDeviceInformationResponse>")},
        {"text too long",
         Reply("<x:GetDeviceInformationResponse><x:Model>" + std::string(MAX_TEXT_BYTES + 1, 'm') +
               "</x:Model></x:GetDeviceInformationResponse>")},
        {"element inside a text field",
         Reply("<x:GetDeviceInformationResponse><x:Model><x:B/></x:Model>"
               "</x:GetDeviceInformationResponse>")},
        {"another operation's response", Reply("<x:GetSystemDateAndTimeResponse/>")},
        {"empty body", Reply("")},
        {"over the size bound",
         Reply("<x:GetDeviceInformationResponse>" + std::string(MAX_ENVELOPE_BYTES, ' ') +
               "</x:GetDeviceInformationResponse>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal has to be no value at all; a SoapFault here would count as an answer from the
        // device.
        EXPECT_FALSE(ParseGetDeviceInformationResponse(c.text));
    }
}

TEST(SoapFault, WrongLoginFaultIsReadAsNotAuthorized) {
    std::string written = WriteFault(NotAuthorizedFault());
    auto reply = ParseGetDeviceInformationResponse(written);
    // A fault is a message that was read successfully, so the optional holds a value and the
    // variant inside tells the fault from an answer.
    ASSERT_TRUE(reply);
    const auto* fault = std::get_if<SoapFault>(&*reply);
    ASSERT_NE(fault, nullptr);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The code is compared as namespace and name, whatever prefix it was written with.
    EXPECT_EQ(fault->code, (QualifiedName{NS_SOAP_ENVELOPE, "Sender"}));
    EXPECT_TRUE(fault->IsNotAuthorized());
    EXPECT_EQ(fault->reason, "Sender not Authorized");

    // A camera's own spelling, its subcode nested one deeper.
    std::string foreign =
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:e=\"http://www.onvif.org/ver10/error\"><env:Body><env:Fault><env:Code>"
        "<env:Value>env:Sender</env:Value><env:Subcode><env:Value>e:OperationProhibited"
        "</env:Value><env:Subcode><env:Value>e:NotAuthorized</env:Value></env:Subcode>"
        "</env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">no</env:Text>"
        "</env:Reason></env:Fault></env:Body></env:Envelope>";
    reply = ParseGetDeviceInformationResponse(foreign);
    ASSERT_TRUE(reply);
    fault = std::get_if<SoapFault>(&*reply);
    ASSERT_NE(fault, nullptr);
    // The codes here run Sender, OperationProhibited, NotAuthorized. The last is a subcode of a
    // subcode, so looking at the first subcode alone would miss it.
    EXPECT_TRUE(fault->IsNotAuthorized());
    EXPECT_TRUE(fault->Has("OperationProhibited"));

    // A code whose prefix is declared nowhere is no fault we can read.
    std::string undeclared = foreign;
    // "env:Sender" is 10 characters long. The prefix stands in element text, not in a tag, so the
    // XML stays well-formed and the refusal must come from resolving the code itself.
    undeclared.replace(undeclared.find("env:Sender"), 10, "zz:Sender");
    EXPECT_FALSE(ParseGetDeviceInformationResponse(undeclared));
}

}  // namespace
}  // namespace lt::onvif
