/*
 * Checks that the transfer stream parser reports the same events however a byte stream is cut, and
 * that it stops for good at a bad header. One helper joins encoded frames into a stream, and
 * another feeds that stream piece by piece to a fresh parser and records what comes out. The tests
 * then compare the recordings with fixed expectations, so a change to the event order, the chunk
 * prefix or the message numbers shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/transfer_stream.h"
#include "sdk/protocol/messages.h"

namespace lt::devsim {
namespace {

using namespace lt::protocol;

// What the parser handed out, with the chunk's pieces joined, so that
// streams fed in different pieces can be compared.
struct Trace {
    std::vector<std::string> events;
    std::vector<uint8_t> chunkBytes;
};

// The inner loop calls Next until it has no more events for this piece, as one piece can hold
// several frames. The parser lives across pieces, so a header or prefix cut in two is completed by
// the next one.
Trace Parse(const std::vector<uint8_t>& stream, size_t piece, bool chunksInPlace) {
    TransferStream parser;
    Trace trace;
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::span<const uint8_t> input(stream.data() + at, std::min(piece, stream.size() - at));
        while (std::optional<StreamEvent> event = parser.Next(input, chunksInPlace)) {
            switch (event->kind) {
                case StreamEvent::Kind::Frame:
                    trace.events.push_back("frame " + std::to_string(event->frame.header.type) +
                                           " of " + std::to_string(event->frame.payload.size()));
                    break;
                case StreamEvent::Kind::ChunkStart:
                    trace.events.push_back("chunk at " + std::to_string(event->offset) + " of " +
                                           std::to_string(event->chunkSize));
                    break;
                case StreamEvent::Kind::ChunkBytes:
                    // Chunk pieces leave no entry in `events`, since their number depends on how
                    // the stream is cut; only the joined bytes can be compared.
                    trace.chunkBytes.insert(trace.chunkBytes.end(), event->bytes.begin(),
                                            event->bytes.end());
                    break;
                case StreamEvent::Kind::BadHeader:
                    trace.events.push_back(event->error == HeaderError::BadVersion ? "bad version"
                                                                                   : "bad header");
                    break;
            }
        }
        // After a bad header the parser leaves the rest of the input alone, so leftover bytes are
        // accepted only in that case.
        bool broken = !trace.events.empty() && trace.events.back().starts_with("bad");
        EXPECT_TRUE(broken || input.empty());  // whatever is fed is consumed
    }
    return trace;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(TransferStreamTest, EventsDoNotDependOnHowTheStreamIsCut) {
    std::vector<uint8_t> firmware(3000);
    for (size_t i = 0; i < firmware.size(); ++i) {
        // The pattern repeats only after 256 bytes and neighbours differ, so lost or misplaced
        // bytes show up. At i = 37 the product 259 is cut to 3.
        firmware[i] = static_cast<uint8_t>(i * 7);
    }
    UpgradeStart start;
    start.size = firmware.size();
    // The chunk sits between two other frames, which shows that the parser finds the next header
    // after a chunk. Its offset has eight different bytes, so a wrong byte order cannot go
    // unnoticed.
    std::vector<uint8_t> stream = Concat({
        EncodeFrame(MSG_STATUS, ST_OK, 1, {}),
        EncodeFrame(MSG_UPGRADE_CHUNK, ST_OK, 2,
                    EncodeUpgradeChunk(UpgradeChunk{0x0102030405060708ull, firmware})),
        EncodeFrame(MSG_UPGRADE_START, ST_OK, 3, EncodeUpgradeStart(start)),
    });
    for (size_t piece :
         {stream.size(), size_t{1}, size_t{7}, size_t{16}, size_t{17}, size_t{4096}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Trace inPlace = Parse(stream, piece, true);
        EXPECT_EQ(inPlace.events,
                  (std::vector<std::string>{"frame 16 of 0", "chunk at 72623859790382856 of 3000",
                                            "frame 64 of 32"}));
        EXPECT_EQ(inPlace.chunkBytes, firmware);

        // Without a running upgrade a chunk is an ordinary frame.
        Trace whole = Parse(stream, piece, false);
        // The payload is 3008 bytes here because the 8 offset bytes stay in front of the 3000
        // firmware bytes.
        EXPECT_EQ(whole.events, (std::vector<std::string>{"frame 16 of 0", "frame 65 of 3008",
                                                          "frame 64 of 32"}));
        EXPECT_TRUE(whole.chunkBytes.empty());
    }
}

TEST(TransferStreamTest, ABadHeaderEndsTheStream) {
    std::vector<uint8_t> bad = EncodeFrame(MSG_STATUS, ST_OK, 1, {});
    bad[4] = PROTOCOL_VERSION + 1;
    // The good frame after the bad one must not appear in the events: the parser does not search
    // for a new start.
    std::vector<uint8_t> stream =
        Concat({EncodeFrame(MSG_STATUS, ST_OK, 1, {}), bad, EncodeFrame(MSG_STATUS, ST_OK, 2, {})});
    for (size_t piece : {stream.size(), size_t{5}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(Parse(stream, piece, true).events,
                  (std::vector<std::string>{"frame 16 of 0", "bad version"}));
    }
}

}  // namespace
}  // namespace lt::devsim
