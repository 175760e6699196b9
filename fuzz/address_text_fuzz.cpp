// Address texts as typed or received, checked against what sscanf reads
// from them with "%d.%d.%d.%d".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "discovery/address_text.h"

namespace {

// sscanf's "%d" has no defined result for a number beyond int; such texts
// are left out of the comparison (the functions still read them).
bool HasHugeNumber(const std::string& text) {
    size_t digits = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (digits > 0 || c != '0') {
                ++digits;
            }
            if (digits > 9) {
                return true;
            }
        } else {
            digits = 0;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first NUL, as a C text arrives

    // The canonical form is written in place: an exact-size copy lets the
    // address sanitizer see any write past the text.
    std::string canonical = text;
    bool normalized = NormalizeDottedQuad(canonical.data());
    uint32_t value = TextToIpv4(text.c_str());

    if (!HasHugeNumber(text)) {
        int n[4] = {0, 0, 0, 0};
        int read = std::sscanf(text.c_str(), "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
        bool expected = read == 4;
        uint32_t expectedValue = 0;
        for (int i = 0; i < 4; ++i) {
            expected = expected && n[i] >= 0 && n[i] <= 255;
            expectedValue |= (static_cast<uint32_t>(n[i]) & 0xFF) << (8 * i);
        }
        if (normalized != expected || value != expectedValue) {
            __builtin_trap();
        }
    }
    if (normalized) {
        canonical = canonical.c_str();
        if (Ipv4ToText(value).data() != canonical) {
            __builtin_trap();
        }
        if (TextToIpv4(canonical.c_str()) != value) {
            __builtin_trap();
        }
    } else if (canonical != text) {
        __builtin_trap();  // a refused text is left unchanged
    }
    if (IsAllDigits(text.c_str(), text.size()) !=
        (text.find_first_not_of("0123456789") == std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
