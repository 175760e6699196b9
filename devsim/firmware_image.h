#pragma once

// The sample firmware format the emulated devices install:
//
//   offset  width  content
//   0       10     kind tag: the device kind code as ten decimal digits
//   10      6      "LTFW01"
//   16      24     version text the device reports after the install,
//                  NUL-padded
//   40      8      payload size, unsigned 64-bit little-endian
//   48      ...    payload (its content is not looked at)
//
// A device refuses a file whose tag is not its own kind as soon as the first
// ten bytes have arrived, and fails the install when the rest of the header
// is not as above or the file's size is not the header plus the payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lt::devsim {

constexpr size_t FIRMWARE_TAG_SIZE = 10;
constexpr size_t FIRMWARE_HEADER_SIZE = 48;
constexpr char FIRMWARE_MAGIC[] = "LTFW01";
constexpr size_t FIRMWARE_VERSION_WIDTH = 24;

// The tag of the first bytes of a file read the way the system reads it:
// leading white space, an optional sign, then decimal digits, within the
// first ten bytes. 0 when there are no digits.
int64_t ReadFirmwareTag(const uint8_t* data, size_t size);

struct FirmwareHeader {
    int64_t tag = 0;
    std::string version;
    uint64_t payloadSize = 0;
};

// The header of a complete 48-byte prefix; none when its magic is wrong.
std::optional<FirmwareHeader> ParseFirmwareHeader(const uint8_t* data, size_t size);

// A sample file: header and `payloadSize` bytes of stable content.
std::vector<uint8_t> BuildFirmware(uint32_t kind, const std::string& version, uint64_t payloadSize);

// Writes one sample file per kind (and one file that is no firmware) into
// `folder`, which is created when missing. Returns the paths written; empty
// with `error` set when a file cannot be written.
std::vector<std::string> WriteSampleFirmware(const std::string& folder, uint64_t payloadSize,
                                             std::string* error);

}  // namespace lt::devsim
