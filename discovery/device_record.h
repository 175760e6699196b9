#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte order on the wire is little-endian; the record is copied to and from
// datagrams byte for byte, so this build only supports little-endian hosts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host required");

// One device as the LAN discovery protocol carries it: the exact 276-byte
// wire image. Reserved ranges are never interpreted and travel back to the
// device unchanged.
#pragma pack(push, 1)
struct DeviceRecord {
    uint8_t reserved0[4];
    uint32_t dataPort;
    uint8_t reserved8[4];
    char deviceId[24];
    char mac[24];
    char ip[16];
    char subMask[16];
    char gateway[16];
    char version[24];
    uint8_t reserved132[4];
    char dnsServer[16];
    uint8_t reserved152[18];
    uint16_t httpPort;
    uint8_t reserved172[28];
    uint32_t devType;
    uint8_t reserved204[72];
};
#pragma pack(pop)

static_assert(sizeof(DeviceRecord) == 276);
static_assert(offsetof(DeviceRecord, reserved0) == 0);
static_assert(offsetof(DeviceRecord, dataPort) == 4);
static_assert(offsetof(DeviceRecord, reserved8) == 8);
static_assert(offsetof(DeviceRecord, deviceId) == 12);
static_assert(offsetof(DeviceRecord, mac) == 36);
static_assert(offsetof(DeviceRecord, ip) == 60);
static_assert(offsetof(DeviceRecord, subMask) == 76);
static_assert(offsetof(DeviceRecord, gateway) == 92);
static_assert(offsetof(DeviceRecord, version) == 108);
static_assert(offsetof(DeviceRecord, reserved132) == 132);
static_assert(offsetof(DeviceRecord, dnsServer) == 136);
static_assert(offsetof(DeviceRecord, reserved152) == 152);
static_assert(offsetof(DeviceRecord, httpPort) == 170);
static_assert(offsetof(DeviceRecord, reserved172) == 172);
static_assert(offsetof(DeviceRecord, devType) == 200);
static_assert(offsetof(DeviceRecord, reserved204) == 204);

// Device kind codes; also the tags at the start of firmware files.
constexpr uint32_t DEV_TYPE_IPC = 0x48510001;
constexpr uint32_t DEV_TYPE_DVR = 0x48510002;
constexpr uint32_t DEV_TYPE_NVR = 0x48510003;

namespace lt::discovery {

// A fixed-width text field read up to its first NUL, never past its width.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string_view(field, length);
}

// Copies `text` into a fixed-width field, cut to fit and always
// NUL-terminated, with the rest of the field zeroed. A cut never splits a
// UTF-8 letter: it moves back to where the letter begins, so that a text
// that was UTF-8 stays UTF-8.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    size_t length = text.size() < N - 1 ? text.size() : N - 1;
    if (length < text.size()) {
        // A continuation byte (10xxxxxx) at the cut belongs to the letter
        // before it; at most three of them follow a letter's first byte.
        for (int back = 0; back < 3 && length > 0 &&
                           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
             ++back) {
            --length;
        }
    }
    for (size_t i = 0; i < N; ++i) {
        field[i] = i < length ? text[i] : '\0';
    }
}

}  // namespace lt::discovery
