/*
 * Cuts arriving bytes into frames with a loop of two states. While m_header is empty, m_partial
 * gathers header bytes; once the header decodes, m_partial is emptied and gathers the payload.
 * Finished frames queue in m_ready, and Take still hands them out after a later bad header has
 * stopped Feed.
 */
#include "sdk/protocol/frame_reader.h"

#include <algorithm>

namespace lt::protocol {

bool CFrameReader::Feed(std::span<const uint8_t> bytes) {
    while (!Broken() && !bytes.empty()) {
        if (!m_header) {
            size_t need = FRAME_HEADER_SIZE - m_partial.size();
            size_t take = std::min(need, bytes.size());
            m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + take);
            bytes = bytes.subspan(take);
            if (m_partial.size() < FRAME_HEADER_SIZE) {
                break;
            }
            HeaderError error = HeaderError::None;
            m_header = DecodeHeader(m_partial, &error);
            m_partial.clear();
            if (!m_header) {
                m_error = error;
                break;
            }
        }
        // With a length of 0 both need and take are 0, so a header that ends the input still
        // yields its frame in this pass.
        size_t need = m_header->length - m_partial.size();
        size_t take = std::min(need, bytes.size());
        m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + take);
        bytes = bytes.subspan(take);
        if (m_partial.size() == m_header->length) {
            m_ready.push_back(Frame{*m_header, std::move(m_partial)});
            m_partial = {};
            m_header.reset();
        }
    }
    if (Broken()) {
        m_partial = {};
    }
    return !Broken();
}

std::optional<Frame> CFrameReader::Take() {
    if (m_ready.empty()) {
        return std::nullopt;
    }
    Frame frame = std::move(m_ready.front());
    m_ready.pop_front();
    return frame;
}

}  // namespace lt::protocol
