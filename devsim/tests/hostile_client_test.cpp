// Peers that no SDK would be: the emulator answers with an error or closes,
// and keeps serving everyone else.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "devsim/tests/emulator_fixture.h"
#include "devsim/tests/protocol_client.h"
#include "sdk/protocol/config_commands.h"

namespace lt::devsim::testing {
namespace {

using namespace lt::protocol;

// Builds the header alone, so `length` is only a claim: nothing makes the caller send that many
// bytes. Cases use this to announce 0xFFFFFFFF bytes without sending one, or add the payload
// themselves with Concat.
std::vector<uint8_t> Header(uint32_t magic, uint8_t version, uint8_t type, uint32_t length) {
    MessageHeader header;
    header.magic = magic;
    header.version = version;
    header.type = type;
    header.requestId = 7;
    header.length = length;
    auto bytes = EncodeHeader(header);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test starts with one DVR. The tests attack its data port and then call ExpectServing, which
// logs in to that same DVR on a new connection.
class HostileClientTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        m_device = Add(Config(DEV_TYPE_DVR));
    }

    // A well-behaved client still logs in and gets its status.
    void ExpectServing() {
        // A client of its own keeps this check apart from the connections the test has spoiled. A
        // failed ASSERT here leaves only this helper: the test is marked as failed but goes on
        // after the call.
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        auto login = client.Login("admin", "secret");
        ASSERT_TRUE(login);
        ASSERT_EQ(login->header.status, ST_OK);
        auto status = client.Call(MSG_STATUS);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->header.status, ST_OK);
    }

    int m_device = -1;
};

TEST_F(HostileClientTest, BadFramesBeforeTheLoginEndTheConnection) {
    // One mebibyte from a generator with a fixed seed, so every run sends the same bytes and a
    // failure can be repeated.
    std::vector<uint8_t> garbage(1 << 20);
    std::mt19937 random(1);
    for (auto& byte : garbage) {
        byte = static_cast<uint8_t>(random());
    }
    // The first four cases and the status request send only a header, so the device has to refuse
    // them without waiting for a payload. The login request of 41 bytes is one more than the 40 of
    // a well-formed one, while the cases with 39 and 40 bytes send their whole payload and are
    // refused for what it holds.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Faults found in the header come back as MSG_ERROR. A known type that comes too early
        // gets its own reply type, and a login request that fails gets MSG_LOGIN_RESULT.
        uint8_t replyType;
        uint16_t status;
    } cases[] = {
        {"bad magic", Header(0x11223344, 1, MSG_LOGIN_REQUEST, 40), MSG_ERROR, ST_MALFORMED},
        {"other version", Header(FRAME_MAGIC, 2, MSG_LOGIN_REQUEST, 40), MSG_ERROR, ST_VERSION},
        {"login request too long", Header(FRAME_MAGIC, 1, MSG_LOGIN_REQUEST, 41), MSG_ERROR,
         ST_MALFORMED},
        {"unknown type of 4 GiB", Header(FRAME_MAGIC, 1, 0x66, 0xFFFFFFFF), MSG_ERROR,
         ST_MALFORMED},
        {"chunk before login",
         Concat(Header(FRAME_MAGIC, 1, MSG_UPGRADE_CHUNK, 65544), std::vector<uint8_t>(65544)),
         MSG_UPGRADE_CHUNK | REPLY_BIT, ST_NOT_LOGGED_IN},
        {"status before login", Header(FRAME_MAGIC, 1, MSG_STATUS, 0), MSG_STATUS | REPLY_BIT,
         ST_NOT_LOGGED_IN},
        {"proof before request",
         Concat(Header(FRAME_MAGIC, 1, MSG_LOGIN_PROOF, 32), std::vector<uint8_t>(32)),
         MSG_LOGIN_PROOF | REPLY_BIT, ST_NOT_LOGGED_IN},
        {"short login request",
         Concat(Header(FRAME_MAGIC, 1, MSG_LOGIN_REQUEST, 39), std::vector<uint8_t>(39)),
         MSG_LOGIN_RESULT, ST_MALFORMED},
        {"user name without end",
         Concat(Header(FRAME_MAGIC, 1, MSG_LOGIN_REQUEST, 40), std::vector<uint8_t>(40, 'a')),
         MSG_LOGIN_RESULT, ST_MALFORMED},
        {"transfer of no session",
         Concat(Header(FRAME_MAGIC, 1, MSG_LOGIN_REQUEST, 40),
                EncodeLoginRequest(LoginRequest{CHANNEL_TRANSFER, 12345, {}})),
         MSG_LOGIN_RESULT, ST_UNKNOWN_SESSION},
        {"garbage", garbage, MSG_ERROR, ST_MALFORMED},
    };
    // Each case needs a new connection, because the device is expected to end the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        // The result is left unchecked: the device may answer and close while part of the garbage
        // is still unsent. The reply and the close are what count.
        client.SendRaw(c.bytes);
        auto reply = client.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.type, c.replyType);
        EXPECT_EQ(reply->header.status, c.status);
        EXPECT_TRUE(client.WaitClosed());
    }
    ExpectServing();
}

TEST_F(HostileClientTest, BadRequestsAfterTheLogin) {
    // `closes` separates two kinds of refusal. Payloads that do not decode and frames with the
    // reply bit set end the connection; an unknown type, a second login or a command out of order
    // is answered and the session goes on.
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> payload;
        uint8_t replyType;
        uint16_t status;
        bool closes;
    } cases[] = {
        {"short get", MSG_DVR_GET_CONFIG, std::vector<uint8_t>(11), MSG_DVR_GET_CONFIG | REPLY_BIT,
         ST_MALFORMED, true},
        {"short set", MSG_DVR_SET_CONFIG, std::vector<uint8_t>(7), MSG_DVR_SET_CONFIG | REPLY_BIT,
         ST_MALFORMED, true},
        {"unknown type with a payload", 0x6E, std::vector<uint8_t>(4096, 1), 0x6E | REPLY_BIT,
         ST_UNKNOWN_TYPE, false},
        {"a reply sent to the device", MSG_STATUS | REPLY_BIT, std::vector<uint8_t>(8), MSG_ERROR,
         ST_UNKNOWN_TYPE, true},
        {"second login", MSG_LOGIN_REQUEST, EncodeLoginRequest(LoginRequest{}),
         MSG_LOGIN_REQUEST | REPLY_BIT, ST_WRONG_CHANNEL, false},
        {"exit without enter",
         MSG_DVR_EXIT_CONFIG,
         {},
         MSG_DVR_EXIT_CONFIG | REPLY_BIT,
         ST_OK,
         false},
        {"restore without enter",
         MSG_DVR_RESTORE,
         {},
         MSG_DVR_RESTORE | REPLY_BIT,
         ST_NOT_IN_CONFIG,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        // This checks only that a login answer arrived, not its status. A refused login would show
        // up in the status compared below.
        ASSERT_TRUE(client.Login("admin", "secret"));
        auto reply = client.Call(c.type, c.payload);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.type, c.replyType);
        EXPECT_EQ(reply->header.status, c.status);
        if (c.closes) {
            EXPECT_TRUE(client.WaitClosed());
        } else {
            // Another answer on the same connection shows that the refusal did not end the
            // session.
            EXPECT_TRUE(client.Call(MSG_STATUS));
        }
    }
    // Read after all the cases, so it covers the restore without enter too: a refused command must
    // not have restarted the device.
    EXPECT_EQ(m_emulator->Snapshot(m_device).rebootCount, 0);
    ExpectServing();
}

TEST_F(HostileClientTest, SilentAndHalfSentPeersDoNotHoldOthersUp) {
    // The vector keeps all twenty clients alive until the test ends, so they are still there while
    // ExpectServing logs in. Those with an even `i` send nothing, and the ten others stop after a
    // header.
    std::vector<std::unique_ptr<ProtocolClient>> silent;
    for (int i = 0; i < 20; ++i) {
        auto client = std::make_unique<ProtocolClient>();
        ASSERT_TRUE(client->Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        if (i % 2 == 1) {
            // A header that promises a payload that never comes.
            client->SendRaw(Header(FRAME_MAGIC, 1, MSG_LOGIN_REQUEST, 40));
        }
        silent.push_back(std::move(client));
    }
    ExpectServing();
}

TEST_F(HostileClientTest, ConnectionsThatNeverLogInCannotKeepALoginOut) {
    // More idle connections than the device holds at once: the newest ones
    // take the places of the oldest that have not logged in.
    std::vector<std::unique_ptr<ProtocolClient>> idle;
    // None of these clients sends a byte, so not one gets past the login. They stay in `idle`
    // while ExpectServing needs a place for its own connection.
    for (int i = 0; i < 300; ++i) {
        auto client = std::make_unique<ProtocolClient>();
        ASSERT_TRUE(client->Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        idle.push_back(std::move(client));
    }
    ExpectServing();
    EXPECT_TRUE(idle.front()->WaitClosed(std::chrono::seconds(2)))
        << "the oldest idle connection still holds a place";
    // Those still open are closed well before a login's own bound.
    EXPECT_TRUE(idle.back()->WaitClosed(std::chrono::seconds(8)));
}

TEST_F(HostileClientTest, ALoggedInPeerThatNeverReadsGetsNoMoreThanTheBacklogQueued) {
    // The flood goes to a second device, while ExpectServing logs in to the DVR. The test
    // therefore shows that a flooded camera does not hold up another device of the same emulator.
    int camera = Add(Config(DEV_TYPE_IPC));
    ProtocolClient flooder;
    ASSERT_TRUE(flooder.Connect("127.0.0.1", m_emulator->DataPort(camera)));
    ASSERT_TRUE(flooder.Login("admin", "secret"));
    // With a small receive buffer the kernel takes in few unread replies, so they pile up in the
    // device's own backlog.
    int small = 4096;
    setsockopt(flooder.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Small requests whose replies (the whole 1412-byte block each) are
    // never read, sent in one go.
    IpcGetConfig get;
    get.command = IPC_GET_NETWORK;
    get.size = 1412;
    std::vector<uint8_t> burst;
    // 20000 replies of at least 1412 bytes come to more than 28 MB, far above the 1 MiB the
    // backlog is expected to reach.
    for (int i = 0; i < 20000; ++i) {
        auto frame = EncodeFrame(MSG_IPC_GET_CONFIG, 0, static_cast<uint32_t>(i + 1),
                                 EncodeIpcGetConfig(get));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    // Without a send timeout this blocking send could wait forever once the device stops reading.
    // A burst that is only partly sent is enough, so the result of SendRaw is not checked.
    timeval timeout{1, 0};
    setsockopt(flooder.Fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    flooder.SendRaw(burst);
    // The replies fill the backlog up to its bound; the device then serves
    // others while the flooder's requests wait, and the backlog stays bounded.
    EXPECT_TRUE(m_emulator->WaitFor(
        camera, [](const lt::devsim::DeviceSnapshot& s) { return s.largestOutputBacklog >= (1u << 20); },
        std::chrono::seconds(30)));
    ExpectServing();
    // Taken last, so growth during the other login counts too. The limit is 1048576 + 65536 =
    // 1114112 bytes: the extra 64 KiB leaves room for output queued while the bound is being
    // crossed.
    EXPECT_LE(m_emulator->Snapshot(camera).largestOutputBacklog, (1u << 20) + 64 * 1024);
}

TEST_F(HostileClientTest, APeerThatNeverReadsIsThrottledNotServedWithoutEnd) {
    ProtocolClient flooder;
    ASSERT_TRUE(flooder.Connect("127.0.0.1", m_emulator->DataPort(m_device)));
    ASSERT_TRUE(flooder.Login("admin", "secret"));
    int small = 4096;
    setsockopt(flooder.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Status requests whose replies are never read: the device stops reading
    // once its output backlog is full, so this send stalls long before
    // 2,000,000 requests (48 MB of replies) are out.
    std::vector<uint8_t> burst;
    // One burst holds 2000 requests and the loop below sends it up to 1000 times, which gives the
    // 2,000,000 requests at most.
    for (int i = 0; i < 2000; ++i) {
        auto frame = EncodeFrame(MSG_STATUS, 0, static_cast<uint32_t>(i + 1));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    timeval timeout{0, 200000};
    setsockopt(flooder.Fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool stalled = false;
    // A send that makes no progress for 200 ms makes SendRaw return false, which is taken as the
    // stall and ends the loop.
    for (int i = 0; i < 1000 && !stalled; ++i) {
        stalled = !flooder.SendRaw(burst);
    }
    EXPECT_TRUE(stalled);
    EXPECT_LT(m_emulator->Snapshot(m_device).statusPolls, 2000000u);
    // Here the login goes to the flooded device itself, with the flooder still connected.
    ExpectServing();
}

TEST_F(HostileClientTest, RandomFramesNeverHurtTheDevice) {
    std::mt19937 random(7);
    // Known message types, so that random payloads reach their handlers, and 0x55 as one that has
    // no name here.
    const uint8_t types[] = {MSG_LOGIN_REQUEST,
                             MSG_LOGIN_PROOF,
                             MSG_STATUS,
                             MSG_IPC_GET_CONFIG,
                             MSG_IPC_SET_CONFIG,
                             MSG_DVR_ENTER_CONFIG,
                             MSG_DVR_GET_CONFIG,
                             MSG_DVR_SET_CONFIG,
                             MSG_UPGRADE_START,
                             MSG_UPGRADE_CHUNK,
                             0x55};
    for (int round = 0; round < 150; ++round) {
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(m_device)));
        // Even rounds log in first, so 75 rounds try the handlers behind the login and 75 the
        // states before it.
        bool login = round % 2 == 0;
        if (login) {
            ASSERT_TRUE(client.Login("admin", "secret"));
        }
        for (int i = 0; i < 8; ++i) {
            uint8_t type = types[random() % std::size(types)];
            // Between 0 and 599 bytes, so empty payloads occur as well. EncodeFrame wraps them,
            // which leaves the type and the content as the random parts.
            std::vector<uint8_t> payload(random() % 600);
            for (auto& byte : payload) {
                byte = static_cast<uint8_t>(random());
            }
            // The device may close after a bad frame, so a failed send ends the round and not the
            // test. Replies are never read.
            if (!client.SendRaw(EncodeFrame(type, 0, random(), payload))) {
                break;
            }
        }
        client.Disconnect();
    }
    // Runs once after all rounds; a device that stopped serving earlier would already fail the
    // Connect or Login of a later round.
    ExpectServing();
}

}  // namespace
}  // namespace lt::devsim::testing
