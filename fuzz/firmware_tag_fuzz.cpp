// The head of a chosen firmware file, checked against strtoll of its first
// ten bytes (atoi's reading, without its undefined overflow).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/firmware_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    int64_t tag = FirmwareTag(bytes, size);
    char head[FIRMWARE_TAG_BYTES + 1] = {};
    std::memcpy(head, bytes, size < FIRMWARE_TAG_BYTES ? size : FIRMWARE_TAG_BYTES);
    if (tag != std::strtoll(head, nullptr, 10)) {
        __builtin_trap();
    }
    IsFirmwareTag(tag);
    return 0;
}
