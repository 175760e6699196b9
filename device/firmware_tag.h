#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A firmware file says which kind of device it is for in its first ten
// bytes: the device kind code as decimal text.
inline constexpr size_t FIRMWARE_TAG_BYTES = 10;

// The number at the start of `bytes` (at most the first FIRMWARE_TAG_BYTES
// count), read as atoi reads text: leading white space, an optional sign,
// then decimal digits up to the first other byte. 0 when there are no
// digits. Ten digits cannot overflow the result, so any file is safe to read.
int64_t FirmwareTag(const char* bytes, size_t size);

// True when `tag` is one of the three device kind codes.
bool IsFirmwareTag(int64_t tag);

// What the head of a chosen file says.
struct FirmwareHead {
    bool opened = false;   // the file could be opened for reading
    size_t bytesRead = 0;  // of its first FIRMWARE_TAG_BYTES
    int64_t tag = 0;       // FirmwareTag of what was read
};
FirmwareHead ReadFirmwareHead(const std::string& path);
