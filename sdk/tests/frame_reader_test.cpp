/*
 * Checks the two ways a byte stream is cut back into frames. CFrameReader is fed bytes and gives
 * out finished frames through Take, while CFrameStream lends the caller a buffer to fill, is told
 * the count through Commit and gives out frames through Next. Some tests deliver valid streams in
 * reads of several sizes and expect the same frames each time. Others deliver a bad header and
 * expect an error and no frame.
 */
#include "sdk/protocol/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sdk/protocol/frame_stream.h"
#include "sdk/protocol/messages.h"

namespace {

using namespace lt::protocol;

// The id is also sent as the uptime, so a test can tell that the header and payload of one frame
// stayed together.
std::vector<uint8_t> StatusFrame(uint32_t id) {
    return EncodeFrame(MSG_STATUS | REPLY_BIT, ST_OK, id, EncodeStatusReply({DEVICE_RUNNING, id}));
}

TEST(FrameReader, SplitsAStreamFedInAnyPieces) {
    std::vector<uint8_t> stream;
    for (uint32_t id = 1; id <= 3; ++id) {
        auto frame = StatusFrame(id);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    auto empty = EncodeFrame(MSG_LOGOUT, ST_OK, 4);
    stream.insert(stream.end(), empty.begin(), empty.end());

    // Single bytes cut every header apart, 7 falls out of step with the frames, 16 is exactly one
    // header, and the whole stream puts four frames into one Feed.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{16}, stream.size()}) {
        SCOPED_TRACE(piece);
        CFrameReader reader;
        std::vector<Frame> frames;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            ASSERT_TRUE(reader.Feed(std::span(stream).subspan(at, n)));
            // A piece may finish no frame or several, so Take is called until it gives nothing.
            // With the whole stream in one piece it has to give four frames here.
            while (auto frame = reader.Take()) {
                frames.push_back(std::move(*frame));
            }
        }
        ASSERT_EQ(frames.size(), 4u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(frames[i].header.requestId, i + 1);
            auto reply = DecodeStatusReply(frames[i].payload);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->uptimeSeconds, i + 1);
        }
        // The last frame is a header without payload: it must come out without waiting for more
        // bytes, and nothing half read may remain.
        EXPECT_EQ(frames[3].header.type, MSG_LOGOUT);
        EXPECT_TRUE(frames[3].payload.empty());
        EXPECT_TRUE(reader.AtBoundary());
    }
}

TEST(FrameReader, BreaksOnBadHeaderBeforeStoringPayload) {
    MessageHeader tooLong;
    tooLong.type = MSG_UPGRADE_CHUNK;
    tooLong.length = MAX_PAYLOAD_SIZE + 1;
    MessageHeader hugeUnknown;
    hugeUnknown.type = 0x66;
    hugeUnknown.length = 0xFFFFFFFF;
    MessageHeader wrongVersion;
    wrongVersion.version = 2;
    MessageHeader wrongMagic;
    wrongMagic.magic = 0x50545448;  // "HTTP"
    // One byte over this type's own size, to show that the bound depends on the type and is not
    // just MAX_PAYLOAD_SIZE.
    MessageHeader loginTooLong;
    loginTooLong.type = MSG_LOGIN_REQUEST;
    loginTooLong.length = LOGIN_REQUEST_SIZE + 1;
    struct {
        const char* name;
        MessageHeader header;
        HeaderError error;
    } cases[] = {
        {"chunk over bound", tooLong, HeaderError::TooLong},
        {"unknown type, 4 GiB", hugeUnknown, HeaderError::TooLong},
        {"version 2", wrongVersion, HeaderError::BadVersion},
        {"bad magic", wrongMagic, HeaderError::BadMagic},
        {"login request over its size", loginTooLong, HeaderError::TooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameReader reader;
        auto head = EncodeHeader(c.header);
        std::vector<uint8_t> bytes(head.begin(), head.end());
        // The 1000 filler bytes arrive in the same Feed as the bad header. Pending() must still be
        // 0 afterwards, so none of them may be kept.
        bytes.resize(bytes.size() + 1000, 0xAB);
        EXPECT_FALSE(reader.Feed(bytes));
        EXPECT_TRUE(reader.Broken());
        EXPECT_EQ(reader.Error(), c.error);
        EXPECT_EQ(reader.Pending(), 0u);
        EXPECT_FALSE(reader.Take());
        // A broken stream stays broken; a good frame after it is not taken.
        EXPECT_FALSE(reader.Feed(StatusFrame(1)));
        EXPECT_FALSE(reader.Take());
    }
}

TEST(FrameReader, GarbageBreaksTheStream) {
    CFrameReader reader;
    std::vector<uint8_t> garbage = {'G', 'E', 'T', ' ', '/', ' ',  'H',  'T',  'T',
                                    'P', '/', '1', '.', '1', '\r', '\n', '\r', '\n'};
    // The text is 18 bytes, two more than a header, so this one call gives the reader a full
    // header to judge.
    EXPECT_FALSE(reader.Feed(garbage));
    EXPECT_EQ(reader.Error(), HeaderError::BadMagic);
}

TEST(FrameReader, HoldsOnlyWhatArrivedOfALargeFrame) {
    CFrameReader reader;
    MessageHeader header;
    header.type = MSG_UPGRADE_CHUNK;
    header.length = MAX_PAYLOAD_SIZE;
    auto head = EncodeHeader(header);
    ASSERT_TRUE(reader.Feed(head));
    EXPECT_FALSE(reader.AtBoundary());
    std::vector<uint8_t> some(100, 1);
    ASSERT_TRUE(reader.Feed(some));
    // Pending counts the payload bytes that arrived: 100, without the 16 header bytes and not the
    // announced MAX_PAYLOAD_SIZE.
    EXPECT_EQ(reader.Pending(), 100u);
    EXPECT_FALSE(reader.Take());
}

}  // namespace

namespace {

using namespace lt::protocol;

// Feeds `stream` through a CFrameStream in reads of `piece` bytes and
// returns the request ids and payload sizes of the frames it hands out.
std::vector<std::pair<uint32_t, size_t>> SplitWithStream(const std::vector<uint8_t>& stream,
                                                         size_t piece, CFrameStream& splitter) {
    // The stream must be well formed: a broken splitter lends an empty buffer, and `at` moves only
    // by the bytes committed.
    std::vector<std::pair<uint32_t, size_t>> frames;
    for (size_t at = 0; at < stream.size();) {
        auto space = splitter.ReceiveBuffer(piece);
        // The lent space need not match the request, so it limits the copy too. With enough space,
        // 2500 bytes in pieces of 1000 are read as 1000, 1000 and 500.
        size_t n = std::min({piece, space.size(), stream.size() - at});
        std::copy_n(stream.begin() + static_cast<ptrdiff_t>(at), n, space.begin());
        splitter.Commit(n);
        at += n;
        // Frames are drained before the next ReceiveBuffer call, and only the id and size are
        // kept, so the result does not depend on the splitter's buffer.
        while (auto frame = splitter.Next()) {
            frames.emplace_back(frame->header.requestId, frame->payload.size());
        }
    }
    return frames;
}

TEST(FrameStream, HandsOutFramesInPlaceWithABoundedBuffer) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> data(MAX_CHUNK_SIZE, 0x42);
    for (uint32_t id = 1; id <= 20; ++id) {
        // The offset is multiplied in 64 bits; id 3 gives 2 * MAX_CHUNK_SIZE. A full chunk makes a
        // payload of exactly MAX_PAYLOAD_SIZE.
        auto payload = EncodeUpgradeChunk({(id - 1) * uint64_t{MAX_CHUNK_SIZE}, data});
        auto frame = EncodeFrame(MSG_UPGRADE_CHUNK, ST_OK, id, payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
        auto small = EncodeFrame(MSG_STATUS, ST_OK, 100 + id);
        stream.insert(stream.end(), small.begin(), small.end());
    }
    for (size_t piece : {size_t{1000}, size_t{65536}, size_t{256 * 1024}}) {
        SCOPED_TRACE(piece);
        CFrameStream splitter;
        auto frames = SplitWithStream(stream, piece, splitter);
        ASSERT_EQ(frames.size(), 40u);
        // Chunks sit at even positions and empty status frames at odd ones: for i = 2, frames[4]
        // has id 3 and frames[5] has id 103.
        for (uint32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(frames[2 * i].first, i + 1);
            EXPECT_EQ(frames[2 * i].second, MAX_PAYLOAD_SIZE);
            EXPECT_EQ(frames[2 * i + 1].first, 101 + i);
            EXPECT_EQ(frames[2 * i + 1].second, 0u);
        }
        EXPECT_EQ(splitter.Buffered(), 0u);
        // The buffer holds one unfinished frame and one read at the most.
        EXPECT_LE(splitter.ReceiveBuffer(piece).size(), MAX_FRAME_SIZE + piece);
    }
}

TEST(FrameStream, BadHeaderBreaksTheStream) {
    MessageHeader header;
    header.type = MSG_LOGIN_PROOF;
    header.length = 0xFFFFFF00;
    auto bytes = EncodeHeader(header);
    CFrameStream splitter;
    auto space = splitter.ReceiveBuffer(100);
    std::copy(bytes.begin(), bytes.end(), space.begin());
    // Only the 16 header bytes are committed, so the length must be refused before any payload
    // arrives.
    splitter.Commit(bytes.size());
    EXPECT_FALSE(splitter.Next());
    EXPECT_TRUE(splitter.Broken());
    EXPECT_EQ(splitter.Error(), HeaderError::TooLong);
    EXPECT_TRUE(splitter.ReceiveBuffer().empty());
}

}  // namespace
