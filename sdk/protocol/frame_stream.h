#pragma once

// A frame splitter for a receiver of bulk data (a device taking firmware):
// the socket reads straight into the stream's own buffer and each frame is
// handed out as a view into it, so no frame costs an allocation or a copy.
// The caller takes every complete frame (Next until nothing) before its next
// read; the buffer is then reused and holds at most one unfinished frame
// beyond a read. A header is checked (magic, version, length bound) before
// any of its payload is handed out, and a bad one breaks the stream (the
// receive buffer is then empty: close the connection).
//
//   auto space = stream.ReceiveBuffer();
//   ssize_t n = recv(fd, space.data(), space.size(), 0);
//   stream.Commit(n);
//   while (auto frame = stream.Next()) { Handle(*frame); }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sdk/protocol/wire.h"

namespace lt::protocol {

struct FrameView {
    MessageHeader header;
    std::span<const uint8_t> payload;  // valid until the stream's next call
};

class CFrameStream {
public:
    static constexpr size_t DEFAULT_READ_SIZE = 64 * 1024;

    // Room for the next read, at least `size` bytes.
    std::span<uint8_t> ReceiveBuffer(size_t size = DEFAULT_READ_SIZE);
    // Takes `size` bytes that a read put at the start of the last
    // ReceiveBuffer.
    void Commit(size_t size);

    // The next complete frame, or nothing until more bytes arrive or once
    // the stream is broken.
    std::optional<FrameView> Next();

    bool Broken() const { return m_error != HeaderError::None; }
    HeaderError Error() const { return m_error; }
    // Bytes received and not yet handed out as frames.
    size_t Buffered() const { return m_end - m_begin; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;  // first byte not yet handed out
    size_t m_end = 0;    // end of the received bytes
    HeaderError m_error = HeaderError::None;
};

}  // namespace lt::protocol
