/*
 * Converts between the text of XML elements and C++ values, on top of the envelope reader and
 * writer. The scalar readers take the current element's text and, when it is not acceptable, mark
 * the reader as failed and return a harmless value, so callers can read on and check Failed()
 * once. The compound readers loop over NextChild() from the depth they were entered at and must
 * consume each child, with a scalar reader or Skip(), before asking for the next. The writers
 * produce the elements that the matching readers expect.
 */
#include "onvif/schema_values.h"

#include <arpa/inet.h>



#include <charconv>

#include "onvif/envelope_reader.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {

// The comparison is case-sensitive: "TRUE" fails the message just as an empty text does. The false
// returned then means nothing by itself; Failed() tells the two apart.
bool ReadBool(CEnvelopeReader& reader) {
    std::string text = reader.Text();
    if (text == "true" || text == "1") {
        return true;
    }
    if (text != "false" && text != "0") {
        reader.Fail();
    }
    return false;
}

int ReadInt(CEnvelopeReader& reader, int low, int high) {
    std::string text = reader.Text();
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the check of `end` is what
    // refuses "24x". Empty text and numbers too large for an int come back as an error. `low` is
    // returned on failure so that the result is within the range even then.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        reader.Fail();
        return low;
    }
    return value;
}

bool IsIpv4(std::string_view text) {
    in_addr address{};
    return text.size() < 16 && inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

std::string ReadIpv4(CEnvelopeReader& reader) {
    std::string text = reader.Text();
    if (!IsIpv4(text)) {
        reader.Fail();
        return {};
    }
    return text;
}

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

// Returns nullopt for a date that doesn't exist without failing the reader, so a caller that needs
// the time has to check the result and not just Failed().
std::optional<QDateTime> ReadDateTime(CEnvelopeReader& reader) {
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        bool time = reader.Is(NS_SCHEMA, "Time");
        bool date = reader.Is(NS_SCHEMA, "Date");
        if (!time && !date) {
            reader.Skip();
            continue;
        }
        int partDepth = reader.Depth();
        while (reader.NextChild(partDepth)) {
            // This refers to the reader's current name, which changes as soon as a value is read;
            // compare it before reading, as the chain below does.
            const std::string& name = reader.Name().name;
            if (time && name == "Hour") {
                hour = ReadInt(reader, 0, 23);
            } else if (time && name == "Minute") {
                minute = ReadInt(reader, 0, 59);
            } else if (time && name == "Second") {
                second = ReadInt(reader, 0, 60);
            } else if (date && name == "Year") {
                year = ReadInt(reader, 1970, 9999);
            } else if (date && name == "Month") {
                month = ReadInt(reader, 1, 12);
            } else if (date && name == "Day") {
                day = ReadInt(reader, 1, 31);
            } else {
                reader.Skip();
            }
        }
    }
    // A leap second is allowed in the message but not in QTime, so 23:59:60 becomes 23:59:59. A
    // missing year, month or day is still 0 here and makes the date invalid, as does 31 February,
    // whose parts each pass their own range check.
    QDateTime result(QDate(year, month, day), QTime(hour, minute, std::min(second, 59)),
                     Qt::UTC);
    if (reader.Failed() || !result.isValid()) {
        return std::nullopt;
    }
    return result;
}

void WriteDateTime(CEnvelopeWriter& writer, const char* ns, const char* name,
                   const QDateTime& time) {
    // The parts are written without padding, so 3 January gives Day "3" and Month "1".
    QDateTime utc = time.toUTC();
    writer.Start(ns, name);
    writer.Start(NS_SCHEMA, "Time");
    writer.TextElement(NS_SCHEMA, "Hour", std::to_string(utc.time().hour()));
    writer.TextElement(NS_SCHEMA, "Minute", std::to_string(utc.time().minute()));
    writer.TextElement(NS_SCHEMA, "Second", std::to_string(utc.time().second()));
    writer.End();
    writer.Start(NS_SCHEMA, "Date");
    writer.TextElement(NS_SCHEMA, "Year", std::to_string(utc.date().year()));
    writer.TextElement(NS_SCHEMA, "Month", std::to_string(utc.date().month()));
    writer.TextElement(NS_SCHEMA, "Day", std::to_string(utc.date().day()));
    writer.End();
    writer.End();
}

std::optional<Ipv4Address> ReadPrefixedAddress(CEnvelopeReader& reader) {
    Ipv4Address address;
    // Marks the prefix length as not seen, because 0 is a valid length.
    address.prefixLength = -1;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Name().name == "Address") {
            address.address = ReadIpv4(reader);
        } else if (reader.Name().name == "PrefixLength") {
            address.prefixLength = ReadInt(reader, 0, 32);
        } else {
            reader.Skip();
        }
    }
    if (reader.Failed() || address.address.empty() || address.prefixLength < 0) {
        // A missing child fails the whole message, the same as a malformed one.
        reader.Fail();
        return std::nullopt;
    }
    return address;
}

void WritePrefixedAddress(CEnvelopeWriter& writer, const char* name, const Ipv4Address& address) {
    writer.Start(NS_SCHEMA, name);
    writer.TextElement(NS_SCHEMA, "Address", address.address);
    writer.TextElement(NS_SCHEMA, "PrefixLength", std::to_string(address.prefixLength));
    writer.End();
}

// Writes the elements side by side with no parent around them; the caller has to have that one
// open.
void WriteProtocolList(CEnvelopeWriter& w, const std::vector<NetworkProtocol>& protocols) {
    for (const NetworkProtocol& protocol : protocols) {
        w.Start(NS_DEVICE_WSDL, "NetworkProtocols");
        w.TextElement(NS_SCHEMA, "Name", protocol.name);
        w.TextElement(NS_SCHEMA, "Enabled", BoolText(protocol.enabled));
        for (int port : protocol.ports) {
            w.TextElement(NS_SCHEMA, "Port", std::to_string(port));
        }
        w.End();
    }
}

std::vector<NetworkProtocol> ReadProtocolList(CEnvelopeReader& r, const char* element) {
    std::vector<NetworkProtocol> protocols;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != element) {
            r.Skip();
            continue;
        }
        // The item after the last one allowed fails the message, whereas surplus ports of one
        // protocol fall through to Skip() below and are dropped.
        if (protocols.size() == MAX_LIST_ITEMS) {
            r.Fail();
            break;
        }
        NetworkProtocol protocol;
        int protocolDepth = r.Depth();
        while (r.NextChild(protocolDepth)) {
            const std::string& name = r.Name().name;
            if (name == "Name") {
                protocol.name = r.Text();
            } else if (name == "Enabled") {
                protocol.enabled = ReadBool(r);
            } else if (name == "Port" && protocol.ports.size() < MAX_LIST_ITEMS) {
                protocol.ports.push_back(ReadInt(r, 1, 65535));
            } else {
                r.Skip();
            }
        }
        protocols.push_back(std::move(protocol));
    }
    return protocols;
}

}  // namespace lt::onvif
