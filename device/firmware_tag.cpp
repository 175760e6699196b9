/*
 * Reads the head of a firmware file and turns its leading decimal text into a device kind code
 * that callers can check against the known kinds.
 */
#include "device/firmware_tag.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "discovery/device_record.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int64_t FirmwareTag(const char* bytes, size_t size) {
    // White space and sign use up part of the ten bytes, so a signed number has at most nine
    // digits left.
    const size_t end = size < FIRMWARE_TAG_BYTES ? size : FIRMWARE_TAG_BYTES;
    size_t i = 0;
    while (i < end && IsSpace(bytes[i])) {
        ++i;
    }
    bool negative = false;
    if (i < end && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < end && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        // For "-12x" the value goes 1, 12, stops at the x and is returned as -12.
        value = value * 10 + (bytes[i] - '0');
    }
    return negative ? -value : value;
}

bool IsFirmwareTag(int64_t tag) {
    return tag == DEV_TYPE_IPC || tag == DEV_TYPE_DVR || tag == DEV_TYPE_NVR;
}

FirmwareHead ReadFirmwareHead(const std::string& path) {
    FirmwareHead head;
    // Only a plain file: a folder has no bytes, and opening a pipe would
    // wait for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return head;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return head;
    }
    head.opened = true;
    char bytes[FIRMWARE_TAG_BYTES] = {};
    file.read(bytes, sizeof(bytes));
    // A file shorter than the buffer makes the read fail, yet gcount still tells how many bytes
    // arrived; an empty file ends as opened, 0 bytes, tag 0.
    head.bytesRead = static_cast<size_t>(file.gcount());
    head.tag = FirmwareTag(bytes, head.bytesRead);
    return head;
}
