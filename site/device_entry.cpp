/*
 * Checks the fields of a device and maps kind names and indexes to kind codes. CheckDeviceEntry()
 * goes through address, data port, HTTP port and user name in turn, stores each value that passes
 * and stops at the first that fails, so later fields keep their defaults. The functions keep no
 * state.
 */
#include "site/device_entry.h"

#include <cctype>
#include <optional>
#include <vector>

#include "discovery/address_text.h"
#include "discovery/device_record.h"

namespace {

// True for an empty text, which PortNumber() relies on to read an empty port as 0.
bool OnlyDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A port text: 1 to 65535, or empty for port 0. Larger numbers are refused
// rather than wrapped into another port.
std::optional<uint32_t> PortNumber(std::string_view digits) {
    if (!OnlyDigits(digits)) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10u + static_cast<uint32_t>(c - '0');
        // Checked after each digit, so value never passes 655359 and cannot overflow, however long
        // the text is.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    // Written zeros are refused, as only an empty text means port 0; leading zeros pass: "0080"
    // gives 80.
    if (!digits.empty() && value == 0) {
        return std::nullopt;
    }
    return value;
}

// Only text is raised to upper case, so upper must be given in capitals.
bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

EntryCheck CheckDeviceEntry(std::string_view ip, std::string_view dataPort,
                            std::string_view httpPort, std::string_view user) {
    EntryCheck check;
    // Room for the whole text: the canonical form is never longer.
    std::vector<char> address(ip.begin(), ip.end());
    // The buffer is read back as a C string below, so it needs its null.
    address.push_back('\0');
    if (!NormalizeDottedQuad(address.data())) {
        check.failed = EntryField::Ip;
        return check;
    }
    check.entry.ip = address.data();
    const std::optional<uint32_t> data = PortNumber(dataPort);
    if (!data) {
        check.failed = EntryField::DataPort;
        return check;
    }
    check.entry.dataPort = *data;
    const std::optional<uint32_t> http = PortNumber(httpPort);
    if (!http) {
        check.failed = EntryField::HttpPort;
        return check;
    }
    check.entry.httpPort = *http;
    if (user.empty()) {
        check.failed = EntryField::User;
        return check;
    }
    check.entry.user = std::string(user);
    return check;
}

uint32_t KindFromIndex(int kindIndex) {
    switch (kindIndex) {
        case 0:
            return DEV_TYPE_NVR;
        case 1:
            return DEV_TYPE_DVR;
        case 2:
            return DEV_TYPE_IPC;
        default:
            return 0;
    }
}

bool KindFromName(std::string_view name, uint32_t* devType) {
    struct Kind {
        std::string_view name;
        uint32_t code;
    };
    // The empty name lets an import without a type through as kind 0. Spaces are not trimmed: "
    // NVR" gives false and leaves devType as it was.
    static constexpr Kind KINDS[] = {
        {"NVR", DEV_TYPE_NVR}, {"DVR", DEV_TYPE_DVR}, {"IPC", DEV_TYPE_IPC}, {"UNKNOWN", 0}, {"", 0}};
    for (const Kind& kind : KINDS) {
        if (SameLetters(name, kind.name)) {
            *devType = kind.code;
            return true;
        }
    }
    return false;
}
