#pragma once

// The XML namespaces and action URIs of WS-Discovery, SOAP 1.2 and the ONVIF
// device service, spelled as the standards spell them.

namespace lt::onvif {

inline constexpr char NS_SOAP_ENVELOPE[] = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr char NS_ADDRESSING[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr char NS_DISCOVERY[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr char NS_NETWORK_WSDL[] = "http://www.onvif.org/ver10/network/wsdl";
inline constexpr char NS_DEVICE_WSDL[] = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr char NS_MEDIA_WSDL[] = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr char NS_SCHEMA[] = "http://www.onvif.org/ver10/schema";
inline constexpr char NS_ERROR[] = "http://www.onvif.org/ver10/error";
// Devices Profile for Web Services: what computers and printers announce.
inline constexpr char NS_DEVICES_PROFILE[] = "http://schemas.xmlsoap.org/ws/2006/02/devprof";
inline constexpr char NS_SECURITY[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr char NS_SECURITY_UTILITY[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

inline constexpr char PASSWORD_DIGEST_TYPE[] =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr char BASE64_ENCODING_TYPE[] =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Where multicast discovery messages are addressed, and the reply address of
// a Probe that wants its answer sent back to the sender.
inline constexpr char DISCOVERY_TO[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
inline constexpr char ADDRESSING_ANONYMOUS[] =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

inline constexpr char ACTION_PROBE[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
inline constexpr char ACTION_PROBE_MATCHES[] =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
inline constexpr char ACTION_HELLO[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello";
inline constexpr char ACTION_BYE[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye";

// WS-Discovery's multicast group and port.
inline constexpr char DISCOVERY_GROUP[] = "239.255.255.250";
inline constexpr unsigned short DISCOVERY_PORT = 3702;

inline constexpr char SOAP_CONTENT_TYPE[] = "application/soap+xml";

}  // namespace lt::onvif
