/*
 * Turns the bytes of a connection into events, keeping its place between calls so that input may
 * be cut anywhere. Each frame passes through a header stage and a payload stage; the payload is
 * either gathered whole or, for a chunk, split into a prefix and pieces handed straight through. A
 * full `m_headerHave` marks the payload stage, and setting it back to 0 is what lets the next
 * frame begin.
 */
#include "devsim/transfer_stream.h"

#include <algorithm>
#include <cstring>

#include "sdk/protocol/byte_io.h"

namespace lt::devsim {

using namespace lt::protocol;

namespace {

// Moves up to `size` bytes from the front of `input` into `out`.
size_t TakeInto(std::span<const uint8_t>& input, uint8_t* out, size_t size) {
    size_t take = std::min(size, input.size());
    std::memcpy(out, input.data(), take);
    input = input.subspan(take);
    return take;
}

}  // namespace

std::optional<StreamEvent> TransferStream::Next(std::span<const uint8_t>& input,
                                                bool chunksInPlace) {
    while (!input.empty() && !m_broken) {
        if (m_headerHave < FRAME_HEADER_SIZE) {
            m_headerHave += TakeInto(input, m_headerBytes.data() + m_headerHave,
                                     FRAME_HEADER_SIZE - m_headerHave);
            if (m_headerHave < FRAME_HEADER_SIZE) {
                return std::nullopt;
            }
            StreamEvent event;
            std::optional<MessageHeader> header = DecodeHeader(m_headerBytes, &event.error);
            if (!header) {
                // Nothing resets this flag, so later calls return no event and leave their input
                // unconsumed.
                m_broken = true;
                event.kind = StreamEvent::Kind::BadHeader;
                return event;
            }
            m_header = *header;
            m_left = header->length;
            m_payload.clear();
            m_prefixHave = 0;
            // Decided once per frame, so a change of `chunksInPlace` halfway through has no effect
            // on it. A chunk with no bytes behind its prefix goes out as an ordinary frame, so
            // `chunkSize` is at least 1.
            m_chunk = chunksInPlace && header->type == MSG_UPGRADE_CHUNK &&
                      header->length > CHUNK_PREFIX_SIZE;
            // An empty payload must end here, or its event would wait until another byte arrives.
            if (m_left == 0) {
                return EndOfFrame();
            }
            continue;
        }
        // Limited to this frame, so bytes of a following frame stay in `input`.
        size_t take = static_cast<size_t>(std::min<uint64_t>(m_left, input.size()));
        if (!m_chunk) {
            // Bounded by the header's check of the type's payload limit.
            m_payload.insert(m_payload.end(), input.data(), input.data() + take);
            input = input.subspan(take);
            m_left -= take;
            if (m_left == 0) {
                return EndOfFrame();
            }
            continue;
        }
        if (m_prefixHave < CHUNK_PREFIX_SIZE) {
            size_t got = TakeInto(input, m_prefix.data() + m_prefixHave,
                                  std::min<size_t>(take, CHUNK_PREFIX_SIZE - m_prefixHave));
            m_prefixHave += got;
            m_left -= got;
            if (m_prefixHave < CHUNK_PREFIX_SIZE) {
                continue;
            }
            StreamEvent event;
            event.kind = StreamEvent::Kind::ChunkStart;
            event.frame.header = m_header;
            event.offset = CByteReader(m_prefix).U64();
            // A payload of 3008 bytes with an 8-byte prefix gives 3000, which is also what
            // `m_left` holds by now.
            event.chunkSize = m_header.length - CHUNK_PREFIX_SIZE;
            return event;
        }
        StreamEvent event;
        event.kind = StreamEvent::Kind::ChunkBytes;
        event.bytes = input.first(take);
        input = input.subspan(take);
        m_left -= take;
        // The end of a chunk has no event of its own; the caller has to count against `chunkSize`.
        if (m_left == 0) {
            m_headerHave = 0;
        }
        return event;
    }
    return std::nullopt;
}

std::optional<StreamEvent> TransferStream::EndOfFrame() {
    m_headerHave = 0;
    StreamEvent event;
    event.frame = Frame{m_header, std::move(m_payload)};
    m_payload = {};
    return event;
}

}  // namespace lt::devsim
