#pragma once

// The device protocol's frame: a 16-byte little-endian header followed by
// `length` payload bytes. Every length read from a peer is checked against
// the bound of its message type before a byte of payload is stored.
// docs/device-protocol.md describes the whole protocol.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lt::protocol {

constexpr uint32_t FRAME_MAGIC = 0x5044544C;  // "LTDP" on the wire
constexpr uint8_t PROTOCOL_VERSION = 1;
constexpr size_t FRAME_HEADER_SIZE = 16;

// Message types. A reply carries the type of its request with REPLY_BIT set
// and the request's id; unsolicited device messages carry their own types.
enum MessageType : uint8_t {
    MSG_LOGIN_REQUEST = 0x01,    // client: channel, session, user name
    MSG_LOGIN_CHALLENGE = 0x02,  // device: fresh nonce
    MSG_LOGIN_PROOF = 0x03,      // client: HMAC-SHA256 of the nonce
    MSG_LOGIN_RESULT = 0x04,     // device: status; session and device info
    MSG_STATUS = 0x10,           // heartbeat
    MSG_LOGOUT = 0x11,
    MSG_IPC_GET_CONFIG = 0x20,
    MSG_IPC_SET_CONFIG = 0x21,  // also restart and factory restore
    MSG_DVR_ENTER_CONFIG = 0x30,
    MSG_DVR_EXIT_CONFIG = 0x31,
    MSG_DVR_GET_CONFIG = 0x32,
    MSG_DVR_SET_CONFIG = 0x33,
    MSG_DVR_RESTORE = 0x34,
    MSG_DVR_REBOOT = 0x35,
    MSG_UPGRADE_START = 0x40,     // transfer channel only
    MSG_UPGRADE_CHUNK = 0x41,     // client: offset and bytes, no reply
    MSG_UPGRADE_PROGRESS = 0x42,  // device: confirmed bytes, install phase
    MSG_ERROR = 0x7F,             // device: fatal stream error, then close
};
constexpr uint8_t REPLY_BIT = 0x80;

// Status codes carried in the header (0 in requests).
enum Status : uint16_t {
    ST_OK = 0,
    ST_MALFORMED = 1,         // a payload that does not decode
    ST_VERSION = 2,           // unsupported protocol version
    ST_AUTH = 3,              // wrong user name or password
    ST_NOT_LOGGED_IN = 4,     // request before a successful login
    ST_UNKNOWN_TYPE = 5,      // message type the peer does not know
    ST_UNKNOWN_COMMAND = 6,   // configuration command the device does not know
    ST_BAD_SIZE = 7,          // configuration size the command does not take
    ST_BUSY = 8,              // another upgrade is running
    ST_KIND_MISMATCH = 9,     // firmware tag is not the device's kind
    ST_MODE_MISMATCH = 10,    // upgrade mode does not fit the device's kind
    ST_REFUSED = 11,          // the device declines (policy, fault)
    ST_DEVICE_FAILURE = 12,   // the device failed while installing
    ST_NOT_IN_CONFIG = 13,    // recorder configuration call outside Enter/Exit
    ST_UNKNOWN_SESSION = 14,  // transfer login for a session that is gone
    ST_WRONG_CHANNEL = 15,    // request not allowed on this channel
};

// Bounds. A configuration block is at most MAX_CONFIG_SIZE bytes; a firmware
// chunk at most MAX_CHUNK_SIZE; a whole frame at most MAX_FRAME_SIZE.
constexpr uint32_t MAX_CONFIG_SIZE = 4096;
constexpr uint32_t MAX_CHUNK_SIZE = 64 * 1024;
constexpr uint32_t CHUNK_PREFIX_SIZE = 8;  // the chunk's 64-bit offset
constexpr uint32_t MAX_PAYLOAD_SIZE = CHUNK_PREFIX_SIZE + MAX_CHUNK_SIZE;
constexpr size_t MAX_FRAME_SIZE = FRAME_HEADER_SIZE + MAX_PAYLOAD_SIZE;
// Payload bound of a message type that a receiver does not know: enough to
// skip it and answer ST_UNKNOWN_TYPE.
constexpr uint32_t MAX_UNKNOWN_PAYLOAD = MAX_CONFIG_SIZE;

// The header of every frame of the device protocol; the LAN search has a
// header of its own (FrameHeader).
struct MessageHeader {
    uint32_t magic = FRAME_MAGIC;
    uint8_t version = PROTOCOL_VERSION;
    uint8_t type = 0;
    uint16_t status = ST_OK;
    uint32_t requestId = 0;
    uint32_t length = 0;  // payload bytes after the header
};

enum class HeaderError { None, BadMagic, BadVersion, TooLong };

// The largest payload a frame of `type` may carry (replies included).
uint32_t PayloadLimit(uint8_t type);

std::array<uint8_t, FRAME_HEADER_SIZE> EncodeHeader(const MessageHeader& header);

// Decodes the first FRAME_HEADER_SIZE bytes of `bytes` (which must hold at
// least that many) and checks magic, version and the payload bound of the
// type. On refusal `error`, when given, says why.
std::optional<MessageHeader> DecodeHeader(std::span<const uint8_t> bytes, HeaderError* error);

inline bool IsReply(uint8_t type) {
    return (type & REPLY_BIT) != 0;
}

}  // namespace lt::protocol
