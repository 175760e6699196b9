#pragma once

// Payloads of the device protocol's messages: plain structures with an
// encoder and a decoder each. Decoders are pure functions over the payload
// bytes; they return nothing when the size or a field is wrong. Spans in a
// decoded structure point into the decoded payload.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sdk/protocol/device_info.h"
#include "sdk/protocol/login_proof.h"
#include "sdk/protocol/wire.h"

namespace lt::protocol {

// Which connection a login opens: the control connection of a login, or the
// firmware transfer connection that joins an existing session.
enum Channel : uint8_t { CHANNEL_CONTROL = 0, CHANNEL_TRANSFER = 1 };

constexpr size_t USER_NAME_SIZE = 32;

struct LoginRequest {
    uint8_t channel = CHANNEL_CONTROL;
    uint32_t sessionId = 0;  // the session a transfer joins; 0 for control
    char user[USER_NAME_SIZE] = {};
};
constexpr size_t LOGIN_REQUEST_SIZE = 40;

struct LoginChallenge {
    Nonce nonce{};
};
constexpr size_t LOGIN_CHALLENGE_SIZE = 32;

struct LoginProofMessage {
    Digest proof{};
};
constexpr size_t LOGIN_PROOF_SIZE = 32;

// Successful control login; a transfer login's result has no payload.
struct LoginResult {
    uint32_t sessionId = 0;
    _net_sdk_deviceinfo info{};
};
constexpr size_t LOGIN_RESULT_SIZE = 4 + sizeof(_net_sdk_deviceinfo);

enum DeviceState : uint32_t { DEVICE_RUNNING = 1, DEVICE_UPGRADING = 2 };
struct StatusReply {
    uint32_t state = DEVICE_RUNNING;
    uint32_t uptimeSeconds = 0;
};
constexpr size_t STATUS_REPLY_SIZE = 8;

struct IpcGetConfig {
    uint32_t command = 0;
    uint32_t size = 0;  // the caller's buffer size
};
constexpr size_t IPC_GET_CONFIG_SIZE = 8;

struct IpcSetConfig {
    uint32_t command = 0;
    std::span<const uint8_t> data;  // at most MAX_CONFIG_SIZE, may be empty
};

struct DvrGetConfig {
    uint32_t command = 0;
    int32_t channel = -1;
    uint32_t size = 0;
};
constexpr size_t DVR_GET_CONFIG_SIZE = 12;

struct DvrSetConfig {
    uint32_t command = 0;
    int32_t channel = -1;
    std::span<const uint8_t> data;
};

constexpr size_t FIRMWARE_TAG_SIZE = 10;
struct UpgradeStart {
    uint32_t mode = 0;                 // 0 recorders, 1 every other kind
    uint64_t size = 0;                 // total bytes of the file that follows in chunks
    char tag[FIRMWARE_TAG_SIZE] = {};  // the file's first 10 bytes
};
constexpr size_t UPGRADE_START_SIZE = 32;

struct UpgradeChunk {
    uint64_t offset = 0;            // must equal the bytes sent before it
    std::span<const uint8_t> data;  // 1..MAX_CHUNK_SIZE bytes
};

enum UpgradePhase : uint32_t {
    PHASE_RECEIVING = 1,   // `confirmed` bytes are stored
    PHASE_INSTALLING = 2,  // `percent` of the install is done
    PHASE_DONE = 3,        // installed; the device restarts now
    PHASE_FAILED = 4,      // header status says why
};
struct UpgradeProgress {
    uint32_t phase = PHASE_RECEIVING;
    uint32_t percent = 0;  // 0..100, install phase only
    uint64_t confirmed = 0;
};
constexpr size_t UPGRADE_PROGRESS_SIZE = 16;

// A whole frame: header (with length set from the payload) and payload.
std::vector<uint8_t> EncodeFrame(uint8_t type, uint16_t status, uint32_t requestId,
                                 std::span<const uint8_t> payload = {});

std::vector<uint8_t> EncodeLoginRequest(const LoginRequest& message);
std::optional<LoginRequest> DecodeLoginRequest(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeLoginChallenge(const LoginChallenge& message);
std::optional<LoginChallenge> DecodeLoginChallenge(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeLoginProof(const LoginProofMessage& message);
std::optional<LoginProofMessage> DecodeLoginProof(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeLoginResult(const LoginResult& message);
std::optional<LoginResult> DecodeLoginResult(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeStatusReply(const StatusReply& message);
std::optional<StatusReply> DecodeStatusReply(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeIpcGetConfig(const IpcGetConfig& message);
std::optional<IpcGetConfig> DecodeIpcGetConfig(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeIpcSetConfig(const IpcSetConfig& message);
std::optional<IpcSetConfig> DecodeIpcSetConfig(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeDvrGetConfig(const DvrGetConfig& message);
std::optional<DvrGetConfig> DecodeDvrGetConfig(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeDvrSetConfig(const DvrSetConfig& message);
std::optional<DvrSetConfig> DecodeDvrSetConfig(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeUpgradeStart(const UpgradeStart& message);
std::optional<UpgradeStart> DecodeUpgradeStart(std::span<const uint8_t> payload);

// The chunk's payload prefix (its offset); the data follows it in the frame.
std::vector<uint8_t> EncodeUpgradeChunk(const UpgradeChunk& message);
std::optional<UpgradeChunk> DecodeUpgradeChunk(std::span<const uint8_t> payload);

std::vector<uint8_t> EncodeUpgradeProgress(const UpgradeProgress& message);
std::optional<UpgradeProgress> DecodeUpgradeProgress(std::span<const uint8_t> payload);

// A configuration reply carries the block itself (at most MAX_CONFIG_SIZE).
std::optional<std::span<const uint8_t>> DecodeConfigReply(std::span<const uint8_t> payload);

// The user name of a request as text, up to its first NUL.
std::string_view UserNameText(const LoginRequest& message);

}  // namespace lt::protocol
