/*
 * Turns typed text into numbers in two ways. One reads a leading signed number and clamps it, the
 * other takes the whole text as a port or rejects it; neither throws.
 */
#include "ui/decimal_text.h"

#include <cctype>
#include <climits>

namespace lt::ui {

int32_t LeadingDecimalValue(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The negative side reaches one further: "-2147483649" is held at 2147483648 and returned as
    // INT_MIN. Clamping at each digit also keeps the next multiplication within long long.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        if (value > limit) {
            value = limit;
        }
        ++p;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<uint16_t> PortValue(const char* text, bool emptyIsZero) {
    if (text == nullptr || *text == '\0') {
        return emptyIsZero ? std::optional<uint16_t>(0) : std::nullopt;
    }
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return std::nullopt;
        }
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        if (value > 65535) {
            return std::nullopt;  // before it could wrap
        }
    }
    // Reached by "0" and "000" alike, whatever emptyIsZero says.
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace lt::ui
