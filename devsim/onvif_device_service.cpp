/*
 * Turns the body of one SOAP request into an operation, checks the login and answers it from the
 * device's state. AnswerOnvifRequest is the path through it: parse, refuse what is unknown, refuse
 * what needs a login that was not proven, then visit the operation with one handler per type. Read
 * operations build their answer from the configuration, while the setters write to it. A new
 * address or HTTP port is only kept as pending in device.onvif, so the device stays reachable
 * where it is until it reboots. Refusals leave through Fault, which also picks the HTTP status.
 */
#include "devsim/onvif_device_service.h"

#include <openssl/rand.h>

#include <QDateTime>

#include <chrono>
#include <cstdlib>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/network_blocks.h"
#include "devsim/onvif_http_server.h"
#include "devsim/onvif_identity.h"
#include "onvif/device_requests.h"
#include "onvif/device_responses.h"
#include "onvif/namespaces.h"
#include "onvif/schema_values.h"
#include "onvif/username_token.h"

namespace lt::devsim {

using namespace lt::onvif;

namespace {

// A UsernameToken made longer ago or later than this by the device's
// clock is refused, as real devices do: the reason a client corrects its
// Created time by the device's clock offset.
constexpr int64_t TOKEN_WINDOW_SECONDS = 5 * 60;
// An answer goes out before a reboot starts.
constexpr uint32_t REBOOT_AFTER_MS = 200;

// Merges the lambdas handed to std::visit into one callable: it inherits from each and brings
// their call operators into one overload set, so the type held by the variant picks the handler.
// None of the lambdas below takes just anything, so an operation type without a matching handler
// fails to compile instead of being dropped.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the base types from the lambdas, whose types cannot be written out. C++17 does not do
// this for an aggregate by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Only the distance to the host's clock is stored, so the device's clock keeps running.
// GetSystemDateAndTime reports this same time and the token check measures against it, which lets
// a client work out the offset it has to apply.
QDateTime DeviceClock(const Device& device) {
    return QDateTime::currentDateTimeUtc().addSecs(device.config.onvif.clockOffsetSeconds);
}

OnvifAnswer Fault(const SoapFault& fault) {
    // A fault the client caused goes out as 400, one with another code as 500. The "Receiver"
    // fault of StartUpgrade is such a 500.
    bool sender = fault.code.name == "Sender";
    return {sender ? 400u : 500u, WriteFault(fault)};
}

bool TokenProvesLogin(const Device& device, const SoapHeader& header) {
    if (!header.security) {
        return false;
    }
    const UsernameToken& token = *header.security;
    std::optional<QDateTime> created = ParseDateTimeText(token.created);
    // The window counts both ways and includes its ends: a token 300 seconds off still passes, one
    // 301 seconds off does not. With a clock offset of 3600, a token stamped with the host's time
    // is an hour old and refused, even with the right password. A Created text that does not parse
    // is refused as well.
    if (!created || std::llabs(created->secsTo(DeviceClock(device))) > TOKEN_WINDOW_SECONDS) {
        return false;
    }
    return VerifyUsernameToken(token, device.config.user, device.config.password);
}

bool LoggedIn(const Device& device, const SoapHeader& header, HttpLogin httpLogin) {
    // This fault comes before the choice of login method, so it refuses correct logins in either
    // mode.
    if (device.config.faults.rejectCredentials) {
        return false;
    }
    // In Digest mode the HTTP server has already settled the login, and a UsernameToken in the
    // SOAP header counts for nothing.
    if (device.config.onvif.auth == OnvifAuth::HttpDigest) {
        return httpLogin == HttpLogin::Passed;
    }
    return TokenProvesLogin(device, header);
}

// Both the HTTP server, through IsPreAuthOperation, and AnswerOnvifRequest ask this one list. If
// they differed, an operation could skip the Digest challenge and then be refused as not
// authorized.
bool IsPreAuth(const DeviceOperation& operation) {
    return std::holds_alternative<GetSystemDateAndTime>(operation) ||
           std::holds_alternative<GetCapabilities>(operation) ||
           std::holds_alternative<GetServices>(operation);
}

// One endpoint serves both the device and the media service.
ServiceAddresses Services(const Device& device) {
    // Uses the address in force and the bound port, not the pending ones, so the addresses handed
    // out work until the reboot.
    std::string url = DeviceServiceUrl(device.config.ip, device.onvif.boundHttpPort);
    return {url, url};
}

// The one video profile an emulated camera has.
MediaProfile MainProfile() {
    return {"Profile_1", "MainStream", 1920, 1080};
}

void RebootSoon(Emulator::Impl& impl, Device& device) {
    impl.Reboot(device, REBOOT_AFTER_MS);
}

// Keeps an address change for the next reboot, or reboots at once when a
// fault says so.
bool TakeAddressChange(Emulator::Impl& impl, Device& device) {
    // The result goes into the SetNetworkInterfaces answer: true while the change still waits for
    // a reboot, false when one has just been started. SetProtocols ignores it, since its answer
    // has no place for it.
    const Faults& faults = device.config.faults;
    if (faults.onvifRebootOnNetworkChange || faults.onvifRefuseNetworkChange) {
        RebootSoon(impl, device);
        return false;
    }
    return true;
}

// Every check comes before the first write, so a refused request leaves an earlier pending address
// as it was.
OnvifAnswer SetInterfaces(Emulator::Impl& impl, Device& device, const SetNetworkInterfaces& r) {
    if (r.token != "eth0") {
        return Fault(InvalidArgumentFault("No such interface token"));
    }
    if (r.dhcp || r.manual.empty()) {
        return Fault(InvalidArgumentFault("Only a manual IPv4 address is supported"));
    }
    const Ipv4Address& address = r.manual.front();
    // A /30 is the smallest network that still has two host addresses beside its network and
    // broadcast addresses, hence the upper end of 30.
    if (address.prefixLength < 1 || address.prefixLength > 30) {
        return Fault(InvalidArgumentFault("Invalid prefix length"));
    }
    // Address and mask are set as a pair and config.ip stays untouched, so the answer still leaves
    // from the address the client called.
    device.onvif.pendingIp = address.address;
    device.onvif.pendingMask = MaskText(address.prefixLength);
    impl.Log(device, "ONVIF SetNetworkInterfaces " + address.address + "/" +
                         std::to_string(address.prefixLength));
    return {200, WriteSetNetworkInterfacesResponse(TakeAddressChange(impl, device))};
}

OnvifAnswer SetProtocols(Emulator::Impl& impl, Device& device, const SetNetworkProtocols& r) {
    // The first HTTP entry with a port decides and ends the loop, and only its first port counts.
    // Other protocols, such as RTSP, are answered as done but change nothing.
    for (const NetworkProtocol& protocol : r.protocols) {
        if (protocol.name == "HTTP" && !protocol.ports.empty()) {
            // An empty pendingIp means that no address is waiting. A change of the port alone then
            // takes over the current address and mask, so that the pending values are complete; an
            // address left by an earlier SetNetworkInterfaces is kept.
            if (device.onvif.pendingIp.empty()) {
                device.onvif.pendingIp = device.config.ip;
                device.onvif.pendingMask = device.config.mask;
            }
            device.onvif.pendingHttpPort = static_cast<uint16_t>(protocol.ports.front());
            impl.Log(device, "ONVIF SetNetworkProtocols HTTP " + std::to_string(protocol.ports.front()));
            TakeAddressChange(impl, device);
            return {200, WriteDoneResponse(r)};
        }
    }
    impl.Log(device, "ONVIF SetNetworkProtocols");
    return {200, WriteDoneResponse(r)};
}

OnvifAnswer SetClock(Emulator::Impl& impl, Device& device, const SetSystemDateAndTime& r) {
    // With NTP the offset stays as it is. A manual time becomes an offset: 12:10:00 sent while the
    // host has 12:00:00 stores 600. Later tokens are measured against the new clock, so a client
    // that stamps by the old one is refused once the two are more than five minutes apart.
    if (!r.value.ntp) {
        if (!r.value.utc.isValid()) {
            return Fault(InvalidArgumentFault("Manual time without UTCDateTime"));
        }
        device.config.onvif.clockOffsetSeconds =
            QDateTime::currentDateTimeUtc().secsTo(r.value.utc);
    }
    impl.Log(device, std::string("ONVIF SetSystemDateAndTime ") + (r.value.ntp ? "NTP" : "Manual") +
                         " offset " + std::to_string(device.config.onvif.clockOffsetSeconds));
    return {200, WriteDoneResponse(r)};
}

OnvifAnswer StartUpgrade(Emulator::Impl& impl, Device& device) {
    // The upload URI is a path no one can guess, handed out to a client
    // that logged in; the image itself needs no further login. It is
    // served on a port of its own, beside the device service.
    unsigned char random[16];
    RAND_bytes(random, sizeof random);
    std::string path = "/onvif/firmware/";
    // Each byte becomes two hex digits, the high half first, so 0xa7 adds "a7" and the 16 bytes
    // add 32 characters to the path.
    for (unsigned char byte : random) {
        static const char HEX[] = "0123456789abcdef";
        path += HEX[byte >> 4];
        path += HEX[byte & 15];
    }
    std::string error;
    // Port 0 stands both for a device without a running server and for an upload server that could
    // not open. In the first case the error text in the log is empty.
    uint16_t port = device.onvif.server != nullptr ? device.onvif.server->OpenUpload(path, &error) : 0;
    if (port == 0) {
        impl.Log(device, "ONVIF StartFirmwareUpgrade: " + error);
        return Fault({{lt::onvif::NS_SOAP_ENVELOPE, "Receiver"},
                      {{lt::onvif::NS_ERROR, "Action"}},
                      "The upload cannot be received now"});
    }
    impl.Log(device, "ONVIF StartFirmwareUpgrade");
    std::string base = DeviceServiceUrl(device.config.ip, port);
    // Cuts the service path off by its length, leaving scheme, address and port for the upload
    // path to follow. This relies on DeviceServiceUrl ending in exactly this text, so the two must
    // change together.
    base.resize(base.size() - std::string("/onvif/device_service").size());
    // The time the device will be away, rounded up to whole seconds so that the client does not
    // expect it back too early: 2500 ms of install and 4100 ms of reboot are 6600 ms, told as 7
    // seconds.
    uint32_t down = device.config.installMs + device.config.rebootMs;
    return {200, WriteStartFirmwareUpgradeResponse(
                     {base + path, 0, static_cast<int>((down + 999) / 1000)})};
}

OnvifAnswer FactoryDefault(Emulator::Impl& impl, Device& device, const SetSystemFactoryDefault& r) {
    // Must be read before RestoreFactory, as a soft reset puts these values back afterwards.
    NetworkSettings network = device.Settings();
    device.RestoreFactory();
    // Soft keeps the network settings, so the device stays where it is.
    if (!r.hard) {
        device.TakeSettings(network);
    }
    // Drops an address change that was still waiting, after a soft reset too, before the reboot is
    // set going.
    device.onvif.pendingIp.clear();
    impl.Log(device, std::string("ONVIF SetSystemFactoryDefault ") + (r.hard ? "Hard" : "Soft"));
    RebootSoon(impl, device);
    return {200, WriteDoneResponse(r)};
}

}  // namespace

// A body that does not parse counts as needing a login, so a Digest device challenges it first and
// only a logged-in client learns that it was malformed.
bool IsPreAuthOperation(std::string_view body) {
    std::optional<DeviceRequest> request = ParseDeviceRequest(body);
    return request && IsPreAuth(request->operation);
}

OnvifAnswer AnswerOnvifRequest(Emulator::Impl& impl, Device& device, std::string_view body,
                               HttpLogin httpLogin) {
    std::optional<DeviceRequest> request = ParseDeviceRequest(body);
    if (!request) {
        impl.Log(device, "ONVIF malformed request");
        return Fault(InvalidArgumentFault("Malformed request"));
    }
    const DeviceOperation& operation = request->operation;
    // Checked before the login, so in token mode a client hears that an operation is unsupported
    // without credentials. The visit below still needs a handler for this type, because std::visit
    // must cover every alternative.
    if (const auto* unknown = std::get_if<UnknownOperation>(&operation)) {
        impl.Log(device, "ONVIF unsupported {" + unknown->name.ns + "}" + unknown->name.name);
        return Fault(ActionNotSupportedFault());
    }
    if (!IsPreAuth(operation) && !LoggedIn(device, request->header, httpLogin)) {
        impl.Log(device, "ONVIF " + OperationName(operation) + " refused: not authorized");
        return Fault(NotAuthorizedFault());
    }
    const DeviceConfig& config = device.config;
    // Wraps an answer that is already built, so the log line follows the work. Setters that log
    // the value they took do not use it, or they would log twice.
    auto logged = [&](OnvifAnswer answer) {
        impl.Log(device, "ONVIF " + OperationName(operation));
        return answer;
    };
    return std::visit(
        Overloaded{
            [&](const GetSystemDateAndTime&) {
                return logged({200, WriteGetSystemDateAndTimeResponse(
                                        {false, false, "UTC0", DeviceClock(device)})});
            },
            [&](const SetSystemDateAndTime& r) { return SetClock(impl, device, r); },
            [&](const GetDeviceInformation&) {
                return logged({200, WriteGetDeviceInformationResponse(MakeOnvifInformation(device))});
            },
            [&](const GetNetworkInterfaces&) {
                return logged(
                    {200, WriteGetNetworkInterfacesResponse({MakeNetworkInterface(device)})});
            },
            [&](const SetNetworkInterfaces& r) { return SetInterfaces(impl, device, r); },
            [&](const GetNetworkDefaultGateway&) {
                return logged({200, WriteGetNetworkDefaultGatewayResponse({config.gateway})});
            },
            [&](const SetNetworkDefaultGateway& r) {
                if (r.ipv4.empty()) {
                    return Fault(InvalidArgumentFault("No gateway"));
                }
                // Unlike the address, the gateway goes straight into the configuration, and the
                // next GetNetworkDefaultGateway returns it. Only the first one listed is kept.
                device.config.gateway = r.ipv4.front();
                impl.Log(device, "ONVIF SetNetworkDefaultGateway " + r.ipv4.front());
                // The type is spelled out because a lambda cannot deduce its return type from a
                // bare braced list, and it has to match what Fault returns above.
                return OnvifAnswer{200, WriteDoneResponse(r)};
            },
            [&](const GetDns&) {
                return logged({200, WriteGetDnsResponse({false, {}, {config.dns}})});
            },
            [&](const SetDns& r) {
                // A request for DHCP, or one without servers, leaves the DNS server alone and is
                // still answered as done. The log shows the server then in force.
                if (!r.value.fromDhcp && !r.value.servers.empty()) {
                    device.config.dns = r.value.servers.front();
                }
                impl.Log(device, "ONVIF SetDNS " + device.config.dns);
                return OnvifAnswer{200, WriteDoneResponse(r)};
            },
            [&](const GetNetworkProtocols&) {
                return logged({200, WriteGetNetworkProtocolsResponse(
                                        {{"HTTP", true, {device.onvif.boundHttpPort}},
                                         {"RTSP", true, {554}}})});
            },
            [&](const SetNetworkProtocols& r) { return SetProtocols(impl, device, r); },
            [&](const GetHostname&) {
                return logged({200, WriteGetHostnameResponse(config.onvif.name)});
            },
            [&](const GetProfiles&) {
                return logged({200, WriteGetProfilesResponse({MainProfile()})});
            },
            [&](const GetProfile& r) {
                if (r.token != MainProfile().token) {
                    return Fault(InvalidArgumentFault("No such profile"));
                }
                return logged({200, WriteGetProfileResponse(MainProfile())});
            },
            [&](const GetCapabilities&) {
                return logged({200, WriteGetCapabilitiesResponse(Services(device))});
            },
            [&](const GetServices&) {
                return logged({200, WriteGetServicesResponse(Services(device))});
            },
            [&](const SystemReboot&) {
                RebootSoon(impl, device);
                return logged({200, WriteSystemRebootResponse("Rebooting")});
            },
            [&](const SetSystemFactoryDefault& r) { return FactoryDefault(impl, device, r); },
            [&](const SetNtp& r) {
                // The servers are only logged; neither they nor the DHCP choice is stored, and the
                // clock does not move.
                impl.Log(device, "ONVIF SetNTP " + (r.fromDhcp ? std::string("DHCP")
                                                                : r.servers.empty() ? std::string()
                                                                                    : r.servers.front()));
                return OnvifAnswer{200, WriteDoneResponse(r)};
            },
            [&](const GetUsers&) {
                return logged({200, WriteGetUsersResponse({{config.user, "Administrator"}})});
            },
            [&](const SetUser& r) {
                // The device has a single user whose name is fixed here, so this can change only
                // the password, to one of 1 to 64 bytes.
                if (r.username != config.user) {
                    return Fault(InvalidArgumentFault("No such user"));
                }
                if (r.password.empty() || r.password.size() > 64) {
                    return Fault(InvalidArgumentFault("Password not accepted"));
                }
                // The new password goes in no log line.
                if (device.config.faults.onvifIgnoreSetUser) {
                    // The client is told the change succeeded while the old password stays in
                    // force, so its next login with the new one fails.
                    impl.Log(device, "ONVIF SetUser " + r.username + " accepted, not applied");
                } else {
                    // Both login methods read this field on each request, so the new password is
                    // needed from the next one on.
                    device.config.password = r.password;
                    impl.Log(device, "ONVIF SetUser " + r.username);
                }
                return OnvifAnswer{200, WriteDoneResponse(r)};
            },
            [&](const StartFirmwareUpgrade&) {
                if (device.config.faults.onvifMtomUpgradeOnly) {
                    return Fault(ActionNotSupportedFault());
                }
                return StartUpgrade(impl, device);
            },
            [&](const UnknownOperation&) { return Fault(ActionNotSupportedFault()); },
        },
        operation);
}

}  // namespace lt::devsim
