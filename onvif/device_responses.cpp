#include "onvif/device_responses.h"

#include <functional>

#include "onvif/device_requests.h"
#include "onvif/envelope_reader.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"
#include "onvif/schema_values.h"

namespace lt::onvif {

namespace {

// Writes "<tds:name>" (or the element of another service) with what
// `content` adds inside it.
std::string WriteResponse(const char* name, const std::function<void(CEnvelopeWriter&)>& content,
                          const char* ns = NS_DEVICE_WSDL) {
    CEnvelopeWriter w;
    w.Start(ns, name);
    content(w);
    w.End();
    return w.Finish();
}

// Opens a reply and reads its response element with `read`, or its fault.
template <class T>
std::optional<Reply<T>> ParseReply(std::string_view bytes, const std::string& name,
                                   const std::function<T(CEnvelopeReader&)>& read,
                                   const char* ns = NS_DEVICE_WSDL) {
    CEnvelopeReader r(bytes, MAX_ENVELOPE_BYTES);
    if (!r.OpenBody()) {
        return std::nullopt;
    }
    std::optional<Reply<T>> reply;
    if (r.Is(NS_SOAP_ENVELOPE, "Fault")) {
        if (std::optional<SoapFault> fault = ReadFault(r)) {
            reply = std::move(*fault);
        }
    } else if (r.Name().ns == ns && r.Name().name == name) {
        reply = read(r);
    } else {
        return std::nullopt;
    }
    if (!r.Finish()) {
        return std::nullopt;
    }
    return reply;
}

SystemDateAndTime ReadDateAndTime(CEnvelopeReader& r) {
    SystemDateAndTime value;
    bool haveTime = false;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "SystemDateAndTime") {
            r.Skip();
            continue;
        }
        int valueDepth = r.Depth();
        while (r.NextChild(valueDepth)) {
            const std::string& name = r.Name().name;
            if (name == "DateTimeType") {
                value.ntp = r.Text() == "NTP";
            } else if (name == "DaylightSavings") {
                value.daylightSavings = ReadBool(r);
            } else if (name == "TimeZone") {
                int zoneDepth = r.Depth();
                while (r.NextChild(zoneDepth)) {
                    if (r.Name().name == "TZ") {
                        value.timeZone = r.Text();
                    } else {
                        r.Skip();
                    }
                }
            } else if (name == "UTCDateTime") {
                std::optional<QDateTime> time = ReadDateTime(r);
                haveTime = time.has_value();
                if (time) {
                    value.utc = *time;
                }
            } else {
                r.Skip();
            }
        }
    }
    // Without the device's clock the reply is no use for the Created time.
    if (!haveTime) {
        r.Fail();
    }
    return value;
}

DeviceInformation ReadInformation(CEnvelopeReader& r) {
    DeviceInformation value;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        const std::string& name = r.Name().name;
        if (name == "Manufacturer") {
            value.manufacturer = r.Text();
        } else if (name == "Model") {
            value.model = r.Text();
        } else if (name == "FirmwareVersion") {
            value.firmwareVersion = r.Text();
        } else if (name == "SerialNumber") {
            value.serialNumber = r.Text();
        } else if (name == "HardwareId") {
            value.hardwareId = r.Text();
        } else {
            r.Skip();
        }
    }
    return value;
}

void ReadIpv4Config(CEnvelopeReader& r, NetworkInterface& value) {
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        const std::string& name = r.Name().name;
        if (name == "Enabled") {
            value.ipv4Enabled = ReadBool(r);
        } else if (name == "Config") {
            int configDepth = r.Depth();
            while (r.NextChild(configDepth)) {
                const std::string& field = r.Name().name;
                if (field == "Manual" || field == "FromDHCP") {
                    auto& list = field == "Manual" ? value.manual : value.fromDhcp;
                    std::optional<Ipv4Address> address = ReadPrefixedAddress(r);
                    if (address && list.size() < MAX_LIST_ITEMS) {
                        list.push_back(*address);
                    } else {
                        r.Fail();
                    }
                } else if (field == "DHCP") {
                    value.dhcp = ReadBool(r);
                } else {
                    r.Skip();
                }
            }
        } else {
            r.Skip();
        }
    }
}

std::vector<NetworkInterface> ReadInterfaces(CEnvelopeReader& r) {
    std::vector<NetworkInterface> interfaces;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "NetworkInterfaces") {
            r.Skip();
            continue;
        }
        if (interfaces.size() == MAX_INTERFACES) {
            r.Fail();
            break;
        }
        NetworkInterface value;
        value.token = r.Attribute(nullptr, "token");
        int interfaceDepth = r.Depth();
        while (r.NextChild(interfaceDepth)) {
            const std::string& name = r.Name().name;
            if (name == "Enabled") {
                value.enabled = ReadBool(r);
            } else if (name == "Info") {
                int infoDepth = r.Depth();
                while (r.NextChild(infoDepth)) {
                    const std::string& field = r.Name().name;
                    if (field == "Name") {
                        value.name = r.Text();
                    } else if (field == "HwAddress") {
                        value.hwAddress = r.Text();
                    } else if (field == "MTU") {
                        value.mtu = ReadInt(r, 0, 65535);
                    } else {
                        r.Skip();
                    }
                }
            } else if (name == "IPv4") {
                ReadIpv4Config(r, value);
            } else {
                r.Skip();
            }
        }
        interfaces.push_back(std::move(value));
    }
    return interfaces;
}

// The text of the first child named `name`, other children skipped.
std::string ReadChildText(CEnvelopeReader& r, const char* name) {
    std::string text;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name == name && text.empty()) {
            text = r.Text();
        } else {
            r.Skip();
        }
    }
    return text;
}

std::vector<std::string> ReadGateways(CEnvelopeReader& r) {
    std::vector<std::string> gateways;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "NetworkGateway") {
            r.Skip();
            continue;
        }
        int gatewayDepth = r.Depth();
        while (r.NextChild(gatewayDepth)) {
            if (r.Name().name == "IPv4Address" && gateways.size() < MAX_LIST_ITEMS) {
                gateways.push_back(ReadIpv4(r));
            } else {
                r.Skip();
            }
        }
    }
    return gateways;
}

DnsInformation ReadDns(CEnvelopeReader& r) {
    DnsInformation value;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "DNSInformation") {
            r.Skip();
            continue;
        }
        int infoDepth = r.Depth();
        while (r.NextChild(infoDepth)) {
            const std::string& name = r.Name().name;
            if (name == "FromDHCP") {
                value.fromDhcp = ReadBool(r);
            } else if (name == "SearchDomain" && value.searchDomains.size() < MAX_LIST_ITEMS) {
                value.searchDomains.push_back(r.Text());
            } else if (name == "DNSManual" || name == "DNSFromDHCP") {
                bool manual = name == "DNSManual";
                int manualDepth = r.Depth();
                while (r.NextChild(manualDepth)) {
                    if (r.Name().name == "IPv4Address" && manual &&
                        value.servers.size() < MAX_LIST_ITEMS) {
                        value.servers.push_back(ReadIpv4(r));
                    } else {
                        r.Skip();
                    }
                }
            } else {
                r.Skip();
            }
        }
    }
    return value;
}

ServiceAddresses ReadCapabilities(CEnvelopeReader& r) {
    ServiceAddresses services;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "Capabilities") {
            r.Skip();
            continue;
        }
        int capabilitiesDepth = r.Depth();
        while (r.NextChild(capabilitiesDepth)) {
            if (r.Name().name == "Device") {
                services.device = ReadChildText(r, "XAddr");
            } else if (r.Name().name == "Media") {
                services.media = ReadChildText(r, "XAddr");
            } else {
                r.Skip();
            }
        }
    }
    return services;
}

std::vector<MediaProfile> ReadProfiles(CEnvelopeReader& r) {
    std::vector<MediaProfile> profiles;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name != "Profiles" || profiles.size() == MAX_LIST_ITEMS) {
            r.Skip();
            continue;
        }
        MediaProfile profile;
        profile.token = r.Attribute(nullptr, "token");
        profile.width = profile.height = 0;
        int profileDepth = r.Depth();
        while (r.NextChild(profileDepth)) {
            if (r.Name().name == "Name") {
                profile.name = r.Text();
            } else if (r.Name().name == "VideoEncoderConfiguration") {
                int encoderDepth = r.Depth();
                while (r.NextChild(encoderDepth)) {
                    if (r.Name().name == "Resolution") {
                        int sizeDepth = r.Depth();
                        while (r.NextChild(sizeDepth)) {
                            if (r.Name().name == "Width") {
                                profile.width = ReadInt(r, 0, 100000);
                            } else if (r.Name().name == "Height") {
                                profile.height = ReadInt(r, 0, 100000);
                            } else {
                                r.Skip();
                            }
                        }
                    } else {
                        r.Skip();
                    }
                }
            } else {
                r.Skip();
            }
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

// xs:duration of whole seconds, "PT1M30S"; only the time part, as devices
// write it for these delays. -1 for anything else.
int DurationSeconds(const std::string& text) {
    if (text.rfind("PT", 0) != 0 || text.size() < 3 || text.size() > 24) {
        return -1;
    }
    long total = 0;
    long value = -1;
    for (size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000) {
                return -1;
            }
        } else if ((c == 'H' || c == 'M' || c == 'S') && value >= 0) {
            total += value * (c == 'H' ? 3600 : c == 'M' ? 60 : 1);
            value = -1;
        } else {
            return -1;
        }
    }
    return value < 0 && total <= 1000000 ? static_cast<int>(total) : -1;
}

void WriteService(CEnvelopeWriter& w, const char* ns, const std::string& address) {
    w.Start(NS_DEVICE_WSDL, "Service");
    w.TextElement(NS_DEVICE_WSDL, "Namespace", ns);
    w.TextElement(NS_DEVICE_WSDL, "XAddr", address);
    w.Start(NS_DEVICE_WSDL, "Version");
    w.TextElement(NS_SCHEMA, "Major", "2");
    w.TextElement(NS_SCHEMA, "Minor", "0");
    w.End();
    w.End();
}

}  // namespace

std::string WriteGetSystemDateAndTimeResponse(const SystemDateAndTime& value) {
    return WriteResponse("GetSystemDateAndTimeResponse", [&](CEnvelopeWriter& w) {
        w.Start(NS_DEVICE_WSDL, "SystemDateAndTime");
        w.TextElement(NS_SCHEMA, "DateTimeType", value.ntp ? "NTP" : "Manual");
        w.TextElement(NS_SCHEMA, "DaylightSavings", BoolText(value.daylightSavings));
        w.Start(NS_SCHEMA, "TimeZone");
        w.TextElement(NS_SCHEMA, "TZ", value.timeZone.empty() ? "UTC0" : value.timeZone);
        w.End();
        WriteDateTime(w, NS_SCHEMA, "UTCDateTime", value.utc);
        // The zone is UTC0 unless set; local time is shown as UTC then.
        WriteDateTime(w, NS_SCHEMA, "LocalDateTime", value.utc);
        w.End();
    });
}

std::string WriteGetDeviceInformationResponse(const DeviceInformation& value) {
    return WriteResponse("GetDeviceInformationResponse", [&](CEnvelopeWriter& w) {
        w.TextElement(NS_DEVICE_WSDL, "Manufacturer", value.manufacturer);
        w.TextElement(NS_DEVICE_WSDL, "Model", value.model);
        w.TextElement(NS_DEVICE_WSDL, "FirmwareVersion", value.firmwareVersion);
        w.TextElement(NS_DEVICE_WSDL, "SerialNumber", value.serialNumber);
        w.TextElement(NS_DEVICE_WSDL, "HardwareId", value.hardwareId);
    });
}

std::string WriteGetNetworkInterfacesResponse(const std::vector<NetworkInterface>& interfaces) {
    return WriteResponse("GetNetworkInterfacesResponse", [&](CEnvelopeWriter& w) {
        for (const NetworkInterface& value : interfaces) {
            w.Start(NS_DEVICE_WSDL, "NetworkInterfaces");
            w.Attribute("token", value.token);
            w.TextElement(NS_SCHEMA, "Enabled", BoolText(value.enabled));
            w.Start(NS_SCHEMA, "Info");
            w.TextElement(NS_SCHEMA, "Name", value.name);
            w.TextElement(NS_SCHEMA, "HwAddress", value.hwAddress);
            w.TextElement(NS_SCHEMA, "MTU", std::to_string(value.mtu));
            w.End();
            w.Start(NS_SCHEMA, "IPv4");
            w.TextElement(NS_SCHEMA, "Enabled", BoolText(value.ipv4Enabled));
            w.Start(NS_SCHEMA, "Config");
            for (const Ipv4Address& address : value.manual) {
                WritePrefixedAddress(w, "Manual", address);
            }
            for (const Ipv4Address& address : value.fromDhcp) {
                WritePrefixedAddress(w, "FromDHCP", address);
            }
            w.TextElement(NS_SCHEMA, "DHCP", BoolText(value.dhcp));
            w.End();
            w.End();
            w.End();
        }
    });
}

std::string WriteSetNetworkInterfacesResponse(bool rebootNeeded) {
    return WriteResponse("SetNetworkInterfacesResponse", [&](CEnvelopeWriter& w) {
        w.TextElement(NS_DEVICE_WSDL, "RebootNeeded", BoolText(rebootNeeded));
    });
}

std::string WriteGetNetworkDefaultGatewayResponse(const std::vector<std::string>& gateways) {
    return WriteResponse("GetNetworkDefaultGatewayResponse", [&](CEnvelopeWriter& w) {
        w.Start(NS_DEVICE_WSDL, "NetworkGateway");
        for (const std::string& gateway : gateways) {
            w.TextElement(NS_SCHEMA, "IPv4Address", gateway);
        }
        w.End();
    });
}

std::string WriteGetDnsResponse(const DnsInformation& value) {
    return WriteResponse("GetDNSResponse", [&](CEnvelopeWriter& w) {
        w.Start(NS_DEVICE_WSDL, "DNSInformation");
        w.TextElement(NS_SCHEMA, "FromDHCP", BoolText(value.fromDhcp));
        for (const std::string& domain : value.searchDomains) {
            w.TextElement(NS_SCHEMA, "SearchDomain", domain);
        }
        for (const std::string& server : value.servers) {
            w.Start(NS_SCHEMA, "DNSManual");
            w.TextElement(NS_SCHEMA, "Type", "IPv4");
            w.TextElement(NS_SCHEMA, "IPv4Address", server);
            w.End();
        }
        w.End();
    });
}

std::string WriteGetNetworkProtocolsResponse(const std::vector<NetworkProtocol>& protocols) {
    return WriteResponse("GetNetworkProtocolsResponse",
                         [&](CEnvelopeWriter& w) { WriteProtocolList(w, protocols); });
}

std::string WriteGetCapabilitiesResponse(const ServiceAddresses& services) {
    return WriteResponse("GetCapabilitiesResponse", [&](CEnvelopeWriter& w) {
        w.Start(NS_DEVICE_WSDL, "Capabilities");
        w.Start(NS_SCHEMA, "Device");
        w.TextElement(NS_SCHEMA, "XAddr", services.device);
        w.Start(NS_SCHEMA, "Network");
        w.TextElement(NS_SCHEMA, "IPFilter", "false");
        w.TextElement(NS_SCHEMA, "ZeroConfiguration", "false");
        w.TextElement(NS_SCHEMA, "IPVersion6", "false");
        w.TextElement(NS_SCHEMA, "DynDNS", "false");
        w.End();
        w.Start(NS_SCHEMA, "System");
        w.TextElement(NS_SCHEMA, "DiscoveryResolve", "false");
        w.TextElement(NS_SCHEMA, "DiscoveryBye", "true");
        w.TextElement(NS_SCHEMA, "RemoteDiscovery", "false");
        w.TextElement(NS_SCHEMA, "SystemBackup", "false");
        w.TextElement(NS_SCHEMA, "SystemLogging", "false");
        w.TextElement(NS_SCHEMA, "FirmwareUpgrade", "false");
        w.End();
        w.End();
        if (!services.media.empty()) {
            w.Start(NS_SCHEMA, "Media");
            w.TextElement(NS_SCHEMA, "XAddr", services.media);
            w.End();
        }
        w.End();
    });
}

std::string WriteGetServicesResponse(const ServiceAddresses& services) {
    return WriteResponse("GetServicesResponse", [&](CEnvelopeWriter& w) {
        WriteService(w, NS_DEVICE_WSDL, services.device);
    });
}

std::string WriteSystemRebootResponse(const std::string& message) {
    return WriteResponse("SystemRebootResponse", [&](CEnvelopeWriter& w) {
        w.TextElement(NS_DEVICE_WSDL, "Message", message);
    });
}

std::string WriteGetHostnameResponse(const std::string& name) {
    return WriteResponse("GetHostnameResponse", [&](CEnvelopeWriter& w) {
        w.Start(NS_DEVICE_WSDL, "HostnameInformation");
        w.TextElement(NS_SCHEMA, "FromDHCP", "false");
        w.TextElement(NS_SCHEMA, "Name", name);
        w.End();
    });
}

void WriteProfile(CEnvelopeWriter& w, const char* element, const MediaProfile& profile) {
                w.Start(NS_MEDIA_WSDL, element);
                w.Attribute("token", profile.token);
                w.Attribute("fixed", "true");
                w.TextElement(NS_SCHEMA, "Name", profile.name);
                w.Start(NS_SCHEMA, "VideoEncoderConfiguration");
                w.Attribute("token", profile.token + "_encoder");
                w.TextElement(NS_SCHEMA, "Name", profile.name);
                w.TextElement(NS_SCHEMA, "UseCount", "1");
                w.TextElement(NS_SCHEMA, "Encoding", "H264");
                w.Start(NS_SCHEMA, "Resolution");
                w.TextElement(NS_SCHEMA, "Width", std::to_string(profile.width));
                w.TextElement(NS_SCHEMA, "Height", std::to_string(profile.height));
                w.End();
                w.TextElement(NS_SCHEMA, "Quality", "5");
                w.End();
                w.End();
}

std::string WriteGetProfilesResponse(const std::vector<MediaProfile>& profiles) {
    return WriteResponse(
        "GetProfilesResponse",
        [&](CEnvelopeWriter& w) {
            for (const MediaProfile& profile : profiles) {
                WriteProfile(w, "Profiles", profile);
            }
        },
        NS_MEDIA_WSDL);
}

std::string WriteGetProfileResponse(const MediaProfile& profile) {
    return WriteResponse(
        "GetProfileResponse", [&](CEnvelopeWriter& w) { WriteProfile(w, "Profile", profile); },
        NS_MEDIA_WSDL);
}

std::string WriteGetUsersResponse(const std::vector<OnvifUser>& users) {
    return WriteResponse("GetUsersResponse", [&](CEnvelopeWriter& w) {
        for (const OnvifUser& user : users) {
            w.Start(NS_DEVICE_WSDL, "User");
            w.TextElement(NS_SCHEMA, "Username", user.name);
            w.TextElement(NS_SCHEMA, "UserLevel", user.level);
            w.End();
        }
    });
}

std::string WriteStartFirmwareUpgradeResponse(const FirmwareUpload& upload) {
    return WriteResponse("StartFirmwareUpgradeResponse", [&](CEnvelopeWriter& w) {
        w.TextElement(NS_DEVICE_WSDL, "UploadUri", upload.uploadUri);
        w.TextElement(NS_DEVICE_WSDL, "UploadDelay",
                      "PT" + std::to_string(upload.uploadDelaySeconds) + "S");
        w.TextElement(NS_DEVICE_WSDL, "ExpectedDownTime",
                      "PT" + std::to_string(upload.expectedDownTimeSeconds) + "S");
    });
}

std::string WriteDoneResponse(const DeviceOperation& operation) {
    std::string name = OperationName(operation) + "Response";
    return WriteResponse(name.c_str(), [](CEnvelopeWriter&) {});
}

std::optional<Reply<SystemDateAndTime>> ParseGetSystemDateAndTimeResponse(std::string_view bytes) {
    return ParseReply<SystemDateAndTime>(bytes, "GetSystemDateAndTimeResponse", ReadDateAndTime);
}

std::optional<Reply<DeviceInformation>> ParseGetDeviceInformationResponse(std::string_view bytes) {
    return ParseReply<DeviceInformation>(bytes, "GetDeviceInformationResponse", ReadInformation);
}

std::optional<Reply<std::vector<NetworkInterface>>> ParseGetNetworkInterfacesResponse(
    std::string_view bytes) {
    return ParseReply<std::vector<NetworkInterface>>(bytes, "GetNetworkInterfacesResponse",
                                                     ReadInterfaces);
}

std::optional<Reply<bool>> ParseSetNetworkInterfacesResponse(std::string_view bytes) {
    return ParseReply<bool>(bytes, "SetNetworkInterfacesResponse", [](CEnvelopeReader& r) {
        bool rebootNeeded = false;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name == "RebootNeeded") {
                rebootNeeded = ReadBool(r);
            } else {
                r.Skip();
            }
        }
        return rebootNeeded;
    });
}

std::optional<Reply<std::vector<std::string>>> ParseGetNetworkDefaultGatewayResponse(
    std::string_view bytes) {
    return ParseReply<std::vector<std::string>>(bytes, "GetNetworkDefaultGatewayResponse",
                                                ReadGateways);
}

std::optional<Reply<DnsInformation>> ParseGetDnsResponse(std::string_view bytes) {
    return ParseReply<DnsInformation>(bytes, "GetDNSResponse", ReadDns);
}

std::optional<Reply<std::vector<NetworkProtocol>>> ParseGetNetworkProtocolsResponse(
    std::string_view bytes) {
    return ParseReply<std::vector<NetworkProtocol>>(
        bytes, "GetNetworkProtocolsResponse",
        [](CEnvelopeReader& r) { return ReadProtocolList(r, "NetworkProtocols"); });
}

std::optional<Reply<ServiceAddresses>> ParseGetCapabilitiesResponse(std::string_view bytes) {
    return ParseReply<ServiceAddresses>(bytes, "GetCapabilitiesResponse", ReadCapabilities);
}

std::optional<Reply<std::string>> ParseSystemRebootResponse(std::string_view bytes) {
    return ParseReply<std::string>(bytes, "SystemRebootResponse",
                                   [](CEnvelopeReader& r) { return ReadChildText(r, "Message"); });
}

std::optional<Reply<std::string>> ParseGetHostnameResponse(std::string_view bytes) {
    return ParseReply<std::string>(bytes, "GetHostnameResponse", [](CEnvelopeReader& r) {
        std::string name;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name == "HostnameInformation") {
                name = ReadChildText(r, "Name");
            } else {
                r.Skip();
            }
        }
        return name;
    });
}

std::optional<Reply<std::vector<MediaProfile>>> ParseGetProfilesResponse(std::string_view bytes) {
    return ParseReply<std::vector<MediaProfile>>(bytes, "GetProfilesResponse", ReadProfiles,
                                                 NS_MEDIA_WSDL);
}

std::optional<Reply<std::vector<OnvifUser>>> ParseGetUsersResponse(std::string_view bytes) {
    return ParseReply<std::vector<OnvifUser>>(bytes, "GetUsersResponse", [](CEnvelopeReader& r) {
        std::vector<OnvifUser> users;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name != "User" || users.size() == MAX_LIST_ITEMS) {
                r.Skip();
                continue;
            }
            OnvifUser user;
            int userDepth = r.Depth();
            while (r.NextChild(userDepth)) {
                if (r.Name().name == "Username") {
                    user.name = r.Text();
                } else if (r.Name().name == "UserLevel") {
                    user.level = r.Text();
                } else {
                    r.Skip();
                }
            }
            users.push_back(std::move(user));
        }
        return users;
    });
}

std::optional<Reply<FirmwareUpload>> ParseStartFirmwareUpgradeResponse(std::string_view bytes) {
    return ParseReply<FirmwareUpload>(bytes, "StartFirmwareUpgradeResponse", [](CEnvelopeReader& r) {
        FirmwareUpload upload;
        upload.uploadDelaySeconds = upload.expectedDownTimeSeconds = -1;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            const std::string& name = r.Name().name;
            if (name == "UploadUri") {
                upload.uploadUri = r.Text();
            } else if (name == "UploadDelay") {
                upload.uploadDelaySeconds = DurationSeconds(r.Text());
            } else if (name == "ExpectedDownTime") {
                upload.expectedDownTimeSeconds = DurationSeconds(r.Text());
            } else {
                r.Skip();
            }
        }
        if (upload.uploadUri.empty() || upload.uploadDelaySeconds < 0 ||
            upload.expectedDownTimeSeconds < 0) {
            r.Fail();
        }
        return upload;
    });
}

std::optional<Reply<Done>> ParseDoneResponse(std::string_view bytes,
                                             const DeviceOperation& operation) {
    return ParseReply<Done>(bytes, OperationName(operation) + "Response", [](CEnvelopeReader& r) {
        r.Skip();
        return Done{};
    });
}

}  // namespace lt::onvif
