/*
 * Builds sample firmware files, in memory and on disk, and reads back the header that marks them.
 * ParseFirmwareHeader uses ReadFirmwareTag for the kind at the start, which also works alone on a
 * header that is still incomplete. WriteSampleFirmware passes a fixed table of kinds and versions
 * through BuildFirmware, whose result depends only on its arguments, so the same payload size
 * gives the same bytes again.
 */
#include "devsim/firmware_image.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "devsim/filler.h"
#include "discovery/device_record.h"

namespace lt::devsim {

int64_t ReadFirmwareTag(const uint8_t* data, size_t size) {
    // The limit keeps bytes after the tag out of the number, and shorter input ends the scan
    // early. For example, "  -42 7" gives -42, since the space stops the digits.
    size_t end = size < FIRMWARE_TAG_SIZE ? size : FIRMWARE_TAG_SIZE;
    size_t i = 0;
    while (i < end && (data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < end && (data[i] == '+' || data[i] == '-')) {
        negative = data[i] == '-';
        ++i;
    }
    int64_t value = 0;  // at most ten digits: no overflow
    while (i < end && data[i] >= '0' && data[i] <= '9') {
        value = value * 10 + (data[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

std::optional<FirmwareHeader> ParseFirmwareHeader(const uint8_t* data, size_t size) {
    // The size test must come first, because the fixed offsets below are read without further
    // checks. Neither the tag nor the payload size is judged here; comparing them with a device or
    // a file is up to the caller.
    if (size < FIRMWARE_HEADER_SIZE || std::memcmp(data + 10, FIRMWARE_MAGIC, 6) != 0) {
        return std::nullopt;
    }
    FirmwareHeader header;
    header.tag = ReadFirmwareTag(data, size);
    const char* version = reinterpret_cast<const char*>(data + 16);
    // The bound matters when a version fills all 24 bytes and has no NUL.
    header.version.assign(version, strnlen(version, FIRMWARE_VERSION_WIDTH));
    // Runs from the highest byte down: bytes 00 10 followed by six zeros give 0x10, then 0x1000,
    // which is 4096.
    for (int i = 7; i >= 0; --i) {
        header.payloadSize = (header.payloadSize << 8) | data[40 + i];
    }
    return header;
}

std::vector<uint8_t> BuildFirmware(uint32_t kind, const std::string& version,
                                   uint64_t payloadSize) {
    std::vector<uint8_t> file(FIRMWARE_HEADER_SIZE + payloadSize);
    std::string tag = std::to_string(kind);
    // A 32-bit kind has at most ten digits, so this only pads; the spaces end the digit scan in
    // ReadFirmwareTag.
    tag.resize(FIRMWARE_TAG_SIZE, ' ');
    std::memcpy(file.data(), tag.data(), FIRMWARE_TAG_SIZE);
    std::memcpy(file.data() + 10, FIRMWARE_MAGIC, 6);
    // A long version is cut to 23 bytes; the zero-filled vector supplies the NUL padding.
    std::memcpy(
        file.data() + 16, version.data(),
        version.size() < FIRMWARE_VERSION_WIDTH ? version.size() : FIRMWARE_VERSION_WIDTH - 1);
    for (int i = 0; i < 8; ++i) {
        file[40 + i] = static_cast<uint8_t>(payloadSize >> (8 * i));
    }
    Filler(SeedFromText(version) ^ kind).Fill(file.data() + FIRMWARE_HEADER_SIZE, payloadSize);
    return file;
}

std::vector<std::string> WriteSampleFirmware(const std::string& folder, uint64_t payloadSize,
                                             std::string* error) {
    struct Sample {
        const char* name;
        uint32_t kind;
        const char* version;
    };
    const Sample samples[] = {
        {"IPC_V2.1.0.img", DEV_TYPE_IPC, "V2.1.0"},
        {"DVR_V3.2.0.tar", DEV_TYPE_DVR, "V3.2.0"},
        {"NVR_V4.3.0.tar", DEV_TYPE_NVR, "V4.3.0"},
    };
    std::error_code code;
    // A failure is not reported here; it shows when the first file cannot be opened.
    std::filesystem::create_directories(folder, code);
    std::vector<std::string> written;
    auto save = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            if (error != nullptr) {
                *error = "cannot write " + path;
            }
            return false;
        }
        written.push_back(path);
        return true;
    };
    for (const Sample& sample : samples) {
        if (!save(folder + "/" + sample.name,
                  BuildFirmware(sample.kind, sample.version, payloadSize))) {
            // Files saved before the failure stay on disk, though their paths are not returned.
            return {};
        }
    }
    // A file the program must refuse: its first ten bytes are no kind code.
    std::vector<uint8_t> other(4096);
    std::memcpy(other.data(), "README    not a firmware file\n", 30);
    if (!save(folder + "/not_firmware.img", other)) {
        return {};
    }
    return written;
}

}  // namespace lt::devsim
