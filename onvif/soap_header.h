#pragma once

// What the SOAP header of a WS-Discovery or device-service message carries.

#include <optional>
#include <string>

namespace lt::onvif {

// A WS-Security UsernameToken with a PasswordDigest (see username_token.h).
struct UsernameToken {
    std::string username;
    std::string passwordDigest;  // Base64(SHA-1(nonce + created + password))
    std::string nonce;           // Base64 of the raw nonce bytes
    std::string created;         // xs:dateTime in UTC, e.g. 2027-01-03T10:00:00Z
};

struct SoapHeader {
    std::string action;     // wsa:Action
    std::string messageId;  // wsa:MessageID, a urn:uuid
    std::string relatesTo;  // wsa:RelatesTo, the MessageID answered
    std::string to;         // wsa:To
    std::string replyTo;    // wsa:ReplyTo/wsa:Address
    std::optional<UsernameToken> security;
};

}  // namespace lt::onvif
