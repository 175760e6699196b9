#include "onvif/discovery_messages.h"

#include <QByteArray>

#include <charconv>

#include "onvif/envelope_reader.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {

namespace {

constexpr char SCOPE_PREFIX[] = "onvif://www.onvif.org/";

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) {
            text += ' ';
        }
        text += item;
    }
    return text;
}

void WriteTypes(CEnvelopeWriter& writer, const std::vector<QualifiedName>& types) {
    std::vector<std::string> names;
    for (const QualifiedName& type : types) {
        names.push_back(writer.PrefixedName(type));
    }
    writer.TextElement(NS_DISCOVERY, "Types", Joined(names));
}

void WriteEndpoint(CEnvelopeWriter& writer, const std::string& endpoint) {
    writer.Start(NS_ADDRESSING, "EndpointReference");
    writer.TextElement(NS_ADDRESSING, "Address", endpoint);
    writer.End();
}

void WriteTarget(CEnvelopeWriter& writer, const DiscoveryTarget& target) {
    WriteEndpoint(writer, target.endpoint);
    if (!target.types.empty()) {
        WriteTypes(writer, target.types);
    }
    if (!target.scopes.empty()) {
        writer.TextElement(NS_DISCOVERY, "Scopes", Joined(target.scopes));
    }
    if (!target.xaddrs.empty()) {
        writer.TextElement(NS_DISCOVERY, "XAddrs", Joined(target.xaddrs));
    }
    writer.TextElement(NS_DISCOVERY, "MetadataVersion", std::to_string(target.metadataVersion));
}

std::string ReadEndpoint(CEnvelopeReader& reader) {
    std::string address;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_ADDRESSING, "Address")) {
            address = reader.Text();
        } else {
            reader.Skip();
        }
    }
    return address;
}

// Reads the children of a ProbeMatch or Hello element into a target.
std::optional<DiscoveryTarget> ReadTarget(CEnvelopeReader& reader) {
    DiscoveryTarget target;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_ADDRESSING, "EndpointReference")) {
            target.endpoint = ReadEndpoint(reader);
        } else if (reader.Is(NS_DISCOVERY, "Types")) {
            target.types = reader.NameListText();
        } else if (reader.Is(NS_DISCOVERY, "Scopes")) {
            target.scopes = reader.ListText();
        } else if (reader.Is(NS_DISCOVERY, "XAddrs")) {
            target.xaddrs = reader.ListText();
        } else if (reader.Is(NS_DISCOVERY, "MetadataVersion")) {
            std::string text = reader.Text();
            auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), target.metadataVersion);
            if (error != std::errc() || end != text.data() + text.size()) {
                reader.Fail();
            }
        } else {
            reader.Skip();
        }
    }
    if (reader.Failed() || target.endpoint.empty()) {
        return std::nullopt;
    }
    return target;
}

// Opens a datagram whose body must be `element` of the discovery namespace
// and whose action, when it names one, must be `action`.
bool OpenMessage(CEnvelopeReader& reader, const char* action, const char* element) {
    if (!reader.OpenBody()) {
        return false;
    }
    const std::string& named = reader.Header().action;
    return (named.empty() || named == action) && reader.Is(NS_DISCOVERY, element);
}

SoapHeader DiscoveryHeader(const char* action, const std::string& messageId) {
    SoapHeader header;
    header.action = action;
    header.messageId = messageId;
    header.to = DISCOVERY_TO;
    return header;
}

bool ScopeMatches(std::string_view wanted, std::string_view have) {
    if (have.size() < wanted.size() || have.substr(0, wanted.size()) != wanted) {
        return false;
    }
    return have.size() == wanted.size() || wanted.back() == '/' || have[wanted.size()] == '/';
}

}  // namespace

QualifiedName NetworkVideoTransmitterType() {
    return {NS_NETWORK_WSDL, "NetworkVideoTransmitter"};
}

Probe MakeCameraProbe() {
    return {NewMessageId(), {NetworkVideoTransmitterType()}, {}};
}

std::string WriteProbe(const Probe& probe) {
    SoapHeader header = DiscoveryHeader(ACTION_PROBE, probe.messageId);
    CEnvelopeWriter writer(header);
    writer.Start(NS_DISCOVERY, "Probe");
    if (!probe.types.empty()) {
        WriteTypes(writer, probe.types);
    }
    if (!probe.scopes.empty()) {
        writer.TextElement(NS_DISCOVERY, "Scopes", Joined(probe.scopes));
    }
    writer.End();
    return writer.Finish();
}

std::string WriteProbeMatches(const ProbeMatches& matches) {
    SoapHeader header;
    header.action = ACTION_PROBE_MATCHES;
    header.messageId = matches.messageId;
    header.relatesTo = matches.relatesTo;
    header.to = ADDRESSING_ANONYMOUS;
    CEnvelopeWriter writer(header);
    writer.Start(NS_DISCOVERY, "ProbeMatches");
    for (const DiscoveryTarget& match : matches.matches) {
        writer.Start(NS_DISCOVERY, "ProbeMatch");
        WriteTarget(writer, match);
        writer.End();
    }
    writer.End();
    return writer.Finish();
}

std::string WriteHello(const Hello& hello) {
    CEnvelopeWriter writer(DiscoveryHeader(ACTION_HELLO, hello.messageId));
    writer.Start(NS_DISCOVERY, "Hello");
    WriteTarget(writer, hello.target);
    writer.End();
    return writer.Finish();
}

std::string WriteBye(const Bye& bye) {
    CEnvelopeWriter writer(DiscoveryHeader(ACTION_BYE, bye.messageId));
    writer.Start(NS_DISCOVERY, "Bye");
    WriteEndpoint(writer, bye.endpoint);
    writer.End();
    return writer.Finish();
}

std::optional<Probe> ParseProbe(std::string_view datagram) {
    CEnvelopeReader reader(datagram, MAX_DATAGRAM_BYTES);
    if (!OpenMessage(reader, ACTION_PROBE, "Probe")) {
        return std::nullopt;
    }
    Probe probe;
    probe.messageId = reader.Header().messageId;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_DISCOVERY, "Types")) {
            probe.types = reader.NameListText();
        } else if (reader.Is(NS_DISCOVERY, "Scopes")) {
            probe.scopes = reader.ListText();
        } else {
            reader.Skip();
        }
    }
    if (!reader.Finish() || probe.messageId.empty()) {
        return std::nullopt;
    }
    return probe;
}

std::optional<ProbeMatches> ParseProbeMatches(std::string_view datagram) {
    CEnvelopeReader reader(datagram, MAX_DATAGRAM_BYTES);
    if (!OpenMessage(reader, ACTION_PROBE_MATCHES, "ProbeMatches")) {
        return std::nullopt;
    }
    ProbeMatches matches;
    matches.messageId = reader.Header().messageId;
    matches.relatesTo = reader.Header().relatesTo;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (!reader.Is(NS_DISCOVERY, "ProbeMatch")) {
            reader.Skip();
            continue;
        }
        if (matches.matches.size() == MAX_MATCHES) {
            return std::nullopt;
        }
        std::optional<DiscoveryTarget> target = ReadTarget(reader);
        if (!target) {
            return std::nullopt;
        }
        matches.matches.push_back(std::move(*target));
    }
    if (!reader.Finish() || matches.relatesTo.empty()) {
        return std::nullopt;
    }
    return matches;
}

std::optional<Hello> ParseHello(std::string_view datagram) {
    CEnvelopeReader reader(datagram, MAX_DATAGRAM_BYTES);
    if (!OpenMessage(reader, ACTION_HELLO, "Hello")) {
        return std::nullopt;
    }
    Hello hello;
    hello.messageId = reader.Header().messageId;
    std::optional<DiscoveryTarget> target = ReadTarget(reader);
    if (!target || !reader.Finish()) {
        return std::nullopt;
    }
    hello.target = std::move(*target);
    return hello;
}

std::optional<Bye> ParseBye(std::string_view datagram) {
    CEnvelopeReader reader(datagram, MAX_DATAGRAM_BYTES);
    if (!OpenMessage(reader, ACTION_BYE, "Bye")) {
        return std::nullopt;
    }
    Bye bye;
    bye.messageId = reader.Header().messageId;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_ADDRESSING, "EndpointReference")) {
            bye.endpoint = ReadEndpoint(reader);
        } else {
            reader.Skip();
        }
    }
    if (!reader.Finish() || bye.endpoint.empty()) {
        return std::nullopt;
    }
    return bye;
}

bool Matches(const Probe& probe, const DiscoveryTarget& target) {
    for (const QualifiedName& wanted : probe.types) {
        bool found = false;
        for (const QualifiedName& type : target.types) {
            found = found || type == wanted;
        }
        if (!found) {
            return false;
        }
    }
    for (const std::string& wanted : probe.scopes) {
        bool found = false;
        for (const std::string& scope : target.scopes) {
            found = found || ScopeMatches(wanted, scope);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> ScopeValue(const DiscoveryTarget& target, std::string_view item) {
    std::string prefix = std::string(SCOPE_PREFIX) + std::string(item) + "/";
    for (const std::string& scope : target.scopes) {
        if (scope.size() > prefix.size() && scope.compare(0, prefix.size(), prefix) == 0) {
            QByteArray encoded = QByteArray::fromStdString(scope.substr(prefix.size()));
            return QByteArray::fromPercentEncoding(encoded).toStdString();
        }
    }
    return std::nullopt;
}

std::string MakeScope(std::string_view item, std::string_view value) {
    QByteArray raw(value.data(), static_cast<qsizetype>(value.size()));
    return std::string(SCOPE_PREFIX) + std::string(item) + "/" +
           raw.toPercentEncoding("-._~/").toStdString();
}

}  // namespace lt::onvif
