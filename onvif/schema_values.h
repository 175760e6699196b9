#pragma once

// Reading and writing the tt: schema values that several operations share:
// booleans, bounded integers, tt:DateTime, IPv4 addresses.

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

#include "onvif/device_operations.h"

namespace lt::onvif {

class CEnvelopeReader;
class CEnvelopeWriter;

// xs:boolean; a message with another text fails.
bool ReadBool(CEnvelopeReader& reader);
// A decimal integer within [low, high]; anything else fails the message.
int ReadInt(CEnvelopeReader& reader, int low, int high);
// A dotted quad; anything else fails the message.
std::string ReadIpv4(CEnvelopeReader& reader);
bool IsIpv4(std::string_view text);
const char* BoolText(bool value);

// tt:DateTime (Time and Date children) in UTC.
std::optional<QDateTime> ReadDateTime(CEnvelopeReader& reader);
void WriteDateTime(CEnvelopeWriter& writer, const char* ns, const char* name, const QDateTime& time);

// An element of Address and PrefixLength children (tt:PrefixedIPv4Address).
std::optional<Ipv4Address> ReadPrefixedAddress(CEnvelopeReader& reader);
void WritePrefixedAddress(CEnvelopeWriter& writer, const char* name, const Ipv4Address& address);

// tt:NetworkProtocol elements named `element` among the current element's
// children; and written as tds:NetworkProtocols.
std::vector<NetworkProtocol> ReadProtocolList(CEnvelopeReader& reader, const char* element);
void WriteProtocolList(CEnvelopeWriter& writer, const std::vector<NetworkProtocol>& protocols);

}  // namespace lt::onvif
