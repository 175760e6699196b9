/*
 * Turns the attribute strings of a layout into colours, rectangles, sizes, flags and numbers, and
 * stored ARGB values into QColor for painting. The functions keep no state. ParseSize reads
 * through ParseRect and ParseLength through ParseInt, so a change to either base parser reaches
 * both.
 */
#include "toolkit/internal/attributes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace lt::toolkit {

bool ParseColor(const char* text, DWORD& out) {
    if (!text)
        return false;
    while (*text == ' ')
        ++text;
    const char* digits = text;
    if (*digits == '#')
        ++digits;
    else if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    else
        return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(digits, &end, 16);
    size_t count = static_cast<size_t>(end - digits);
    // Six digits carry no alpha, so it is filled in as opaque: "#2F6FED" becomes 0xFF2F6FED.
    // Counts other than 6 and 8 fail before out is written.
    if (count == 6)
        value |= 0xFF000000ul;
    else if (count != 8)
        return false;
    out = static_cast<DWORD>(value);
    return true;
}

namespace {

long ClampedTo(long value, long limit) {
    return std::clamp(value, -limit, limit);
}

}  // namespace

RECT ParseRect(const char* text) {
    RECT rc;
    if (!text)
        return rc;
    LONG* parts[] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const char* p = text;
    for (LONG* part : parts) {
        char* end = nullptr;
        *part = static_cast<LONG>(ClampedTo(std::strtol(p, &end, 10), MAX_LAYOUT_VALUE));
        // strtol leaves end at p when it finds no number; that part has by then been set to 0 and
        // parsing stops, so "4,,8" gives left 4, top 0 and never reads the 8.
        if (end == p)
            break;
        p = end;
        while (*p == ' ')
            ++p;
        if (*p != ',')
            break;
        ++p;
    }
    return rc;
}

SIZE ParseSize(const char* text) {
    RECT rc = ParseRect(text);
    return SIZE{rc.left, rc.top};
}

bool ParseBool(const char* text) {
    return text && (Equals(text, "true") || Equals(text, "1") || Equals(text, "TRUE") ||
                    Equals(text, "True"));
}

int ParseInt(const char* text) {
    if (!text)
        return 0;
    long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int ParseLength(const char* text) {
    return static_cast<int>(ClampedTo(ParseInt(text), MAX_LAYOUT_VALUE));
}

bool Equals(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

QColor FillColor(DWORD argb) {
    if ((argb >> 24) == 0)
        return QColor();
    return QColor::fromRgba(argb);
}

QColor InkColor(DWORD argb) {
    if ((argb >> 24) == 0)
        argb |= 0xFF000000u;
    return QColor::fromRgba(argb);
}

}  // namespace lt::toolkit
