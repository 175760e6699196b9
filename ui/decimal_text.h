#pragma once

#include <cstdint>

namespace lt::ui {

// The number at the start of `text` as atoi reads it: leading white space
// and one sign accepted, reading stops at the first non-digit, no digits
// give 0. Values beyond the int range are clamped instead of being
// undefined.
int32_t LeadingDecimalValue(const char* text);

// The value of a text already known to be all digits, reduced modulo 2^32
// (so that a 16-bit field can take the low 16 bits); an empty text gives 0.
uint32_t DigitsValue(const char* text);

}  // namespace lt::ui
