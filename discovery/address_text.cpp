#include "discovery/address_text.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Reads one number the way "%d" does: white space skipped, an optional
// sign, then at least one digit. A value that does not fit a signed 32-bit
// integer is reported through `overflow` (the numbers are then invalid
// addresses in any case).
bool ReadDecimal(const char*& p, long long& value, bool& overflow) {
    const char* s = p;
    while (std::isspace(static_cast<unsigned char>(*s))) {
        ++s;
    }
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (!std::isdigit(static_cast<unsigned char>(*s))) {
        return false;
    }
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        if (v <= INT_MAX) {
            v = v * 10 + (*s - '0');
        }
        ++s;
    }
    if (v > INT_MAX + (negative ? 1LL : 0LL)) {
        overflow = true;
    }
    value = negative ? -v : v;
    p = s;
    return true;
}

// Reads up to four dot-separated numbers as "%d.%d.%d.%d"; returns how many
// were read. Numbers not read stay 0.
int ReadDottedQuad(const char* text, long long (&numbers)[4], bool& overflow) {
    const char* p = text;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') {
                break;
            }
            ++p;
        }
        if (!ReadDecimal(p, numbers[i], overflow)) {
            break;
        }
        ++count;
    }
    return count;
}

}  // namespace

bool NormalizeDottedQuad(char* text) {
    long long numbers[4] = {0, 0, 0, 0};
    bool overflow = false;
    if (ReadDottedQuad(text, numbers, overflow) != 4 || overflow) {
        return false;
    }
    for (long long n : numbers) {
        if (n < 0 || n > 255) {
            return false;
        }
    }
    // The canonical form is never longer than the text it was read from, so
    // it always fits the caller's buffer.
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%d.%d.%d.%d", static_cast<int>(numbers[0]),
                  static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
                  static_cast<int>(numbers[3]));
    std::memcpy(text, canonical, std::strlen(canonical) + 1);
    return true;
}

bool IsAllDigits(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

std::array<char, 16> Ipv4ToText(uint32_t value) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    return text;
}

uint32_t TextToIpv4(const char* text) {
    long long numbers[4] = {0, 0, 0, 0};
    bool overflow = false;
    ReadDottedQuad(text, numbers, overflow);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= (static_cast<uint32_t>(numbers[i]) & 0xFF) << (8 * i);
    }
    return value;
}

bool IsSubnetMask(const char* text) {
    // The first octet is the least significant byte: swap to read the mask
    // from its top bit.
    const uint32_t value = TextToIpv4(text);
    const uint32_t mask = ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) |
                          ((value >> 8) & 0xFF00u) | (value >> 24);
    const uint32_t hosts = ~mask;
    // The host part is a run of ones from the bottom: adding one to it
    // leaves a single bit.
    return mask != 0 && hosts != 0 && (hosts & (hosts + 1)) == 0;
}
