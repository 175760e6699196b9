#include "site/device_entry.h"

#include <cctype>
#include <vector>

#include "discovery/address_text.h"
#include "discovery/device_record.h"

namespace {

bool OnlyDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// As the 32-bit port fields take it: digits beyond the range wrap instead
// of overflowing (the login uses the low 16 bits in any case).
uint32_t DigitsToNumber(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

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
    address.push_back('\0');
    if (!NormalizeDottedQuad(address.data())) {
        check.failed = EntryField::Ip;
        return check;
    }
    check.entry.ip = address.data();
    if (!OnlyDigits(dataPort)) {
        check.failed = EntryField::DataPort;
        return check;
    }
    check.entry.dataPort = DigitsToNumber(dataPort);
    if (!IsAllDigits(httpPort.data(), httpPort.size())) {
        check.failed = EntryField::HttpPort;
        return check;
    }
    check.entry.httpPort = DigitsToNumber(httpPort);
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
