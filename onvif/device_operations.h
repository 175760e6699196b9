#pragma once

// The operations of the ONVIF device service that we use, as plain values:
// one struct per request and per response. device_requests.h writes and
// reads the requests, device_responses.h the responses.

#include <QDateTime>

#include <string>
#include <variant>
#include <vector>

#include "onvif/qualified_name.h"
#include "onvif/soap_header.h"

namespace lt::onvif {

struct Ipv4Address {
    std::string address;  // dotted quad
    int prefixLength = 24;

    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct SystemDateAndTime {
    bool ntp = false;  // DateTimeType NTP, else Manual
    bool daylightSavings = false;
    std::string timeZone;  // POSIX TZ text, e.g. "UTC0"
    QDateTime utc;         // the device's clock

    friend bool operator==(const SystemDateAndTime&, const SystemDateAndTime&) = default;
};

struct DeviceInformation {
    std::string manufacturer;
    std::string model;
    std::string firmwareVersion;
    std::string serialNumber;
    std::string hardwareId;

    friend bool operator==(const DeviceInformation&, const DeviceInformation&) = default;
};

struct NetworkInterface {
    std::string token;  // names the interface in SetNetworkInterfaces
    bool enabled = true;
    std::string name;
    std::string hwAddress;  // the MAC, "00:11:22:33:44:55"
    int mtu = 1500;
    bool ipv4Enabled = true;
    bool dhcp = false;
    std::vector<Ipv4Address> manual;
    std::vector<Ipv4Address> fromDhcp;

    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct NetworkProtocol {
    std::string name;  // HTTP, HTTPS, RTSP
    bool enabled = true;
    std::vector<int> ports;

    friend bool operator==(const NetworkProtocol&, const NetworkProtocol&) = default;
};

struct DnsInformation {
    bool fromDhcp = false;
    std::vector<std::string> searchDomains;
    std::vector<std::string> servers;  // IPv4 only

    friend bool operator==(const DnsInformation&, const DnsInformation&) = default;
};

// The requests. Those without fields are tags.
struct GetSystemDateAndTime {};
struct SetSystemDateAndTime {
    SystemDateAndTime value;  // utc is left out of the request when invalid
};
struct GetDeviceInformation {};
struct GetNetworkInterfaces {};
struct SetNetworkInterfaces {
    std::string token;
    bool ipv4Enabled = true;
    bool dhcp = false;
    std::vector<Ipv4Address> manual;
};
struct GetNetworkDefaultGateway {};
struct SetNetworkDefaultGateway {
    std::vector<std::string> ipv4;
};
struct GetDns {};
struct SetDns {
    DnsInformation value;
};
struct GetNetworkProtocols {};
struct SetNetworkProtocols {
    std::vector<NetworkProtocol> protocols;
};
struct GetHostname {};
struct GetCapabilities {};
struct GetServices {};
struct SystemReboot {};
struct SetSystemFactoryDefault {
    bool hard = false;  // Soft keeps the network settings
};
// The media service's list of profiles (trt:GetProfiles); clients read it
// at their start even when they only want the device service.
struct GetProfiles {};
struct GetProfile {
    std::string token;
};
struct SetNtp {
    bool fromDhcp = false;
    std::vector<std::string> servers;  // IPv4 addresses
};
struct GetUsers {};
struct OnvifUser {
    std::string name;
    std::string level = "Administrator";  // Administrator, Operator, User

    friend bool operator==(const OnvifUser&, const OnvifUser&) = default;
};
// Changes the password (and level) of an existing user. The new password
// travels in the request, as the standard has it.
struct SetUser {
    std::string username;
    std::string password;
    std::string level = "Administrator";
};
struct StartFirmwareUpgrade {};
// Where and when the image goes, as StartFirmwareUpgrade answers.
struct FirmwareUpload {
    std::string uploadUri;
    int uploadDelaySeconds = 0;
    int expectedDownTimeSeconds = 0;

    friend bool operator==(const FirmwareUpload&, const FirmwareUpload&) = default;
};
// A body element that is no operation of the list above.
struct UnknownOperation {
    QualifiedName name;
};

using DeviceOperation =
    std::variant<GetSystemDateAndTime, SetSystemDateAndTime, GetDeviceInformation,
                 GetNetworkInterfaces, SetNetworkInterfaces, GetNetworkDefaultGateway,
                 SetNetworkDefaultGateway, GetDns, SetDns, GetNetworkProtocols,
                 SetNetworkProtocols, GetHostname, GetCapabilities, GetServices,
                 SystemReboot, SetSystemFactoryDefault, GetProfiles, GetProfile, SetNtp,
                 GetUsers, SetUser, StartFirmwareUpgrade, UnknownOperation>;

struct DeviceRequest {
    SoapHeader header;  // the UsernameToken, when the client sent one
    DeviceOperation operation;
};

// What GetCapabilities and GetServices tell: the service addresses.
struct ServiceAddresses {
    std::string device;  // the device service URL
    std::string media;   // empty: none
};

// One media profile as GetProfiles lists it: enough for a client to name it.
struct MediaProfile {
    std::string token;
    std::string name;
    int width = 1920;
    int height = 1080;

    friend bool operator==(const MediaProfile&, const MediaProfile&) = default;
};

}  // namespace lt::onvif
