// A byte stream from a peer of the device protocol, on either side. The
// frame reader (the client's and the emulator's control connections) and the
// in-place frame stream (a receiver of firmware) split it into the same
// frames and break at the same header; every frame's payload then goes
// through every message decoder, and what decodes encodes again to bytes
// that decode to the same message.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/frame_stream.h"
#include "sdk/protocol/messages.h"

using namespace lt::protocol;

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

template <typename Decode, typename Encode>
void RoundTrip(std::span<const uint8_t> payload, Decode decode, Encode encode) {
    auto message = decode(payload);
    if (!message) {
        return;
    }
    std::vector<uint8_t> bytes = encode(*message);
    auto again = decode(bytes);
    Check(again.has_value());
    Check(encode(*again) == bytes);
}

// Decoders whose message holds a span into the payload: the data must lie
// inside it.
template <typename Decode>
void WithinPayload(std::span<const uint8_t> payload, Decode decode) {
    auto message = decode(payload);
    if (message) {
        Check(message->data.data() >= payload.data() &&
              message->data.data() + message->data.size() <= payload.data() + payload.size());
    }
}

void DecodeEveryWay(std::span<const uint8_t> payload) {
    RoundTrip(payload, DecodeLoginRequest, EncodeLoginRequest);
    RoundTrip(payload, DecodeLoginChallenge, EncodeLoginChallenge);
    RoundTrip(payload, DecodeLoginProof, EncodeLoginProof);
    RoundTrip(payload, DecodeLoginResult, EncodeLoginResult);
    RoundTrip(payload, DecodeStatusReply, EncodeStatusReply);
    RoundTrip(payload, DecodeIpcGetConfig, EncodeIpcGetConfig);
    RoundTrip(payload, DecodeDvrGetConfig, EncodeDvrGetConfig);
    RoundTrip(payload, DecodeUpgradeStart, EncodeUpgradeStart);
    RoundTrip(payload, DecodeUpgradeProgress, EncodeUpgradeProgress);
    WithinPayload(payload, DecodeIpcSetConfig);
    WithinPayload(payload, DecodeDvrSetConfig);
    WithinPayload(payload, DecodeUpgradeChunk);
    if (auto block = DecodeConfigReply(payload)) {
        Check(block->size() <= MAX_CONFIG_SIZE);
    }
    if (auto request = DecodeLoginRequest(payload)) {
        Check(UserNameText(*request).size() < USER_NAME_SIZE);
    }
}

struct Seen {
    MessageHeader header;
    std::vector<uint8_t> payload;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.header.type == b.header.type && a.header.status == b.header.status &&
           a.header.requestId == b.header.requestId && a.header.length == b.header.length &&
           a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * MAX_FRAME_SIZE) {
        return -1;
    }
    CFrameReader reader;
    CFrameStream stream;
    std::vector<Seen> fromReader;
    std::vector<Seen> fromStream;
    // Pieces of varying sizes, as reads from a socket return them.
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u + 1;
    size_t at = 0;
    while (at < size) {
        state = state * 1103515245u + 12345u;
        size_t piece = std::min<size_t>(size - at, 1 + (state >> 16) % 97);
        std::span<const uint8_t> bytes(data + at, piece);
        at += piece;

        reader.Feed(bytes);
        while (auto frame = reader.Take()) {
            Check(frame->payload.size() == frame->header.length);
            Check(frame->header.length <= PayloadLimit(frame->header.type));
            fromReader.push_back({frame->header, frame->payload});
        }
        auto space = stream.ReceiveBuffer(piece);
        if (!space.empty()) {
            Check(space.size() >= piece);
            std::memcpy(space.data(), bytes.data(), piece);
            stream.Commit(piece);
        }
        while (auto frame = stream.Next()) {
            fromStream.push_back({frame->header, {frame->payload.begin(), frame->payload.end()}});
        }
        Check(reader.Broken() == stream.Broken());
        Check(reader.Pending() <= MAX_FRAME_SIZE);
    }
    Check(reader.Error() == stream.Error());
    Check(fromReader == fromStream);
    for (const Seen& frame : fromReader) {
        DecodeEveryWay(frame.payload);
    }
    // Payloads of frames that never arrive whole still reach the decoders
    // in tests of their own: the raw input is a payload too.
    DecodeEveryWay(std::span<const uint8_t>(data, size));
    return 0;
}
