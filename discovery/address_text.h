#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Dotted-quad address text and the 32-bit value whose least significant
// byte is the first octet (the address in network order read as a
// little-endian integer).

// True when `text` holds four numbers 0..255 read as "%d.%d.%d.%d" reads
// them; the text is then rewritten in canonical form in place. Unchanged and
// false otherwise.
bool NormalizeDottedQuad(char* text);

// True when each of the first `length` characters is a decimal digit.
bool IsAllDigits(const char* text, size_t length);

// The dotted-quad text of `value`, NUL-terminated within 16 bytes.
std::array<char, 16> Ipv4ToText(uint32_t value);

// The value of a dotted-quad text; numbers that cannot be read count as 0.
uint32_t TextToIpv4(const char* text);

// True when the canonical dotted quad `text` is a subnet mask with at least
// one network and one host bit: ones from the top bit down, then only
// zeros. Any other mask leaves a device unable to reach its own network.
bool IsSubnetMask(const char* text);
