// A transfer connection's byte stream as an emulated device parses it, with
// firmware chunks taken in place (first input byte odd) or as whole frames.
// Put back together, its events must be exactly the frames the plain frame
// reader finds in the same bytes, and it must break where the reader does.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "devsim/transfer_stream.h"
#include "sdk/protocol/byte_io.h"
#include "sdk/protocol/frame_reader.h"

using namespace lt::protocol;
using lt::devsim::StreamEvent;
using lt::devsim::TransferStream;

namespace {

// A trap ends the process, which the fuzzer records as a crash together with the input; unlike
// assert, it also works in builds with NDEBUG.
void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One frame with a payload of its own, so that frames from both parsers can be compared after the
// events they came from are gone.
struct Seen {
    MessageHeader header;
    std::vector<uint8_t> payload;
    bool operator==(const Seen& other) const {
        return header.type == other.header.type && header.status == other.header.status &&
               header.requestId == other.header.requestId &&
               header.length == other.header.length && payload == other.payload;
    }
};

}  // namespace

// The reader's frames are collected first as the expected result; then the parser gets the same
// bytes in pieces, and its events are joined into frames for the comparison.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4 * MAX_FRAME_SIZE) {
        // The first byte only picks the mode, so one byte is the least that works; -1 tells
        // libFuzzer to keep the input out of its corpus.
        return -1;
    }
    const bool inPlace = data[0] & 1;
    std::span<const uint8_t> stream(data + 1, size - 1);

    CFrameReader reader;
    // The reader gets everything at once, so the expected frames do not depend on where the pieces
    // are cut.
    reader.Feed(stream);
    std::vector<Seen> expected;
    while (auto frame = reader.Take()) {
        expected.push_back({frame->header, std::move(frame->payload)});
    }

    TransferStream parser;
    std::vector<Seen> found;
    bool inChunk = false;
    uint64_t chunkLeft = 0;
    bool broken = false;
    HeaderError error = HeaderError::None;
    // Seeded from the size alone, so a failing input is cut at the same places when it is run
    // again.
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u + 7;
    size_t at = 0;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        // Pieces are 1 to 131 bytes, or what is left if that is less. The upper bits are used
        // because the low bits of such a generator repeat after a short period.
        size_t piece = std::min<size_t>(stream.size() - at, 1 + (state >> 16) % 131);
        std::span<const uint8_t> input = stream.subspan(at, piece);
        at += piece;
        // Next moves input past what it has used, and one piece may hold several events.
        while (auto event = parser.Next(input, inPlace)) {
            Check(!broken);
            switch (event->kind) {
                case StreamEvent::Kind::Frame:
                    Check(!inChunk);
                    Check(event->frame.payload.size() == event->frame.header.length);
                    found.push_back({event->frame.header, std::move(event->frame.payload)});
                    break;
                case StreamEvent::Kind::ChunkStart: {
                    Check(inPlace && !inChunk);
                    // The header's length counts the prefix too, while chunkSize counts only the
                    // firmware bytes after it.
                    Check(event->chunkSize + CHUNK_PREFIX_SIZE == event->frame.header.length);
                    Seen chunk{event->frame.header, std::vector<uint8_t>(CHUNK_PREFIX_SIZE)};
                    // The reader leaves the prefix in the payload, so it is rebuilt here from the
                    // offset, low byte first: 258 becomes 2, 1 and then zeros.
                    for (size_t i = 0; i < CHUNK_PREFIX_SIZE; ++i) {
                        chunk.payload[i] = static_cast<uint8_t>(event->offset >> (8 * i));
                    }
                    found.push_back(std::move(chunk));
                    inChunk = true;
                    chunkLeft = event->chunkSize;
                    break;
                }
                case StreamEvent::Kind::ChunkBytes:
                    Check(inChunk && !event->bytes.empty() && event->bytes.size() <= chunkLeft);
                    // The bytes must lie in the fuzzer's own buffer, which shows that they were
                    // not copied.
                    Check(event->bytes.data() >= data && event->bytes.data() + event->bytes.size() <= data + size);
                    found.back().payload.insert(found.back().payload.end(), event->bytes.begin(),
                                                event->bytes.end());
                    // A chunk of 200 bytes that comes as 131 and 69 leaves 69, then 0, which ends
                    // it.
                    chunkLeft -= event->bytes.size();
                    inChunk = chunkLeft > 0;
                    break;
                case StreamEvent::Kind::BadHeader:
                    broken = true;
                    error = event->error;
                    break;
            }
        }
        // Bytes may be left over only after a bad header.
        Check(input.empty() || broken);
    }
    // A frame the reader did not finish is not in either list.
    if (inChunk) {
        // The chunk was added at its start and no other frame can follow while it is open, so it
        // is the last entry.
        found.pop_back();
    }
    Check(broken == reader.Broken());
    Check(error == reader.Error());
    Check(found == expected);
    return 0;
}
