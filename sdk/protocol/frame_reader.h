#pragma once

// Splits a byte stream into frames. A non-blocking reader feeds whatever it
// received and then takes every complete frame. A header is checked as soon
// as its 16 bytes are in; a bad magic, version or length breaks the stream
// for good before any payload is stored, and the payload of a good header is
// stored only as its bytes arrive, so a peer can never make the reader
// allocate more than one frame beyond what it actually sent.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sdk/protocol/wire.h"

namespace lt::protocol {

struct Frame {
    MessageHeader header;
    std::vector<uint8_t> payload;
};

class CFrameReader {
public:
    // Appends received bytes. False once the stream is broken; nothing fed
    // after that is kept.
    bool Feed(std::span<const uint8_t> bytes);

    // The next complete frame, in arrival order.
    std::optional<Frame> Take();
    // True when Take has a frame to give.
    bool HasFrame() const { return !m_ready.empty(); }

    bool Broken() const { return m_error != HeaderError::None; }
    HeaderError Error() const { return m_error; }
    // Bytes of a frame begun but not complete.
    size_t Pending() const { return m_partial.size(); }
    // True when no partial frame is buffered (a clean place to stop).
    bool AtBoundary() const { return !m_header && m_partial.empty(); }

private:
    std::vector<uint8_t> m_partial;  // header and payload received so far
    std::optional<MessageHeader> m_header;
    std::deque<Frame> m_ready;
    HeaderError m_error = HeaderError::None;
};

}  // namespace lt::protocol
