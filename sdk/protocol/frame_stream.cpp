/*
 * Receives into one buffer whose live bytes lie between m_begin and m_end. ReceiveBuffer offers
 * the space after m_end, Commit moves m_end over what was read, and Next moves m_begin past each
 * whole frame.
 */
#include "sdk/protocol/frame_stream.h"

#include <algorithm>
#include <cstring>

namespace lt::protocol {

std::span<uint8_t> CFrameStream::ReceiveBuffer(size_t size) {
    if (Broken()) {
        return {};
    }
    if (m_begin == m_end) {
        // Everything was handed out, so starting again at 0 spares the move below.
        m_begin = m_end = 0;
    }
    if (m_buffer.size() - m_end < size) {
        // Move the unfinished frame (at most one) to the front before the
        // buffer grows; frames handed out before are no longer needed.
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_buffer.size() < m_end + size) {
            m_buffer.resize(m_end + size);
        }
    }
    return std::span<uint8_t>(m_buffer).subspan(m_end, m_buffer.size() - m_end);
}

void CFrameStream::Commit(size_t size) {
    if (!Broken()) {
        // A count larger than the space left is cut, which keeps m_end inside the buffer.
        m_end += std::min(size, m_buffer.size() - m_end);
    }
}

std::optional<FrameView> CFrameStream::Next() {
    if (Broken() || m_end - m_begin < FRAME_HEADER_SIZE) {
        return std::nullopt;
    }
    std::span<const uint8_t> bytes(m_buffer.data() + m_begin, m_end - m_begin);
    HeaderError error = HeaderError::None;
    auto header = DecodeHeader(bytes, &error);
    if (!header) {
        m_error = error;
        m_begin = m_end = 0;
        m_buffer = {};
        return std::nullopt;
    }
    // A length of 100 needs 116 bytes in all. With fewer, m_begin stays put and the next call
    // decodes the same header again.
    size_t total = FRAME_HEADER_SIZE + header->length;
    if (bytes.size() < total) {
        return std::nullopt;
    }
    m_begin += total;
    return FrameView{*header, bytes.subspan(FRAME_HEADER_SIZE, header->length)};
}

}  // namespace lt::protocol
