/*
 * Checks the translation between message structs and wire bytes in both directions. The header
 * tests pin the exact byte layout and the length limit that goes with each message type. The
 * payload tests first encode and decode valid messages and compare the fields, then give the
 * decoders payloads with a wrong size or a forbidden value and expect no result. The encoders
 * write the forbidden values used here as given, so refusing them is the decoders' work.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "sdk/protocol/messages.h"
#include "sdk/protocol/wire.h"

namespace {

using namespace lt::protocol;

TEST(ProtocolHeader, HasTheDocumentedByteLayout) {
    MessageHeader header;
    header.type = MSG_IPC_GET_CONFIG | REPLY_BIT;
    header.status = ST_BAD_SIZE;
    // Four different bytes make the order visible: the low byte goes first, so this becomes 4, 3,
    // 2, 1 in the expected array, and length 0x0584 becomes 0x84, 0x05, 0, 0.
    header.requestId = 0x01020304;
    header.length = 0x0584;
    auto bytes = EncodeHeader(header);
    const uint8_t expected[16] = {'L', 'T', 'D', 'P', 1, 0xA0, 7, 0, 4, 3, 2, 1, 0x84, 0x05, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, 16));

    // Starts with a wrong value on purpose: the check for None below passes only if DecodeHeader
    // also writes the error on success.
    HeaderError error = HeaderError::BadMagic;
    auto decoded = DecodeHeader(bytes, &error);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(error, HeaderError::None);
    EXPECT_EQ(decoded->type, header.type);
    EXPECT_EQ(decoded->status, header.status);
    EXPECT_EQ(decoded->requestId, header.requestId);
    EXPECT_EQ(decoded->length, header.length);
}

// Limits are tried at the bound and one byte above it. An unknown type is no error by itself: 0x55
// passes with 100 bytes and fails with 1 GiB. A status request may carry no payload, so a length
// of 1 is already too much.
TEST(ProtocolHeader, BoundsFollowTheMessageType) {
    struct {
        const char* name;
        uint8_t type;
        uint32_t length;
        bool accepted;
    } cases[] = {
        {"chunk at bound", MSG_UPGRADE_CHUNK, MAX_PAYLOAD_SIZE, true},
        {"chunk over bound", MSG_UPGRADE_CHUNK, MAX_PAYLOAD_SIZE + 1, false},
        {"config reply at bound", MSG_IPC_GET_CONFIG | REPLY_BIT, MAX_CONFIG_SIZE, true},
        {"config reply over", MSG_DVR_GET_CONFIG | REPLY_BIT, MAX_CONFIG_SIZE + 1, false},
        {"status request with payload", MSG_STATUS, 1, false},
        {"login result exact", MSG_LOGIN_RESULT, LOGIN_RESULT_SIZE, true},
        {"unknown type small", 0x55, 100, true},
        {"unknown type huge", 0x55, 1u << 30, false},
        {"truncated header", MSG_STATUS, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default header already has the right magic and version, so type and length alone
        // decide the outcome, except in the truncated case.
        MessageHeader header;
        header.type = c.type;
        header.length = c.length;
        auto bytes = EncodeHeader(header);
        std::span<const uint8_t> view(bytes);
        // This row is recognised by its name, so renaming it in the table would turn the cut off.
        // Its header is otherwise valid; only the missing sixteenth byte makes it fail.
        if (std::string_view(c.name) == "truncated header") {
            view = view.first(15);
        }
        // The error output is optional: null is passed here and just the presence of a result is
        // checked.
        EXPECT_EQ(DecodeHeader(view, nullptr).has_value(), c.accepted);
    }
}

TEST(ProtocolMessages, RoundTripEveryPayload) {
    LoginRequest login;
    login.channel = CHANNEL_TRANSFER;
    login.sessionId = 77;
    std::strcpy(login.user, "installer");
    auto loginBack = DecodeLoginRequest(EncodeLoginRequest(login));
    ASSERT_TRUE(loginBack);
    EXPECT_EQ(loginBack->channel, CHANNEL_TRANSFER);
    EXPECT_EQ(loginBack->sessionId, 77u);
    EXPECT_EQ(UserNameText(*loginBack), "installer");

    LoginResult result;
    // Must not be 0, because DecodeLoginResult refuses a result with session 0.
    result.sessionId = 9;
    result.info.deviceType = 0x48510002;
    std::strcpy(result.info.firmwareVersion, "V2.3.1");
    // A mark in the reserved bytes, so that comparing the whole info struct also proves they are
    // carried over.
    result.info.reserved[107] = 0x5A;
    auto resultBytes = EncodeLoginResult(result);
    ASSERT_EQ(resultBytes.size(), LOGIN_RESULT_SIZE);
    auto resultBack = DecodeLoginResult(resultBytes);
    ASSERT_TRUE(resultBack);
    EXPECT_EQ(0, std::memcmp(&resultBack->info, &result.info, sizeof(result.info)));

    DvrGetConfig get{0x601, -1, 308};
    auto getBack = DecodeDvrGetConfig(EncodeDvrGetConfig(get));
    ASSERT_TRUE(getBack);
    EXPECT_EQ(getBack->command, 0x601u);
    // A negative channel must come back with its sign.
    EXPECT_EQ(getBack->channel, -1);
    EXPECT_EQ(getBack->size, 308u);

    std::vector<uint8_t> block(1412);
    for (size_t i = 0; i < block.size(); ++i) {
        // Neighbouring bytes differ and the values wrap at 256, as index 37 gives 259 and is
        // stored as 3. A block shifted by one byte would not compare equal.
        block[i] = static_cast<uint8_t>(i * 7);
    }
    // The encoded bytes stay in a variable while the contents are compared, so this holds even if
    // the decoded data is a view of them. The decodes of temporaries below check only sizes and
    // number fields.
    auto setBytes = EncodeIpcSetConfig({0x5011, block});
    auto setBack = DecodeIpcSetConfig(setBytes);
    ASSERT_TRUE(setBack);
    EXPECT_EQ(setBack->command, 0x5011u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), setBack->data.begin(), setBack->data.end()));
    // A command with no data is a valid set request; the next test shows that 3 bytes, too few for
    // the command, are not.
    auto emptySet = DecodeIpcSetConfig(EncodeIpcSetConfig({0x5330, {}}));
    ASSERT_TRUE(emptySet);
    EXPECT_TRUE(emptySet->data.empty());

    auto dvrSet = DecodeDvrSetConfig(EncodeDvrSetConfig({0x606, -1, std::span(block).first(328)}));
    ASSERT_TRUE(dvrSet);
    EXPECT_EQ(dvrSet->data.size(), 328u);
    EXPECT_EQ(dvrSet->channel, -1);

    UpgradeStart start;
    start.mode = 1;
    start.size = 64ull << 20;
    std::memcpy(start.tag, "1213267969", FIRMWARE_TAG_SIZE);
    auto startBack = DecodeUpgradeStart(EncodeUpgradeStart(start));
    ASSERT_TRUE(startBack);
    EXPECT_EQ(startBack->size, start.size);
    EXPECT_EQ(0, std::memcmp(startBack->tag, "1213267969", FIRMWARE_TAG_SIZE));

    // 1 << 33 does not fit in 32 bits: an offset cut to 32 bits on the way would come back as 0.
    auto chunk = DecodeUpgradeChunk(EncodeUpgradeChunk({1ull << 33, std::span(block).first(10)}));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->offset, 1ull << 33);
    EXPECT_EQ(chunk->data.size(), 10u);

    auto progress = DecodeUpgradeProgress(EncodeUpgradeProgress({PHASE_INSTALLING, 40, 123}));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->phase, PHASE_INSTALLING);
    EXPECT_EQ(progress->percent, 40u);
    EXPECT_EQ(progress->confirmed, 123u);
}

TEST(ProtocolMessages, DecodersRefuseWrongSizesAndFields) {
    using Decoder = std::function<bool(std::span<const uint8_t>)>;
    // One zeroed buffer backs all the size cases. It is as long as the largest of them, one byte
    // over MAX_PAYLOAD_SIZE, and sized() must not be asked for more.
    std::vector<uint8_t> big(MAX_PAYLOAD_SIZE + 1, 0);
    auto sized = [&](size_t n) { return std::span<const uint8_t>(big).first(n); };
    LoginRequest unterminated;
    // Fills the whole field and leaves no terminating zero. The payload still has the right size,
    // so the size check alone cannot catch it.
    std::memset(unterminated.user, 'a', USER_NAME_SIZE);
    auto unterminatedBytes = EncodeLoginRequest(unterminated);
    LoginRequest badChannel;
    badChannel.channel = 2;
    auto badChannelBytes = EncodeLoginRequest(badChannel);
    // One past PHASE_FAILED, and on the next line one past 100 percent: the nearest values that
    // must be refused.
    auto badPhase = EncodeUpgradeProgress({PHASE_FAILED + 1, 0, 0});
    auto badPercent = EncodeUpgradeProgress({PHASE_INSTALLING, 101, 0});
    auto badMode = EncodeUpgradeStart({2, 0, {}});
    auto zeroSession = EncodeLoginResult({});

    struct {
        const char* name;
        Decoder decode;
        // Only a view, so the encoded payloads above are kept in named variables that live until
        // the loop has run.
        std::span<const uint8_t> payload;
    } cases[] = {
        {"login request short", [](auto p) { return !!DecodeLoginRequest(p); }, sized(39)},
        {"login request long", [](auto p) { return !!DecodeLoginRequest(p); }, sized(41)},
        {"user name without end", [](auto p) { return !!DecodeLoginRequest(p); },
         unterminatedBytes},
        {"unknown channel", [](auto p) { return !!DecodeLoginRequest(p); }, badChannelBytes},
        {"challenge short", [](auto p) { return !!DecodeLoginChallenge(p); }, sized(31)},
        {"proof long", [](auto p) { return !!DecodeLoginProof(p); }, sized(33)},
        {"result short", [](auto p) { return !!DecodeLoginResult(p); }, sized(299)},
        {"result session 0", [](auto p) { return !!DecodeLoginResult(p); }, zeroSession},
        {"status long", [](auto p) { return !!DecodeStatusReply(p); }, sized(9)},
        {"ipc get short", [](auto p) { return !!DecodeIpcGetConfig(p); }, sized(7)},
        {"ipc set no command", [](auto p) { return !!DecodeIpcSetConfig(p); }, sized(3)},
        {"ipc set too big", [](auto p) { return !!DecodeIpcSetConfig(p); },
         sized(4 + MAX_CONFIG_SIZE + 1)},
        {"dvr get long", [](auto p) { return !!DecodeDvrGetConfig(p); }, sized(13)},
        {"dvr set too big", [](auto p) { return !!DecodeDvrSetConfig(p); },
         sized(8 + MAX_CONFIG_SIZE + 1)},
        {"upgrade start short", [](auto p) { return !!DecodeUpgradeStart(p); }, sized(31)},
        {"upgrade mode 2", [](auto p) { return !!DecodeUpgradeStart(p); }, badMode},
        {"empty chunk", [](auto p) { return !!DecodeUpgradeChunk(p); }, sized(8)},
        {"chunk too big", [](auto p) { return !!DecodeUpgradeChunk(p); },
         sized(MAX_PAYLOAD_SIZE + 1)},
        {"progress phase", [](auto p) { return !!DecodeUpgradeProgress(p); }, badPhase},
        {"progress percent", [](auto p) { return !!DecodeUpgradeProgress(p); }, badPercent},
        {"config reply too big", [](auto p) { return !!DecodeConfigReply(p); },
         sized(MAX_CONFIG_SIZE + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoders return different types; the !! in each row reduces them to whether there is
        // a result, so one loop can check them all.
        EXPECT_FALSE(c.decode(c.payload));
    }
}

}  // namespace
