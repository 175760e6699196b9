/*
 * Builds and parses the payloads of the protocol's messages and joins a header and a payload into
 * one frame. The decoders check the payload's size before they read a field and return nothing for
 * a wrong one; some also refuse values out of range. Configuration blocks and firmware chunks are
 * decoded as views into the payload, so the received frame must outlive the decoded message. A
 * change to a layout has to be made in the encoder and the decoder together.
 */
#include "sdk/protocol/messages.h"

#include <cstring>

#include "sdk/protocol/byte_io.h"

namespace lt::protocol {

// The payload's size must fit the header's 32-bit length field.
std::vector<uint8_t> EncodeFrame(uint8_t type, uint16_t status, uint32_t requestId,
                                 std::span<const uint8_t> payload) {
    MessageHeader header;
    header.type = type;
    header.status = status;
    header.requestId = requestId;
    header.length = static_cast<uint32_t>(payload.size());
    auto head = EncodeHeader(header);
    std::vector<uint8_t> frame(head.size() + payload.size());
    std::memcpy(frame.data(), head.data(), head.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!payload.empty()) {
        std::memcpy(frame.data() + head.size(), payload.data(), payload.size());
    }
    return frame;
}

// Layout: channel at 0, three zero bytes, session id at 4, user name from 8. The whole name field
// is sent, including the bytes after the name's end.
std::vector<uint8_t> EncodeLoginRequest(const LoginRequest& message) {
    CByteWriter writer(LOGIN_REQUEST_SIZE);
    writer.U8(message.channel);
    writer.Zeros(3);
    writer.U32(message.sessionId);
    writer.Bytes(message.user, USER_NAME_SIZE);
    return writer.Take();
}

std::optional<LoginRequest> DecodeLoginRequest(std::span<const uint8_t> payload) {
    if (payload.size() != LOGIN_REQUEST_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    LoginRequest message;
    message.channel = reader.U8();
    // The padding is passed over without a look, so other values than zero are accepted there.
    reader.Skip(3);
    message.sessionId = reader.U32();
    reader.Bytes(message.user, USER_NAME_SIZE);
    // AtEnd also catches a field list that no longer adds up to LOGIN_REQUEST_SIZE.
    if (!reader.AtEnd() ||
        (message.channel != CHANNEL_CONTROL && message.channel != CHANNEL_TRANSFER)) {
        return std::nullopt;
    }
    // The name must end inside its field.
    if (std::memchr(message.user, 0, USER_NAME_SIZE) == nullptr) {
        return std::nullopt;
    }
    return message;
}

// The view points into the message and must not outlive it. A name from DecodeLoginRequest has its
// terminating zero; the fallback to the full field serves a message filled in elsewhere that has
// none.
std::string_view UserNameText(const LoginRequest& message) {
    const void* end = std::memchr(message.user, 0, USER_NAME_SIZE);
    size_t length = end != nullptr ? static_cast<const char*>(end) - message.user : USER_NAME_SIZE;
    return std::string_view(message.user, length);
}

namespace {

template <size_t N>
std::vector<uint8_t> EncodeFixed(const std::array<uint8_t, N>& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Exactly N bytes or nothing, so a short value is never filled up with zeros and taken for a whole
// one.
template <size_t N>
std::optional<std::array<uint8_t, N>> DecodeFixed(std::span<const uint8_t> payload) {
    if (payload.size() != N) {
        return std::nullopt;
    }
    std::array<uint8_t, N> out{};
    std::memcpy(out.data(), payload.data(), N);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeLoginChallenge(const LoginChallenge& message) {
    return EncodeFixed(message.nonce);
}

std::optional<LoginChallenge> DecodeLoginChallenge(std::span<const uint8_t> payload) {
    auto nonce = DecodeFixed<NONCE_SIZE>(payload);
    if (!nonce) {
        return std::nullopt;
    }
    return LoginChallenge{*nonce};
}

std::vector<uint8_t> EncodeLoginProof(const LoginProofMessage& message) {
    return EncodeFixed(message.proof);
}

// Nonce and proof are both 32 bare bytes, so the size check cannot tell them apart; the caller
// must pick the decoder by the frame's type.
std::optional<LoginProofMessage> DecodeLoginProof(std::span<const uint8_t> payload) {
    auto proof = DecodeFixed<DIGEST_SIZE>(payload);
    if (!proof) {
        return std::nullopt;
    }
    return LoginProofMessage{*proof};
}

std::vector<uint8_t> EncodeLoginResult(const LoginResult& message) {
    CByteWriter writer(LOGIN_RESULT_SIZE);
    writer.U32(message.sessionId);
    // The information block is a packed little-endian structure already.
    writer.Bytes(&message.info, sizeof(message.info));
    return writer.Take();
}

std::optional<LoginResult> DecodeLoginResult(std::span<const uint8_t> payload) {
    if (payload.size() != LOGIN_RESULT_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    LoginResult message;
    message.sessionId = reader.U32();
    // Copied whole without converting each field, so the numbers inside come out right on a
    // little-endian host.
    reader.Bytes(&message.info, sizeof(message.info));
    // Session id 0 is refused, so a decoded result has a nonzero one.
    if (!reader.AtEnd() || message.sessionId == 0) {
        return std::nullopt;
    }
    return message;
}

std::vector<uint8_t> EncodeStatusReply(const StatusReply& message) {
    CByteWriter writer(STATUS_REPLY_SIZE);
    writer.U32(message.state);
    writer.U32(message.uptimeSeconds);
    return writer.Take();
}

// The state is passed on as sent; no value of it is refused here.
std::optional<StatusReply> DecodeStatusReply(std::span<const uint8_t> payload) {
    if (payload.size() != STATUS_REPLY_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    StatusReply message;
    message.state = reader.U32();
    message.uptimeSeconds = reader.U32();
    return message;
}

std::vector<uint8_t> EncodeIpcGetConfig(const IpcGetConfig& message) {
    CByteWriter writer(IPC_GET_CONFIG_SIZE);
    writer.U32(message.command);
    writer.U32(message.size);
    return writer.Take();
}

// The size asked for is not bounded here. A reply above MAX_CONFIG_SIZE is turned down by
// DecodeConfigReply on the asking side.
std::optional<IpcGetConfig> DecodeIpcGetConfig(std::span<const uint8_t> payload) {
    if (payload.size() != IPC_GET_CONFIG_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    IpcGetConfig message;
    message.command = reader.U32();
    message.size = reader.U32();
    return message;
}

// The block carries no length of its own: it is whatever follows the 4 command bytes up to the
// payload's end.
std::vector<uint8_t> EncodeIpcSetConfig(const IpcSetConfig& message) {
    CByteWriter writer(4 + message.data.size());
    writer.U32(message.command);
    writer.Bytes(message.data.data(), message.data.size());
    return writer.Take();
}

std::optional<IpcSetConfig> DecodeIpcSetConfig(std::span<const uint8_t> payload) {
    // Exactly 4 bytes is valid: a command with an empty block.
    if (payload.size() < 4 || payload.size() > 4 + MAX_CONFIG_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    IpcSetConfig message;
    message.command = reader.U32();
    message.data = reader.Rest();
    return message;
}

std::vector<uint8_t> EncodeDvrGetConfig(const DvrGetConfig& message) {
    CByteWriter writer(DVR_GET_CONFIG_SIZE);
    writer.U32(message.command);
    // The signed channel travels as its bit pattern: -1 is sent as FF FF FF FF, and the decoder's
    // cast turns it back into -1.
    writer.U32(static_cast<uint32_t>(message.channel));
    writer.U32(message.size);
    return writer.Take();
}

std::optional<DvrGetConfig> DecodeDvrGetConfig(std::span<const uint8_t> payload) {
    if (payload.size() != DVR_GET_CONFIG_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    DvrGetConfig message;
    message.command = reader.U32();
    message.channel = static_cast<int32_t>(reader.U32());
    message.size = reader.U32();
    return message;
}

std::vector<uint8_t> EncodeDvrSetConfig(const DvrSetConfig& message) {
    CByteWriter writer(8 + message.data.size());
    writer.U32(message.command);
    writer.U32(static_cast<uint32_t>(message.channel));
    writer.Bytes(message.data.data(), message.data.size());
    return writer.Take();
}

std::optional<DvrSetConfig> DecodeDvrSetConfig(std::span<const uint8_t> payload) {
    // The command and channel take 8 bytes and the rest is the block, so a payload of 20 bytes
    // carries 12 bytes of data.
    if (payload.size() < 8 || payload.size() > 8 + MAX_CONFIG_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    DvrSetConfig message;
    message.command = reader.U32();
    message.channel = static_cast<int32_t>(reader.U32());
    message.data = reader.Rest();
    return message;
}

// Layout: mode at 0, four zero bytes, size at 8, tag from 16, six zero bytes at the end.
std::vector<uint8_t> EncodeUpgradeStart(const UpgradeStart& message) {
    CByteWriter writer(UPGRADE_START_SIZE);
    writer.U32(message.mode);
    writer.Zeros(4);
    writer.U64(message.size);
    writer.Bytes(message.tag, FIRMWARE_TAG_SIZE);
    writer.Zeros(6);
    return writer.Take();
}

std::optional<UpgradeStart> DecodeUpgradeStart(std::span<const uint8_t> payload) {
    if (payload.size() != UPGRADE_START_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    UpgradeStart message;
    message.mode = reader.U32();
    reader.Skip(4);
    message.size = reader.U64();
    reader.Bytes(message.tag, FIRMWARE_TAG_SIZE);
    // The six closing bytes stay unread, so AtEnd would be false here; the length was settled by
    // the size check above.
    if (message.mode > 1) {
        return std::nullopt;
    }
    return message;
}

std::vector<uint8_t> EncodeUpgradeChunk(const UpgradeChunk& message) {
    CByteWriter writer(CHUNK_PREFIX_SIZE + message.data.size());
    writer.U64(message.offset);
    writer.Bytes(message.data.data(), message.data.size());
    return writer.Take();
}

std::optional<UpgradeChunk> DecodeUpgradeChunk(std::span<const uint8_t> payload) {
    // A chunk without data is refused, so each decoded chunk carries at least one byte. The upper
    // bound covers the offset prefix too, which leaves MAX_PAYLOAD_SIZE - CHUNK_PREFIX_SIZE for
    // data.
    if (payload.size() <= CHUNK_PREFIX_SIZE || payload.size() > MAX_PAYLOAD_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    UpgradeChunk message;
    // Whether the offset lies within the firmware is left to the caller, since the total size
    // comes in UpgradeStart.
    message.offset = reader.U64();
    message.data = reader.Rest();
    return message;
}

std::vector<uint8_t> EncodeUpgradeProgress(const UpgradeProgress& message) {
    CByteWriter writer(UPGRADE_PROGRESS_SIZE);
    writer.U32(message.phase);
    writer.U32(message.percent);
    writer.U64(message.confirmed);
    return writer.Take();
}

std::optional<UpgradeProgress> DecodeUpgradeProgress(std::span<const uint8_t> payload) {
    if (payload.size() != UPGRADE_PROGRESS_SIZE) {
        return std::nullopt;
    }
    CByteReader reader(payload);
    UpgradeProgress message;
    message.phase = reader.U32();
    message.percent = reader.U32();
    message.confirmed = reader.U64();
    // The phases are checked as one unbroken range, so a new phase must be numbered between these
    // two or the range widened. The confirmed count passes unchecked, as this message has no total
    // to compare it with.
    if (message.phase < PHASE_RECEIVING || message.phase > PHASE_FAILED || message.percent > 100) {
        return std::nullopt;
    }
    return message;
}

// An empty payload gives an empty block, which is not the same as no value. The result is a view,
// so the reply must live until the block has been copied, as CopyBlock does.
std::optional<std::span<const uint8_t>> DecodeConfigReply(std::span<const uint8_t> payload) {
    if (payload.size() > MAX_CONFIG_SIZE) {
        return std::nullopt;
    }
    return payload;
}

}  // namespace lt::protocol
