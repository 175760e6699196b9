/*
 * Checks the discovery datagrams byte by byte, and the helpers that read and name what they carry.
 * A frame is a 16-byte header, with the command in bytes 0 and 1 and the length in bytes 4 to 7,
 * followed in replies and network changes by a record of up to 276 bytes or, in a reply, even
 * more. The acceptance tests build buffers whose header may disagree with their real size; the
 * others compare built frames, text fields and kind names with fixed values.
 */
#include "discovery/discovery_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "discovery/device_kind.h"

using lt::discovery::BuildNetworkChange;
using lt::discovery::BuildSearchRequest;
using lt::discovery::FieldText;
using lt::discovery::IsRecorderKind;
using lt::discovery::KindPlace;
using lt::discovery::NETWORK_CHANGE_SIZE;
using lt::discovery::SetFieldText;

namespace {

// `length` goes into the header and `size` sets the real buffer, so a test can make the two
// disagree. Under 16 bytes there is no room for a header and the buffer stays zero.
std::vector<uint8_t> Datagram(uint16_t command, uint32_t length, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    if (size >= 16) {
        std::memcpy(bytes.data(), &command, 2);
        std::memcpy(bytes.data() + 4, &length, 4);
    }
    return bytes;
}

}  // namespace

TEST(IsAcceptableReply, SizeMustMatchLengthAndCommandMustBeSearch) {
    // The size has to be exactly 16 + length: 16 + 276 = 292 passes, 291 and 293 do not. The
    // length need not be that of a full record, so 100 with 116 and 400 with 416 pass as well.
    struct {
        const char* name;
        uint16_t command;
        uint32_t length;
        size_t size;
        bool accepted;
    } cases[] = {
        {"full reply", CMD_SEARCH, 276, 292, true},
        {"header only", CMD_SEARCH, 0, 16, true},
        {"short record", CMD_SEARCH, 100, 116, true},
        {"long record", CMD_SEARCH, 400, 416, true},
        {"one byte short", CMD_SEARCH, 276, 291, false},
        {"one byte long", CMD_SEARCH, 276, 293, false},
        {"change command", CMD_SET_NETWORK, 276, 292, false},
        {"other command", 0x1234, 276, 292, false},
        {"shorter than a header", CMD_SEARCH, 0, 15, false},
        {"length wraps", CMD_SEARCH, 0xFFFFFFF0u + 16u, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Datagram(c.command, c.length, c.size);
        EXPECT_EQ(IsAcceptableReply(bytes.data(), bytes.size()), c.accepted);
    }
}

TEST(IsAcceptableReply, ReservedHeaderBytesAreNotLookedAt) {
    std::vector<uint8_t> bytes = Datagram(CMD_SEARCH, 276, 292);
    // Bytes 2 and 9 belong to neither the command nor the length.
    bytes[2] = 0xFF;
    bytes[9] = 0xAB;
    EXPECT_TRUE(IsAcceptableReply(bytes.data(), bytes.size()));
}

TEST(DiscoveryFrames, SearchRequestAndNetworkChangeBytes) {
    uint8_t request[16];
    ASSERT_EQ(BuildSearchRequest(request), 16u);
    EXPECT_EQ(request[0], 0x51);
    EXPECT_EQ(request[1], 0xA8);
    for (int i = 2; i < 16; ++i) {
        EXPECT_EQ(request[i], 0) << i;
    }

    DeviceRecord record;
    for (size_t i = 0; i < sizeof record; ++i) {
        // Neighbouring bytes differ and the pattern repeats after 256 bytes (byte 0 is 3, byte 1
        // is 10, byte 37 wraps to 6), so a copy shifted by a few bytes would not compare equal.
        reinterpret_cast<uint8_t*>(&record)[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    uint8_t change[NETWORK_CHANGE_SIZE];
    ASSERT_EQ(BuildNetworkChange(record, change), 292u);
    EXPECT_EQ(change[0], 0x61);
    EXPECT_EQ(change[1], 0xA8);
    // This range includes the length field: a network change leaves it zero although 276 bytes of
    // record follow, unlike a reply.
    for (int i = 2; i < 16; ++i) {
        EXPECT_EQ(change[i], 0) << i;
    }
    EXPECT_EQ(std::memcmp(change + 16, &record, sizeof record), 0);
}

TEST(DeviceRecord, TextFieldsAreNeverReadPastTheirWidth) {
    DeviceRecord record{};
    std::memset(record.mac, 'A', sizeof record.mac);  // 24 characters, no NUL
    record.ip[0] = 'X';                               // the field after it
    // Reading on to the next NUL would take in the X and give 25 characters.
    EXPECT_EQ(FieldText(record.mac), std::string(24, 'A'));

    SetFieldText(record.version, std::string(40, 'v'));
    // The field holds 24 bytes, so 40 characters are cut to 23 and the last byte is kept for the
    // NUL.
    EXPECT_EQ(FieldText(record.version), std::string(23, 'v'));
    EXPECT_EQ(record.version[23], '\0');
}

TEST(DeviceKindName, ListAndDialogFallbacks) {
    struct {
        uint32_t code;
        const char* list;
        const char* dialog;
    } cases[] = {
        {DEV_TYPE_DVR, "DVR", "DVR"},
        {DEV_TYPE_NVR, "NVR", "NVR"},
        {DEV_TYPE_IPC, "IPC", "IPC"},
        {0, "Unknown", "Unknown Device"},
        {0x48510004, "Unknown", "Unknown Device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(DeviceKindName(c.code, KindPlace::List), c.list);
        // A code outside the three kinds gets a fallback text that depends on the place it is
        // shown in.
        EXPECT_STREQ(DeviceKindName(c.code, KindPlace::InfoDialog), c.dialog);
    }
    EXPECT_TRUE(IsRecorderKind(DEV_TYPE_DVR));
    EXPECT_TRUE(IsRecorderKind(DEV_TYPE_NVR));
    EXPECT_FALSE(IsRecorderKind(DEV_TYPE_IPC));
}
