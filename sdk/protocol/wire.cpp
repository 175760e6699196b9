/*
 * Turns frame headers into bytes and back, and decides how much payload each message type may
 * announce. EncodeHeader and DecodeHeader walk the same six fields in the same order, so a change
 * to one needs the same change in the other and in FRAME_HEADER_SIZE. DecodeHeader asks
 * PayloadLimit for the bound of the type it has just read and refuses a longer announcement. No
 * state is kept between calls.
 */
#include "sdk/protocol/wire.h"

#include <algorithm>

#include "sdk/protocol/byte_io.h"
#include "sdk/protocol/messages.h"

namespace lt::protocol {

// These are upper bounds only: a login request announcing 10 bytes passes here, and its wrong size
// is left for the payload decoder to refuse.
uint32_t PayloadLimit(uint8_t type) {
    switch (type) {
        case MSG_LOGIN_REQUEST:
            return LOGIN_REQUEST_SIZE;
        case MSG_LOGIN_CHALLENGE:
            return LOGIN_CHALLENGE_SIZE;
        case MSG_LOGIN_PROOF:
            return LOGIN_PROOF_SIZE;
        case MSG_LOGIN_RESULT:
            return LOGIN_RESULT_SIZE;
        case MSG_STATUS | REPLY_BIT:
            return STATUS_REPLY_SIZE;
        case MSG_IPC_GET_CONFIG:
            return IPC_GET_CONFIG_SIZE;
        case MSG_IPC_GET_CONFIG | REPLY_BIT:
        case MSG_DVR_GET_CONFIG | REPLY_BIT:
            return MAX_CONFIG_SIZE;
        // The command word precedes the block, so a full write is 4 + 4096 = 4100 bytes; the
        // recorder's write below adds a channel word and reaches 4104.
        case MSG_IPC_SET_CONFIG:
            return 4 + MAX_CONFIG_SIZE;
        case MSG_DVR_GET_CONFIG:
            return DVR_GET_CONFIG_SIZE;
        case MSG_DVR_SET_CONFIG:
            return 8 + MAX_CONFIG_SIZE;
        case MSG_UPGRADE_START:
            return UPGRADE_START_SIZE;
        case MSG_UPGRADE_CHUNK:
            return MAX_PAYLOAD_SIZE;
        case MSG_UPGRADE_PROGRESS:
            return UPGRADE_PROGRESS_SIZE;
        // These types carry nothing after the header, so a single announced byte is already too
        // long.
        case MSG_STATUS:
        case MSG_LOGOUT:
        case MSG_LOGOUT | REPLY_BIT:
        case MSG_IPC_SET_CONFIG | REPLY_BIT:
        case MSG_DVR_ENTER_CONFIG:
        case MSG_DVR_ENTER_CONFIG | REPLY_BIT:
        case MSG_DVR_EXIT_CONFIG:
        case MSG_DVR_EXIT_CONFIG | REPLY_BIT:
        case MSG_DVR_SET_CONFIG | REPLY_BIT:
        case MSG_DVR_RESTORE:
        case MSG_DVR_RESTORE | REPLY_BIT:
        case MSG_DVR_REBOOT:
        case MSG_DVR_REBOOT | REPLY_BIT:
        case MSG_UPGRADE_START | REPLY_BIT:
        case MSG_ERROR:
            return 0;
        // Also reached by known types whose reply form is not listed, such as MSG_UPGRADE_CHUNK
        // with REPLY_BIT.
        default:
            return MAX_UNKNOWN_PAYLOAD;
    }
}

std::array<uint8_t, FRAME_HEADER_SIZE> EncodeHeader(const MessageHeader& header) {
    CByteWriter writer(FRAME_HEADER_SIZE);
    writer.U32(header.magic);
    writer.U8(header.version);
    writer.U8(header.type);
    writer.U16(header.status);
    writer.U32(header.requestId);
    writer.U32(header.length);
    // The fields add up to 4 + 1 + 1 + 2 + 4 + 4 = 16 bytes, exactly the array's size; one more
    // field without a larger FRAME_HEADER_SIZE would make the copy run past its end.
    std::array<uint8_t, FRAME_HEADER_SIZE> out{};
    auto bytes = writer.Take();
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::optional<MessageHeader> DecodeHeader(std::span<const uint8_t> bytes, HeaderError* error) {
    auto fail = [error](HeaderError why) -> std::optional<MessageHeader> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    // Too few bytes are reported as BadMagic, since HeaderError has no value of its own for a
    // short header.
    if (bytes.size() < FRAME_HEADER_SIZE) {
        return fail(HeaderError::BadMagic);
    }
    CByteReader reader(bytes.first(FRAME_HEADER_SIZE));
    MessageHeader header;
    header.magic = reader.U32();
    header.version = reader.U8();
    header.type = reader.U8();
    header.status = reader.U16();
    header.requestId = reader.U32();
    header.length = reader.U32();
    if (header.magic != FRAME_MAGIC) {
        return fail(HeaderError::BadMagic);
    }
    if (header.version != PROTOCOL_VERSION) {
        return fail(HeaderError::BadVersion);
    }
    // Checked last, because type and length mean something only once magic and version match. A
    // status reply announcing 9 bytes fails here, as its limit is 8.
    if (header.length > PayloadLimit(header.type)) {
        return fail(HeaderError::TooLong);
    }
    if (error != nullptr) {
        *error = HeaderError::None;
    }
    return header;
}

}  // namespace lt::protocol
