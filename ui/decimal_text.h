#pragma once

#include <cstdint>
#include <optional>

namespace lt::ui {

// The number at the start of `text` as atoi reads it: leading white space
// and one sign accepted, reading stops at the first non-digit, no digits
// give 0. Values beyond the int range are clamped instead of being
// undefined.
int32_t LeadingDecimalValue(const char* text);

// The port a typed text names: decimal digits only, 1 to 65535 (leading
// zeros allowed). An empty text gives 0 when `emptyIsZero`; every other
// text (signs, blanks, 0, numbers beyond 65535) gives none.
std::optional<uint16_t> PortValue(const char* text, bool emptyIsZero);

}  // namespace lt::ui
