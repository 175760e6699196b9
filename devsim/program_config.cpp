/*
 * Turns the command line and JSON configuration files into one ProgramConfig with its list of
 * devices. ParseCommandLine drives it: it applies most options as it meets them, then reads the
 * collected files, then the --device texts, and lastly runs the generator. JSON scalars are first
 * made into text, so both sources go through the same setters and obey the same limits. Failure is
 * reported as false or nullopt, with a message in *error when the caller passed one. A failed call
 * may leave its target partly changed, so the result of a failed parse is to be dropped.
 */
#include "devsim/program_config.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devsim/network_blocks.h"
#include "discovery/device_record.h"

namespace lt::devsim {

namespace {

// Folds only ASCII letters, by hand, so the result doesn't depend on the process locale. It works
// on its own copy of the text.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The base is 0, so strtoull reads the prefixes too: "0x10" is 16 and "010" is 8. The maximum is
// inclusive. A leading sign is refused up front, because strtoull would accept "-1" and wrap it to
// a huge number.
std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    // strtoull leaves errno alone on success, so an old error would look like an overflow if it
    // weren't cleared here.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be a number: for "12ms" the end pointer stops at the "m", and the value
    // is refused.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max) {
        return std::nullopt;
    }
    return value;
}

// Gives -1 for a percentage that is switched off, else 0 to 100. The "-1" must be matched before
// ParseUnsigned, which refuses a sign. The words are compared as written, so "Off" is no valid
// value.
std::optional<int> ParsePercent(const std::string& text) {
    if (text == "-1" || text == "off" || text == "none") {
        return -1;
    }
    std::optional<uint64_t> value = ParseUnsigned(text, 100);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// An unknown word gives nullopt rather than false, so that a misspelt value is reported and
// doesn't quietly switch a setting off.
std::optional<bool> ParseBool(const std::string& text) {
    std::string value = Lower(text);
    if (value == "1" || value == "true" || value == "yes" || value == "on") {
        return true;
    }
    if (value == "0" || value == "false" || value == "no" || value == "off") {
        return false;
    }
    return std::nullopt;
}

// The field keeps its old value when the text is refused. The cast to T doesn't check the range,
// so each caller must pass a max that T can hold, such as 65535 for a 16-bit port.
template <typename T>
bool SetUnsigned(T& field, const std::string& text, uint64_t max) {
    std::optional<uint64_t> value = ParseUnsigned(text, max);
    if (value) {
        field = static_cast<T>(*value);
    }
    return value.has_value();
}

// Only text that IsCanonicalAddress accepts is stored, and it is stored unchanged. On a refusal
// the field keeps its old address.
bool SetAddress(std::string& field, const std::string& text) {
    if (!IsCanonicalAddress(text)) {
        return false;
    }
    field = text;
    return true;
}

// The width counts bytes and includes the closing NUL: with 24, a text of 23 bytes is taken and
// one of 24 is refused. Nothing is cut short to fit. A name in UTF-8 may reach the limit with
// fewer characters.
bool SetText(std::string& field, const std::string& text, size_t width) {
    if (text.size() >= width) {
        return false;  // would not fit its wire field with the NUL
    }
    field = text;
    return true;
}

bool SetBool(bool& field, const std::string& text) {
    std::optional<bool> value = ParseBool(text);
    if (value) {
        field = *value;
    }
    return value.has_value();
}

// Seconds within a year either way.
bool SetOffset(int64_t& field, const std::string& text) {
    // The minus is taken off here because ParseUnsigned takes no sign. "-3600" is parsed as 3600
    // and negated below, while "--5" still fails on its second sign and "-" alone fails as empty
    // text.
    bool negative = !text.empty() && text[0] == '-';
    // The bound is 31622400 seconds, so the value fits int64_t with either sign.
    std::optional<uint64_t> value = ParseUnsigned(negative ? text.substr(1) : text, 366 * 86400);
    if (value) {
        field = negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value);
    }
    return value.has_value();
}

// One device setting: its key and a setter that returns false for a bad value. The setters capture
// nothing, which is what lets the lambdas below become plain function pointers.
struct Field {
    const char* name;
    bool (*set)(DeviceConfig&, const std::string&);
};

// The one list of device settings, used for --device, --defaults and the JSON device objects
// alike. A new row makes a key known to all three; the help in UsageText is separate text and has
// to be extended by hand. The setters leave the configuration as it was when they refuse a value.
// Numeric limits are inclusive, so 3600000 allows delays of up to one hour, and text widths
// include the NUL.
const Field FIELDS[] = {
    {"kind",
     [](DeviceConfig& d, const std::string& v) {
         // Takes a name or a plain number, see ParseKind. The result is tested before it is
         // stored, so a bad kind keeps the former one.
         std::optional<uint32_t> kind = ParseKind(v);
         if (kind) {
             d.kind = *kind;
         }
         return kind.has_value();
     }},
    {"mac", [](DeviceConfig& d, const std::string& v) { return SetText(d.mac, v, 24); }},
    {"clone-mac",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<bool> b = ParseBool(v);
         if (b) {
             d.cloneMac = *b;
         }
         return b.has_value();
     }},
    {"ip", [](DeviceConfig& d, const std::string& v) { return SetAddress(d.ip, v); }},
    {"port",
     [](DeviceConfig& d, const std::string& v) { return SetUnsigned(d.dataPort, v, 65535); }},
    {"http",
     [](DeviceConfig& d, const std::string& v) { return SetUnsigned(d.httpPort, v, 65535); }},
    {"id", [](DeviceConfig& d, const std::string& v) { return SetText(d.deviceId, v, 24); }},
    {"version", [](DeviceConfig& d, const std::string& v) { return SetText(d.version, v, 24); }},
    {"mask", [](DeviceConfig& d, const std::string& v) { return SetAddress(d.mask, v); }},
    {"gateway", [](DeviceConfig& d, const std::string& v) { return SetAddress(d.gateway, v); }},
    {"dns", [](DeviceConfig& d, const std::string& v) { return SetAddress(d.dns, v); }},
    {"user", [](DeviceConfig& d, const std::string& v) { return SetText(d.user, v, 32); }},
    {"password", [](DeviceConfig& d, const std::string& v) { return SetText(d.password, v, 64); }},
    {"seed",
     [](DeviceConfig& d, const std::string& v) { return SetUnsigned(d.seed, v, UINT64_MAX); }},
    {"reboot-ms",
     [](DeviceConfig& d, const std::string& v) { return SetUnsigned(d.rebootMs, v, 3600000); }},
    {"install-ms",
     [](DeviceConfig& d, const std::string& v) { return SetUnsigned(d.installMs, v, 3600000); }},
    {"login-delay-ms",
     [](DeviceConfig& d, const std::string& v) {
         return SetUnsigned(d.faults.loginDelayMs, v, 3600000);
     }},
    {"reject-credentials",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<bool> b = ParseBool(v);
         if (b) {
             d.faults.rejectCredentials = *b;
         }
         return b.has_value();
     }},
    {"drop-after-login-ms",
     [](DeviceConfig& d, const std::string& v) {
         return SetUnsigned(d.faults.dropAfterLoginMs, v, 3600000);
     }},
    {"drop-at-percent",
     [](DeviceConfig& d, const std::string& v) {
         // -1, "off" and "none" arrive here as a valid -1, which is stored like any other value.
         // That is how a device can undo a percentage set in the defaults.
         std::optional<int> p = ParsePercent(v);
         if (p) {
             d.faults.dropAtUpgradePercent = *p;
         }
         return p.has_value();
     }},
    {"refuse-upgrade",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<bool> b = ParseBool(v);
         if (b) {
             d.faults.refuseUpgrade = *b;
         }
         return b.has_value();
     }},
    {"fail-at-percent",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<int> p = ParsePercent(v);
         if (p) {
             d.faults.failUpgradeAtPercent = *p;
         }
         return p.has_value();
     }},
    {"never-return",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<bool> b = ParseBool(v);
         if (b) {
             d.faults.neverReturnAfterUpgrade = *b;
         }
         return b.has_value();
     }},
    {"link-bps",
     [](DeviceConfig& d, const std::string& v) {
         // For an ONVIF image upload 0 means no bound. Otherwise the upload server sleeps until
         // the bytes taken so far are due: at 1000000, an image of 4000000 bytes takes at least 4
         // seconds. The rate is read when an upload begins, so a later change leaves a running one
         // as it is.
         return SetUnsigned(d.faults.linkBytesPerSecond, v, UINT32_MAX);
     }},
    {"drop-network-changes",
     [](DeviceConfig& d, const std::string& v) {
         return SetUnsigned(d.faults.dropNetworkChanges, v, UINT32_MAX);
     }},
    {"stop-answering",
     [](DeviceConfig& d, const std::string& v) {
         std::optional<bool> b = ParseBool(v);
         if (b) {
             d.faults.stopAnswering = *b;
         }
         return b.has_value();
     }},
    {"protocol",
     [](DeviceConfig& d, const std::string& v) {
         // The protocol is matched in lower case, so "ONVIF" and "onvif" are the same. The list is
         // checked before the assignment, because the chain of conditions below would turn any
         // unknown word into Both.
         std::string value = Lower(v);
         if (value == "native" || value == "onvif" || value == "both") {
             d.protocols = value == "native"  ? Protocols::Native
                           : value == "onvif" ? Protocols::Onvif
                                              : Protocols::Both;
             return true;
         }
         return false;
     }},
    {"onvif-auth",
     [](DeviceConfig& d, const std::string& v) {
         std::string value = Lower(v);
         if (value == "token" || value == "digest") {
             // With two words allowed by the test above, whatever isn't "token" must be "digest"
             // here.
             d.onvif.auth = value == "token" ? OnvifAuth::UsernameToken : OnvifAuth::HttpDigest;
             return true;
         }
         return false;
     }},
    {"clock-offset",
     [](DeviceConfig& d, const std::string& v) { return SetOffset(d.onvif.clockOffsetSeconds, v); }},
    {"name", [](DeviceConfig& d, const std::string& v) { return SetText(d.onvif.name, v, 64); }},
    {"hardware",
     [](DeviceConfig& d, const std::string& v) { return SetText(d.onvif.hardware, v, 64); }},
    {"location",
     [](DeviceConfig& d, const std::string& v) { return SetText(d.onvif.location, v, 64); }},
    {"manufacturer",
     [](DeviceConfig& d, const std::string& v) { return SetText(d.onvif.manufacturer, v, 64); }},
    {"serial", [](DeviceConfig& d, const std::string& v) { return SetText(d.onvif.serial, v, 64); }},
    {"onvif-delay-ms",
     [](DeviceConfig& d, const std::string& v) {
         return SetUnsigned(d.faults.onvifDelayMs, v, 3600000);
     }},
    {"onvif-reboot-on-change",
     [](DeviceConfig& d, const std::string& v) {
         return SetBool(d.faults.onvifRebootOnNetworkChange, v);
     }},
    {"onvif-refuse-image",
     [](DeviceConfig& d, const std::string& v) { return SetBool(d.faults.onvifRefuseImage, v); }},
    {"onvif-cut-upload-at-percent",
     [](DeviceConfig& d, const std::string& v) {
         // Shares ParsePercent with the other percentages, so 0 is a real cut point and only -1,
         // "off" or "none" switch it off.
         std::optional<int> p = ParsePercent(v);
         if (p) {
             d.faults.onvifCutUploadAtPercent = *p;
         }
         return p.has_value();
     }},
    {"onvif-ignore-set-user",
     [](DeviceConfig& d, const std::string& v) { return SetBool(d.faults.onvifIgnoreSetUser, v); }},
    {"onvif-mtom-upgrade-only",
     [](DeviceConfig& d, const std::string& v) { return SetBool(d.faults.onvifMtomUpgradeOnly, v); }},
    {"onvif-refuse-change",
     [](DeviceConfig& d, const std::string& v) {
         return SetBool(d.faults.onvifRefuseNetworkChange, v);
     }},
    {"refuse-commands",
     [](DeviceConfig& d, const std::string& v) { return SetBool(d.faults.refuseCommands, v); }},
};

// Searches the table in order and compares keys exactly, with case and spaces. The first row with
// the key settles the result. An unknown key and a bad value give different messages, so a typing
// error can be told from a value out of range.
bool SetField(DeviceConfig& device, const std::string& key, const std::string& value,
              std::string* error) {
    for (const Field& field : FIELDS) {
        if (key == field.name) {
            if (field.set(device, value)) {
                return true;
            }
            if (error != nullptr) {
                *error = "bad value for " + key + ": '" + value + "'";
            }
            return false;
        }
    }
    if (error != nullptr) {
        *error = "unknown device setting '" + key + "'";
    }
    return false;
}

// A JSON scalar as the text a device setting would carry.
std::optional<std::string> ScalarText(const nlohmann::json& value) {
    // A string is passed on without its JSON quotes, where dump() would have kept them and made
    // every setter see them as part of the value.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return std::string(value.get<bool>() ? "true" : "false");
    }
    // Whole numbers become their decimal text, so 8080 and "8080" mean the same in a file, and -1
    // reaches ParsePercent as "-1".
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.dump();
    }
    // Null, arrays, objects and fractions end here. 1.5 is refused, and so is 1e3, which the JSON
    // library stores as a floating-point number.
    return std::nullopt;
}

// Sets the keys one by one and stops at the first bad one; the keys before it have been applied by
// then. Keys that the object doesn't name keep what the device already holds, which is how
// defaults come through.
bool ApplyJsonDevice(const nlohmann::json& object, DeviceConfig& device, std::string* error) {
    if (!object.is_object()) {
        if (error != nullptr) {
            *error = "a device must be a JSON object";
        }
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::optional<std::string> text = ScalarText(it.value());
        if (!text) {
            if (error != nullptr) {
                *error = "device setting " + it.key() + " must be a string, number or boolean";
            }
            return false;
        }
        if (!SetField(device, it.key(), *text, error)) {
            return false;
        }
    }
    return true;
}

// Serves both the "discovery" object of a JSON file and the matching command line options. The
// branches only note in ok whether the value was good, so the bad-value message is built once at
// the end. An unknown key returns early with a message of its own.
bool ApplyDiscovery(const std::string& key, const std::string& value, DiscoveryOptions& options,
                    std::string* error) {
    bool ok = true;
    if (key == "bind") {
        ok = IsCanonicalAddress(value);
        if (ok) {
            options.bindAddress = value;
        }
    } else if (key == "port") {
        ok = SetUnsigned(options.port, value, 65535);
    } else if (key == "reply-port") {
        ok = SetUnsigned(options.replyPort, value, 65535);
    } else if (key == "reply") {
        // These two words are matched exactly, in lower case, unlike the boolean of "enabled".
        ok = value == "broadcast" || value == "unicast";
        if (ok) {
            options.replyMode = value == "broadcast" ? ReplyMode::Broadcast : ReplyMode::Unicast;
        }
    } else if (key == "enabled") {
        std::optional<bool> b = ParseBool(value);
        ok = b.has_value();
        if (ok) {
            options.enabled = *b;
        }
    } else {
        if (error != nullptr) {
            *error = "unknown discovery setting '" + key + "'";
        }
        return false;
    }
    if (!ok && error != nullptr) {
        *error = "bad value for discovery " + key + ": '" + value + "'";
    }
    return ok;
}

// The keys are also the names of the command line options without their dashes, so renaming one
// here renames the option too. Values are checked one at a time; whether the addresses and ports
// suffice for the whole count shows only in GenerateDevices.
bool ApplyGenerator(const std::string& key, const std::string& value, Generator& generator,
                    std::string* error) {
    bool ok = true;
    if (key == "count") {
        // A count of 0 is valid and means that nothing is generated.
        ok = SetUnsigned(generator.count, value, 4096);
    } else if (key == "kind") {
        // The text itself is kept, not the parsed number, because "mixed" is no single kind.
        // ParseKind is called here just to refuse a bad word early, and again when the devices are
        // made.
        ok = value == "mixed" || ParseKind(value).has_value();
        if (ok) {
            generator.kind = value;
        }
    } else if (key == "base-ip") {
        ok = IsCanonicalAddress(value);
        if (ok) {
            generator.baseIp = value;
        }
    } else if (key == "base-port") {
        ok = SetUnsigned(generator.basePort, value, 65535);
    } else if (key == "shared-ip") {
        ok = IsCanonicalAddress(value);
        if (ok) {
            generator.sharedIp = value;
        }
    } else if (key == "ip-step") {
        ok = SetUnsigned(generator.ipStep, value, 65536);
    } else if (key == "port-step") {
        ok = SetUnsigned(generator.portStep, value, 65535);
    } else {
        if (error != nullptr) {
            *error = "unknown generator setting '" + key + "'";
        }
        return false;
    }
    if (!ok && error != nullptr) {
        *error = "bad value for generator " + key + ": '" + value + "'";
    }
    return ok;
}

// Returns false so that functions with a bool result can write "return Fail(...)". Those that
// return an optional call it first and then return nullopt. A null error drops the message.
bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what;
    }
    return false;
}

}  // namespace

// Names are matched without regard to case. Any other text must be a number of at most 32 bits,
// and it isn't checked against the known kinds, so a device of an unlisted type can be set up by
// its number.
std::optional<uint32_t> ParseKind(const std::string& text) {
    std::string value = Lower(text);
    if (value == "ipc") {
        return DEV_TYPE_IPC;
    }
    if (value == "dvr") {
        return DEV_TYPE_DVR;
    }
    if (value == "nvr") {
        return DEV_TYPE_NVR;
    }
    std::optional<uint64_t> number = ParseUnsigned(text, UINT32_MAX);
    if (number) {
        return static_cast<uint32_t>(*number);
    }
    return std::nullopt;
}

// Splits at each comma without any quoting, so a value with a comma in it can't be given this way;
// a JSON string can carry it. Spaces aren't trimmed: in "kind=ipc, port=80" the second key is "
// port" and is unknown. An empty text changes nothing and succeeds.
bool ApplyDeviceSettings(const std::string& settings, DeviceConfig& device, std::string* error) {
    std::stringstream stream(settings);
    std::string item;
    while (std::getline(stream, item, ',')) {
        // Empty items are passed over, so a doubled or trailing comma does no harm.
        if (item.empty()) {
            continue;
        }
        // Only the first '=' separates, so "password=a=b" sets the password to "a=b".
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            return Fail(error, "device setting '" + item + "' has no '='");
        }
        if (!SetField(device, item.substr(0, equals), item.substr(equals + 1), error)) {
            return false;
        }
    }
    return true;
}

// Adds one file's settings to a configuration that may already hold others. Devices are appended
// and the rest is overwritten key by key, so several files add up in the order they are applied.
bool ApplyJsonConfig(const std::string& text, ProgramConfig& config, std::string* error) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches together with arrays and bare scalars at the top.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return Fail(error, "the configuration is not a JSON object");
    }
    // nlohmann::json keeps object keys sorted, not in file order. "defaults" therefore comes
    // before "devices" wherever the file puts it, and the devices below start from the file's own
    // defaults. An ordered JSON type, or a renamed key, could break this.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& value = it.value();
        if (key == "discovery" || key == "generate") {
            if (!value.is_object()) {
                return Fail(error, key + " must be an object");
            }
            for (auto item = value.begin(); item != value.end(); ++item) {
                std::optional<std::string> scalar = ScalarText(item.value());
                if (!scalar) {
                    return Fail(error, key + " " + item.key() + " must be a scalar");
                }
                // Both objects are flat lists of scalars and differ only in the function that
                // takes the pair, so they share this loop.
                bool ok = key == "discovery"
                              ? ApplyDiscovery(item.key(), *scalar, config.options.discovery, error)
                              : ApplyGenerator(item.key(), *scalar, config.generator, error);
                if (!ok) {
                    return false;
                }
            }
        } else if (key == "manage-addresses") {
            // Only a real JSON boolean will do here, while the "enabled" of discovery also takes
            // words such as "yes".
            if (!value.is_boolean()) {
                return Fail(error, "manage-addresses must be true or false");
            }
            config.options.manageAddresses = value.get<bool>();
        } else if (key == "defaults") {
            if (!ApplyJsonDevice(value, config.defaults, error)) {
                return false;
            }
        } else if (key == "devices") {
            if (!value.is_array()) {
                return Fail(error, "devices must be an array");
            }
            for (const nlohmann::json& entry : value) {
                // Each entry starts from a copy of the defaults as they stand now. Defaults from a
                // file read later don't reach the devices made here.
                DeviceConfig device = config.defaults;
                if (!ApplyJsonDevice(entry, device, error)) {
                    return false;
                }
                config.devices.push_back(device);
            }
        } else {
            return Fail(error, "unknown setting '" + key + "'");
        }
    }
    return true;
}

// Makes generator.count devices from the defaults, with addresses and ports counting up. It is all
// or nothing: when one device falls outside the range, nullopt is returned and the ones already
// made are dropped.
std::optional<std::vector<DeviceConfig>> GenerateDevices(const Generator& generator,
                                                         const DeviceConfig& defaults,
                                                         std::string* error) {
    std::vector<DeviceConfig> devices;
    // Addresses count up as 32-bit numbers in host order.
    uint32_t value = AddressValue(generator.baseIp);
    uint32_t base = __builtin_bswap32(value);
    const uint32_t kinds[] = {DEV_TYPE_IPC, DEV_TYPE_DVR, DEV_TYPE_NVR};
    std::optional<uint32_t> kind =
        generator.kind == "mixed" ? std::nullopt : ParseKind(generator.kind);
    uint64_t address = base;
    // Devices on one address cannot share a data port in one emulator.
    const int portStep = !generator.sharedIp.empty() && generator.portStep == 0
                             ? 1
                             : generator.portStep;
    for (int i = 0; i < generator.count; ++i) {
        DeviceConfig device = defaults;
        if (!generator.sharedIp.empty()) {
            // A shared address is set anew for every device and skips both the step and the /24
            // rule below, so it is used just as given.
            address = __builtin_bswap32(AddressValue(generator.sharedIp));
        } else if (i > 0) {
            address += generator.ipStep;
        }
        // The first and last address of a /24 are no host's.
        while (generator.sharedIp.empty() && generator.ipStep != 0 &&
               ((address & 0xFF) == 0 || (address & 0xFF) == 255)) {
            ++address;
        }
        uint64_t port = generator.basePort + static_cast<uint64_t>(i) * portStep;
        // Must come before the casts below, which would cut a port of 65536 down to 0 without
        // notice. With base port 65000 and step 100, device 5 gets 65500 and device 6 fails.
        if (address > UINT32_MAX || port > 65535) {
            if (error != nullptr) {
                *error =
                    "the generator runs out of addresses or ports at device " + std::to_string(i);
            }
            return std::nullopt;
        }
        device.ip = AddressText(__builtin_bswap32(static_cast<uint32_t>(address)));
        device.dataPort = static_cast<uint16_t>(port);
        // Without one fixed kind the three take turns: device 0 is an IPC, 1 a DVR, 2 an NVR, and
        // 3 an IPC again.
        device.kind = kind ? *kind : kinds[i % 3];
        // A MAC given in the defaults would otherwise be repeated on every generated device.
        device.mac.clear();
        // Seeds count up so that generated devices differ: 100 gives 100, 101, 102. A seed of 0 is
        // passed on as 0 and doesn't count up, so it stays the same value for every device.
        device.seed = defaults.seed == 0 ? 0 : defaults.seed + static_cast<uint64_t>(i);
        devices.push_back(device);
    }
    return devices;
}

// One string literal with static lifetime, so the caller frees nothing. The default ports and
// addresses named in it are plain text and don't follow the option structures; a changed default
// has to be changed here as well.
const char* UsageText() {
    return "usage: devsim [options]\n"
           "       devsim write-firmware DIR [--payload BYTES]\n"
           "\n"
           "Hosts emulated IP cameras and recorders until SIGINT or SIGTERM.\n"
           "\n"
           "  --config FILE          JSON configuration (see docs/devsim.md)\n"
           "  --device SETTINGS      one device: key=value,... with the keys\n"
           "                         kind ip port http mac clone-mac id version mask\n"
           "                         gateway dns\n"
           "                         user password seed reboot-ms install-ms\n"
           "                         login-delay-ms reject-credentials drop-after-login-ms\n"
           "                         drop-at-percent refuse-upgrade fail-at-percent\n"
           "                         never-return link-bps drop-network-changes\n"
           "                         refuse-commands\n"
           "                         stop-answering, and for ONVIF: protocol\n"
           "                         (native onvif both) onvif-auth (token digest)\n"
           "                         clock-offset name hardware location\n"
           "                         manufacturer serial onvif-delay-ms\n"
           "                         onvif-reboot-on-change onvif-refuse-change\n"
           "  --defaults SETTINGS    settings every device starts from\n"
           "  --count N              generate N devices (with --kind, --base-ip,\n"
           "                         --base-port, --ip-step, --port-step)\n"
           "  --shared-ip A          every generated device on address A, as new\n"
           "                         cameras come (data ports count up from\n"
           "                         --base-port)\n"
           "  --discovery-bind ADDR  discovery address (default 0.0.0.0)\n"
           "  --discovery-port N     discovery port (default 18152)\n"
           "  --no-discovery         no discovery socket\n"
           "  --broadcast            reply to searches by broadcast to\n"
           "                         255.255.255.255:18153 (only inside a network\n"
           "                         namespace of its own); default: unicast replies\n"
           "                         to the sender\n"
           "  --reply-port N         port of broadcast replies (default 18153)\n"
           "  --onvif-discovery-port N  WS-Discovery port of the ONVIF devices\n"
           "                         (default 3702)\n"
           "  --onvif-announce A:P   where Hello and Bye go (default\n"
           "                         239.255.255.250:3702, sent only inside a\n"
           "                         namespace of its own or to loopback)\n"
           "  --no-onvif-discovery   no WS-Discovery socket\n"
           "  --manage-addresses     add a device's new address to the interface\n"
           "                         (needs root in the namespace)\n"
           "  --show-credentials     print each device's password with its line\n";
}

// Expects the arguments without the program's name. The list of devices comes out in a fixed order
// whatever the order of the options: those from files, then those from --device, then the
// generated ones. Files are applied after the options, so where both set the same value the file's
// wins.
std::optional<ProgramConfig> ParseCommandLine(const std::vector<std::string>& args,
                                              std::string* error) {
    ProgramConfig config;
    // Unicast unless asked: a broadcast from the root namespace would leave
    // the machine.
    config.options.discovery.replyMode = ReplyMode::Unicast;
    std::vector<std::string> deviceSettings;
    std::vector<std::string> configFiles;
    size_t i = 0;
    if (!args.empty() && args[0] == "write-firmware") {
        config.writeFirmware = true;
        if (args.size() < 2) {
            Fail(error, "write-firmware needs a folder");
            return std::nullopt;
        }
        config.firmwareFolder = args[1];
        // Skips the command and its folder; whatever follows goes through the same option loop,
        // which is where --payload is read.
        i = 2;
    }
    // Advances the loop's own index, so the value isn't read again as an option. Whatever comes
    // next is taken, even if it begins with dashes: in "--config --help" the file is named
    // "--help".
    auto next = [&](const std::string& flag) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            Fail(error, flag + " needs a value");
            return std::nullopt;
        }
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        if (arg == "--help" || arg == "-h") {
            config.help = true;
            // Help ends the parsing at once: later options aren't checked and no file is read. A
            // bad option before it still fails.
            return config;
        } else if (arg == "--broadcast") {
            config.options.discovery.replyMode = ReplyMode::Broadcast;
        } else if (arg == "--no-discovery") {
            config.options.discovery.enabled = false;
        } else if (arg == "--no-onvif-discovery") {
            config.options.onvifDiscovery.enabled = false;
        } else if (arg == "--onvif-discovery-port") {
            if (!(value = next(arg)) ||
                !SetUnsigned(config.options.onvifDiscovery.port, *value, 65535)) {
                // Replaces the message from next(), so a missing value and a bad number are
                // reported alike.
                Fail(error, "bad --onvif-discovery-port");
                return std::nullopt;
            }
        } else if (arg == "--onvif-announce") {
            // ADDR:PORT, where Hello and Bye go.
            if (!(value = next(arg))) {
                return std::nullopt;
            }
            size_t colon = value->rfind(':');
            OnvifDiscoveryOptions& onvif = config.options.onvifDiscovery;
            if (colon == std::string::npos || !IsCanonicalAddress(value->substr(0, colon)) ||
                !SetUnsigned(onvif.announcePort, value->substr(colon + 1), 65535)) {
                Fail(error, "bad --onvif-announce (ADDR:PORT)");
                return std::nullopt;
            }
            onvif.announceAddress = value->substr(0, colon);
        } else if (arg == "--manage-addresses") {
            config.options.manageAddresses = true;
        } else if (arg == "--show-credentials") {
            config.showCredentials = true;
        } else if (arg == "--payload") {
            // The limit is inclusive, 4294967296 bytes. The 1ull matters, since shifting a 32-bit
            // 1 by 32 is undefined.
            if (!(value = next(arg)) || !SetUnsigned(config.firmwarePayload, *value, 1ull << 32)) {
                Fail(error, "bad --payload");
                return std::nullopt;
            }
        } else if (arg == "--config" || arg == "--device" || arg == "--defaults") {
            if (!(value = next(arg))) {
                return std::nullopt;
            }
            if (arg == "--config") {
                // Files and --device texts are only collected here. They must wait until the whole
                // line is read, so that a --defaults further right still applies to them.
                configFiles.push_back(*value);
            } else if (arg == "--device") {
                deviceSettings.push_back(*value);
            } else if (!ApplyDeviceSettings(*value, config.defaults, error)) {
                return std::nullopt;
            }
        } else if (arg == "--discovery-bind" || arg == "--discovery-port" ||
                   arg == "--reply-port") {
            if (!(value = next(arg))) {
                return std::nullopt;
            }
            // Turns the option into the key that a "discovery" object would use, so both are
            // checked by the same code.
            std::string key = arg == "--discovery-bind"   ? "bind"
                              : arg == "--discovery-port" ? "port"
                                                          : "reply-port";
            if (!ApplyDiscovery(key, *value, config.options.discovery, error)) {
                return std::nullopt;
            }
        } else if (arg == "--count" || arg == "--kind" || arg == "--base-ip" ||
                   arg == "--base-port" || arg == "--ip-step" || arg == "--port-step" ||
                   arg == "--shared-ip") {
            if (!(value = next(arg))) {
                return std::nullopt;
            }
            // Dropping the two dashes leaves the generator's key: "--base-ip" becomes "base-ip".
            if (!ApplyGenerator(arg.substr(2), *value, config.generator, error)) {
                return std::nullopt;
            }
        } else {
            Fail(error, "unknown option '" + arg + "'");
            return std::nullopt;
        }
    }
    for (const std::string& path : configFiles) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // Tested after the read, so that a file that couldn't be opened is caught too. An empty
        // file isn't caught here but in ApplyJsonConfig, as text that is no JSON object.
        if (!in) {
            Fail(error, "cannot read " + path);
            return std::nullopt;
        }
        // Kept apart from error so that the path can be put in front, as in "cams.json: unknown
        // setting 'x'".
        std::string why;
        if (!ApplyJsonConfig(text.str(), config, &why)) {
            Fail(error, path + ": " + why);
            return std::nullopt;
        }
    }
    for (const std::string& settings : deviceSettings) {
        // By now the defaults hold both --defaults and those of the files, and the device's own
        // settings go on top.
        DeviceConfig device = config.defaults;
        if (!ApplyDeviceSettings(settings, device, error)) {
            return std::nullopt;
        }
        config.devices.push_back(device);
    }
    // Runs last because the count, the steps and the defaults may each come from a file.
    if (config.generator.count > 0) {
        auto generated = GenerateDevices(config.generator, config.defaults, error);
        if (!generated) {
            return std::nullopt;
        }
        config.devices.insert(config.devices.end(), generated->begin(), generated->end());
    }
    return config;
}

}  // namespace lt::devsim
