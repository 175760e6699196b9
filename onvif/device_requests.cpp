#include "onvif/device_requests.h"

#include "onvif/envelope_reader.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"
#include "onvif/schema_values.h"

namespace lt::onvif {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The local names, in the order of DeviceOperation's alternatives.
constexpr const char* OPERATION_NAMES[] = {
    "GetSystemDateAndTime",     "SetSystemDateAndTime",     "GetDeviceInformation",
    "GetNetworkInterfaces",     "SetNetworkInterfaces",     "GetNetworkDefaultGateway",
    "SetNetworkDefaultGateway", "GetDNS",                   "SetDNS",
    "GetNetworkProtocols",      "SetNetworkProtocols",      "GetHostname",
    "GetCapabilities",          "GetServices",              "SystemReboot",
    "SetSystemFactoryDefault",  "GetProfiles",              "GetProfile",
    "SetNTP",                   "GetUsers",                 "SetUser",
    "StartFirmwareUpgrade",
};

// The namespace of an operation's element: the media service's for the
// profiles, the device service's for the rest.
const char* OperationNamespace(size_t index) {
    std::string_view name = OPERATION_NAMES[index];
    return name == "GetProfiles" || name == "GetProfile" ? NS_MEDIA_WSDL : NS_DEVICE_WSDL;
}
static_assert(std::size(OPERATION_NAMES) + 1 == std::variant_size_v<DeviceOperation>);

void WriteSetDateTime(CEnvelopeWriter& w, const SetSystemDateAndTime& request) {
    const SystemDateAndTime& value = request.value;
    w.TextElement(NS_DEVICE_WSDL, "DateTimeType", value.ntp ? "NTP" : "Manual");
    w.TextElement(NS_DEVICE_WSDL, "DaylightSavings", BoolText(value.daylightSavings));
    if (!value.timeZone.empty()) {
        w.Start(NS_DEVICE_WSDL, "TimeZone");
        w.TextElement(NS_SCHEMA, "TZ", value.timeZone);
        w.End();
    }
    if (value.utc.isValid()) {
        WriteDateTime(w, NS_DEVICE_WSDL, "UTCDateTime", value.utc);
    }
}

void WriteSetInterfaces(CEnvelopeWriter& w, const SetNetworkInterfaces& request) {
    w.TextElement(NS_DEVICE_WSDL, "InterfaceToken", request.token);
    w.Start(NS_DEVICE_WSDL, "NetworkInterface");
    w.TextElement(NS_SCHEMA, "Enabled", "true");
    w.Start(NS_SCHEMA, "IPv4");
    w.TextElement(NS_SCHEMA, "Enabled", BoolText(request.ipv4Enabled));
    for (const Ipv4Address& address : request.manual) {
        WritePrefixedAddress(w, "Manual", address);
    }
    w.TextElement(NS_SCHEMA, "DHCP", BoolText(request.dhcp));
    w.End();
    w.End();
}

void WriteSetDns(CEnvelopeWriter& w, const SetDns& request) {
    w.TextElement(NS_DEVICE_WSDL, "FromDHCP", BoolText(request.value.fromDhcp));
    for (const std::string& domain : request.value.searchDomains) {
        w.TextElement(NS_DEVICE_WSDL, "SearchDomain", domain);
    }
    for (const std::string& server : request.value.servers) {
        w.Start(NS_DEVICE_WSDL, "DNSManual");
        w.TextElement(NS_SCHEMA, "Type", "IPv4");
        w.TextElement(NS_SCHEMA, "IPv4Address", server);
        w.End();
    }
}

SetSystemDateAndTime ReadSetDateTime(CEnvelopeReader& r) {
    SetSystemDateAndTime request;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        const std::string& name = r.Name().name;
        if (name == "DateTimeType") {
            std::string type = r.Text();
            request.value.ntp = type == "NTP";
            if (type != "NTP" && type != "Manual") {
                r.Fail();
            }
        } else if (name == "DaylightSavings") {
            request.value.daylightSavings = ReadBool(r);
        } else if (name == "TimeZone") {
            int zoneDepth = r.Depth();
            while (r.NextChild(zoneDepth)) {
                if (r.Name().name == "TZ") {
                    request.value.timeZone = r.Text();
                } else {
                    r.Skip();
                }
            }
        } else if (name == "UTCDateTime") {
            if (std::optional<QDateTime> time = ReadDateTime(r)) {
                request.value.utc = *time;
            } else {
                r.Fail();
            }
        } else {
            r.Skip();
        }
    }
    return request;
}

void ReadInterfaceIpv4(CEnvelopeReader& r, SetNetworkInterfaces& request) {
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        const std::string& name = r.Name().name;
        if (name == "Enabled") {
            request.ipv4Enabled = ReadBool(r);
        } else if (name == "Manual") {
            std::optional<Ipv4Address> address = ReadPrefixedAddress(r);
            if (address && request.manual.size() < MAX_LIST_ITEMS) {
                request.manual.push_back(*address);
            } else {
                r.Fail();
            }
        } else if (name == "DHCP") {
            request.dhcp = ReadBool(r);
        } else {
            r.Skip();
        }
    }
}

SetNetworkInterfaces ReadSetInterfaces(CEnvelopeReader& r) {
    SetNetworkInterfaces request;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        if (r.Name().name == "InterfaceToken") {
            request.token = r.Text();
        } else if (r.Name().name == "NetworkInterface") {
            int interfaceDepth = r.Depth();
            while (r.NextChild(interfaceDepth)) {
                if (r.Name().name == "IPv4") {
                    ReadInterfaceIpv4(r, request);
                } else {
                    r.Skip();
                }
            }
        } else {
            r.Skip();
        }
    }
    return request;
}

// The tt:IPv4Address children of an element, each a dotted quad.
void ReadAddressList(CEnvelopeReader& r, const char* element, std::vector<std::string>& out) {
    if (r.Name().name != element) {
        r.Skip();
        return;
    }
    if (out.size() == MAX_LIST_ITEMS) {
        r.Fail();
        return;
    }
    out.push_back(ReadIpv4(r));
}

SetNetworkDefaultGateway ReadSetGateway(CEnvelopeReader& r) {
    SetNetworkDefaultGateway request;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        ReadAddressList(r, "IPv4Address", request.ipv4);
    }
    return request;
}

SetDns ReadSetDns(CEnvelopeReader& r) {
    SetDns request;
    int depth = r.Depth();
    while (r.NextChild(depth)) {
        const std::string& name = r.Name().name;
        if (name == "FromDHCP") {
            request.value.fromDhcp = ReadBool(r);
        } else if (name == "SearchDomain" && request.value.searchDomains.size() < MAX_LIST_ITEMS) {
            request.value.searchDomains.push_back(r.Text());
        } else if (name == "DNSManual") {
            int manualDepth = r.Depth();
            while (r.NextChild(manualDepth)) {
                ReadAddressList(r, "IPv4Address", request.value.servers);
            }
        } else {
            r.Skip();
        }
    }
    return request;
}

}  // namespace

std::string OperationName(const DeviceOperation& operation) {
    if (const auto* unknown = std::get_if<UnknownOperation>(&operation)) {
        return unknown->name.name;
    }
    return OPERATION_NAMES[operation.index()];
}

std::string OperationAction(const DeviceOperation& operation) {
    if (const auto* unknown = std::get_if<UnknownOperation>(&operation)) {
        return unknown->name.ns + "/" + unknown->name.name;
    }
    return std::string(OperationNamespace(operation.index())) + "/" + OperationName(operation);
}

std::string WriteDeviceRequest(const DeviceOperation& operation,
                               const std::optional<UsernameToken>& token) {
    SoapHeader header;
    header.security = token;
    CEnvelopeWriter w(header);
    std::string name = OperationName(operation);
    if (const auto* unknown = std::get_if<UnknownOperation>(&operation)) {
        w.Xml().writeEmptyElement(QString::fromStdString(unknown->name.ns),
                                  QString::fromStdString(unknown->name.name));
        return w.Finish();
    }
    w.Start(OperationNamespace(operation.index()), name.c_str());
    std::visit(Overloaded{
                   [&](const SetSystemDateAndTime& r) { WriteSetDateTime(w, r); },
                   [&](const SetNetworkInterfaces& r) { WriteSetInterfaces(w, r); },
                   [&](const SetNetworkDefaultGateway& r) {
                       for (const std::string& address : r.ipv4) {
                           w.TextElement(NS_DEVICE_WSDL, "IPv4Address", address);
                       }
                   },
                   [&](const SetDns& r) { WriteSetDns(w, r); },
                   [&](const SetNetworkProtocols& r) { WriteProtocolList(w, r.protocols); },
                   [&](const SetSystemFactoryDefault& r) {
                       w.TextElement(NS_DEVICE_WSDL, "FactoryDefault", r.hard ? "Hard" : "Soft");
                   },
                   [&](const GetCapabilities&) {
                       w.TextElement(NS_DEVICE_WSDL, "Category", "All");
                   },
                   [&](const GetProfile& r) {
                       w.TextElement(NS_MEDIA_WSDL, "ProfileToken", r.token);
                   },
                   [&](const SetNtp& r) {
                       w.TextElement(NS_DEVICE_WSDL, "FromDHCP", BoolText(r.fromDhcp));
                       for (const std::string& server : r.servers) {
                           w.Start(NS_DEVICE_WSDL, "NTPManual");
                           w.TextElement(NS_SCHEMA, "Type", "IPv4");
                           w.TextElement(NS_SCHEMA, "IPv4Address", server);
                           w.End();
                       }
                   },
                   [&](const SetUser& r) {
                       w.Start(NS_DEVICE_WSDL, "User");
                       w.TextElement(NS_SCHEMA, "Username", r.username);
                       w.TextElement(NS_SCHEMA, "Password", r.password);
                       w.TextElement(NS_SCHEMA, "UserLevel", r.level);
                       w.End();
                   },
                   [&](const GetServices&) {
                       w.TextElement(NS_DEVICE_WSDL, "IncludeCapability", "false");
                   },
                   [](const auto&) {},
               },
               operation);
    w.End();
    return w.Finish();
}

std::optional<DeviceRequest> ParseDeviceRequest(std::string_view bytes) {
    CEnvelopeReader r(bytes, MAX_ENVELOPE_BYTES);
    if (!r.OpenBody()) {
        return std::nullopt;
    }
    DeviceRequest request;
    request.header = r.Header();
    const QualifiedName name = r.Name();
    size_t index = std::size(OPERATION_NAMES);
    for (size_t i = 0; i < std::size(OPERATION_NAMES); ++i) {
        if (name.name == OPERATION_NAMES[i] && name.ns == OperationNamespace(i)) {
            index = i;
        }
    }
    const std::string& op = name.name;
    if (index == std::size(OPERATION_NAMES)) {
        request.operation = UnknownOperation{name};
        r.Skip();
    } else if (op == "SetSystemDateAndTime") {
        request.operation = ReadSetDateTime(r);
    } else if (op == "SetNetworkInterfaces") {
        request.operation = ReadSetInterfaces(r);
    } else if (op == "SetNetworkDefaultGateway") {
        request.operation = ReadSetGateway(r);
    } else if (op == "SetDNS") {
        request.operation = ReadSetDns(r);
    } else if (op == "SetNetworkProtocols") {
        request.operation = SetNetworkProtocols{ReadProtocolList(r, "NetworkProtocols")};
    } else if (op == "GetProfile") {
        GetProfile profile;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name == "ProfileToken") {
                profile.token = r.Text();
            } else {
                r.Skip();
            }
        }
        request.operation = profile;
    } else if (op == "SetNTP") {
        SetNtp ntp;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name == "FromDHCP") {
                ntp.fromDhcp = ReadBool(r);
            } else if (r.Name().name == "NTPManual") {
                int manualDepth = r.Depth();
                while (r.NextChild(manualDepth)) {
                    ReadAddressList(r, "IPv4Address", ntp.servers);
                }
            } else {
                r.Skip();
            }
        }
        request.operation = ntp;
    } else if (op == "SetUser") {
        SetUser user;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name != "User") {
                r.Skip();
                continue;
            }
            int userDepth = r.Depth();
            while (r.NextChild(userDepth)) {
                const std::string& field = r.Name().name;
                if (field == "Username") {
                    user.username = r.Text();
                } else if (field == "Password") {
                    user.password = r.Text();
                } else if (field == "UserLevel") {
                    user.level = r.Text();
                } else {
                    r.Skip();
                }
            }
        }
        request.operation = user;
    } else if (op == "SetSystemFactoryDefault") {
        SetSystemFactoryDefault reset;
        int depth = r.Depth();
        while (r.NextChild(depth)) {
            if (r.Name().name == "FactoryDefault") {
                std::string kind = r.Text();
                reset.hard = kind == "Hard";
                if (kind != "Hard" && kind != "Soft") {
                    r.Fail();
                }
            } else {
                r.Skip();
            }
        }
        request.operation = reset;
    } else {
        // The operations without fields take whatever their element holds.
        static const DeviceOperation TAGS[] = {
            GetSystemDateAndTime{},     SetSystemDateAndTime{}, GetDeviceInformation{},
            GetNetworkInterfaces{},     SetNetworkInterfaces{}, GetNetworkDefaultGateway{},
            SetNetworkDefaultGateway{}, GetDns{},               SetDns{},
            GetNetworkProtocols{},      SetNetworkProtocols{},  GetHostname{},
            GetCapabilities{},          GetServices{},          SystemReboot{},
            SetSystemFactoryDefault{},  GetProfiles{},          GetProfile{},
            SetNtp{},                   GetUsers{},             SetUser{},
            StartFirmwareUpgrade{},
        };
        static_assert(std::size(TAGS) == std::size(OPERATION_NAMES));
        request.operation = TAGS[index];
        r.Skip();
    }
    if (!r.Finish()) {
        return std::nullopt;
    }
    return request;
}

}  // namespace lt::onvif
