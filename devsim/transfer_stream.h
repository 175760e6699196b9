#pragma once

// The frame parser of a transfer connection once it is logged in. It works
// like the frame reader, except that the bytes of a firmware chunk are handed
// out in place as they arrive instead of being gathered into a frame, so a
// large upgrade is never copied twice. It does no I/O and keeps no other
// state than the frame it is in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/wire.h"

namespace lt::devsim {

struct StreamEvent {
    enum class Kind {
        Frame,       // a whole frame other than a chunk taken in place
        ChunkStart,  // a chunk's offset is known; `chunkSize` bytes follow
        ChunkBytes,  // the next piece of the chunk's bytes
        BadHeader,   // the stream is broken; nothing more is parsed
    };
    Kind kind = Kind::Frame;
    protocol::Frame frame;  // Frame; its header also for ChunkStart
    uint64_t offset = 0;
    uint64_t chunkSize = 0;
    std::span<const uint8_t> bytes;  // ChunkBytes, pointing into the input
    protocol::HeaderError error = protocol::HeaderError::None;
};

class TransferStream {
public:
    // Consumes `input` from its front until one event is complete and
    // returns it; none once `input` is used up. `chunksInPlace` says whether
    // a chunk frame that begins now is taken in place (an upgrade is
    // accepted and running) or parsed as a whole frame.
    std::optional<StreamEvent> Next(std::span<const uint8_t>& input, bool chunksInPlace);

private:
    std::optional<StreamEvent> EndOfFrame();

    std::array<uint8_t, protocol::FRAME_HEADER_SIZE> m_headerBytes{};
    size_t m_headerHave = 0;
    bool m_broken = false;
    protocol::MessageHeader m_header;
    uint64_t m_left = 0;   // payload bytes of the frame still to come
    bool m_chunk = false;  // a chunk taken in place
    std::array<uint8_t, protocol::CHUNK_PREFIX_SIZE> m_prefix{};
    size_t m_prefixHave = 0;
    std::vector<uint8_t> m_payload;  // of any other frame
};

}  // namespace lt::devsim
