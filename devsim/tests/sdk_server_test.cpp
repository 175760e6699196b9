/*
 * Runs emulated devices and talks to them over real loopback connections, checking the replies,
 * the closing of connections, the device snapshots and the log of operations. The first fixture
 * adds logged-in clients and short forms of the configuration calls; the second builds on it to
 * run a firmware upgrade over a control and a transfer connection. Accepted changes often restart
 * the device, so a test waits for the restart before it reads the new state, and logs in again
 * before it sends more.
 */
#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <cstring>
#include <thread>

#include "devsim/firmware_image.h"
#include "devsim/network_blocks.h"
#include "devsim/tests/emulator_fixture.h"
#include "devsim/tests/protocol_client.h"
#include "sdk/protocol/config_commands.h"

using lt::discovery::FieldText;

namespace lt::devsim::testing {
namespace {

using namespace lt::protocol;

// The values are laid out low byte first: 7 becomes 07 00 00 00.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    return out;
}

// A 16-byte address text into a block, NUL-filled.
void PutText(std::vector<uint8_t>& block, size_t offset, const char* text) {
    size_t length = std::strlen(text);
    for (size_t i = 0; i < 16; ++i) {
        block.at(offset + i) = i < length ? static_cast<uint8_t>(text[i]) : 0;
    }
}

// `a` is a copy that grows and is returned, so the caller's vector stays as it was.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SdkServerTest : public EmulatorTest {
protected:
    // A logged-in control connection to `device`.
    std::unique_ptr<ProtocolClient> LoggedIn(int device, const std::string& password = "secret") {
        // The checks here are EXPECT because ASSERT needs a function that returns void. A failed
        // login is reported, but the client is still returned and the test runs on.
        auto client = std::make_unique<ProtocolClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_emulator->DataPort(device)));
        auto result = client->Login("admin", password);
        EXPECT_TRUE(result && result->header.status == ST_OK);
        return client;
    }

    // The default empty block is what the restart and restore commands send.
    std::optional<Frame> IpcSet(ProtocolClient& client, uint32_t command,
                                std::span<const uint8_t> block = {}) {
        return client.Call(MSG_IPC_SET_CONFIG, EncodeIpcSetConfig(IpcSetConfig{command, block}));
    }

    // `size` is the reply size the client asks for, and the device checks it: for the address
    // section 308 is accepted and 307 gives ST_BAD_SIZE.
    std::optional<Frame> DvrGet(ProtocolClient& client, uint32_t command, uint32_t size) {
        return client.Call(MSG_DVR_GET_CONFIG, EncodeDvrGetConfig(DvrGetConfig{command, -1, size}));
    }
};

TEST_F(SdkServerTest, LoginChecksCredentialsAndReturnsTheDeviceInfo) {
    int device = Add(Config(DEV_TYPE_NVR));
    // Each failing case changes one part of the right login. A wrong user and a wrong password
    // give the same status, so the reply does not tell which was wrong. "Secret" shows that the
    // password is case-sensitive.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        uint16_t status;
    } cases[] = {
        {"right", "admin", "secret", ST_OK},
        {"wrong password", "admin", "Secret", ST_AUTH},
        {"wrong user", "root", "secret", ST_AUTH},
        {"empty password", "admin", "", ST_AUTH},
    };
    for (const Case& c : cases) {
        // The cases share the same check lines, so the trace puts the case name into a failure
        // message.
        SCOPED_TRACE(c.name);
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(device)));
        auto result = client.Login(c.user, c.password);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->header.type, MSG_LOGIN_RESULT);
        EXPECT_EQ(result->header.status, c.status);
        if (c.status == ST_OK) {
            auto decoded = DecodeLoginResult(result->payload);
            ASSERT_TRUE(decoded);
            EXPECT_NE(decoded->sessionId, 0u);
            EXPECT_EQ(decoded->info.deviceType, DEV_TYPE_NVR);
            EXPECT_EQ(std::string(decoded->info.mac), m_emulator->Snapshot(device).config.mac);
        } else {
            // The device ends the connection itself after a refused login; the client has not
            // closed anything yet.
            EXPECT_TRUE(client.WaitClosed());
        }
    }
}

TEST_F(SdkServerTest, CredentialFaultsAndLoginDelay) {
    int device = Add(Config(DEV_TYPE_IPC));
    Faults faults;
    // The login below uses the right user and password, so the refusal can come only from the
    // fault.
    faults.rejectCredentials = true;
    m_emulator->SetFaults(device, faults);
    {
        ProtocolClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(device)));
        auto result = client.Login("admin", "secret");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->header.status, ST_AUTH);
    }
    // The faults are set as a whole structure, so it starts from defaults again; otherwise
    // rejectCredentials would still be set and the delayed login would fail.
    faults = Faults{};
    faults.loginDelayMs = 400;
    m_emulator->SetFaults(device, faults);
    ProtocolClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", m_emulator->DataPort(device)));
    // The clock starts after the connection is made, so the 400 ms are measured over the login
    // exchange alone.
    auto started = std::chrono::steady_clock::now();
    auto result = client.Login("admin", "secret");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->header.status, ST_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    // The accepted login is still open and counts; the rejected one left no session behind.
    EXPECT_EQ(m_emulator->Snapshot(device).sessions, 1);
}

TEST_F(SdkServerTest, StatusAnswersAndDropFaultsCloseTheConnection) {
    int device = Add(Config(DEV_TYPE_IPC));
    auto client = LoggedIn(device);
    auto status = client->Call(MSG_STATUS);
    ASSERT_TRUE(status);
    // A reply carries the type of its request with REPLY_BIT added.
    EXPECT_EQ(status->header.type, MSG_STATUS | REPLY_BIT);
    auto decoded = DecodeStatusReply(status->payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->state, DEVICE_RUNNING);

    m_emulator->DropConnections(device);
    EXPECT_TRUE(client->WaitClosed());
    // The session count is waited for, not read once, because the client seeing the close does not
    // prove that the count has already dropped.
    EXPECT_TRUE(m_emulator->WaitFor(
        device, [](auto& s) { return s.sessions == 0; }, 5s));

    Faults faults;
    // LoggedIn expects ST_OK, so the login has to get through before this drop takes effect.
    faults.dropAfterLoginMs = 200;
    m_emulator->SetFaults(device, faults);
    client = LoggedIn(device);
    EXPECT_TRUE(client->WaitClosed());
    // The device itself stays up: the next login works.
    m_emulator->SetFaults(device, Faults{});
    // Assigning the new client destroys the old one, whose destructor closes its socket.
    client = LoggedIn(device);
    EXPECT_TRUE(client->Call(MSG_STATUS));
}

TEST_F(SdkServerTest, LogoutRepliesAndEndsTheSession) {
    int device = Add(Config(DEV_TYPE_DVR));
    auto client = LoggedIn(device);
    auto reply = client->Call(MSG_LOGOUT);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.status, ST_OK);
    // The reply comes first and the close after it, so the order of these two checks matters:
    // WaitClosed throws away frames that it meets.
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(m_emulator->WaitFor(
        device, [](auto& s) { return s.sessions == 0; }, 5s));
    auto ops = m_emulator->Operations(device);
    // The exact count also shows that closing the connection after the logout adds no entry of its
    // own.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0], "Login admin");
    EXPECT_EQ(ops[1], "Logout");
}

TEST_F(SdkServerTest, IpcNetworkBlockRoundTripKeepsUninterpretedBytesAndMovesTheDevice) {
    int device = Add(Config(DEV_TYPE_IPC));
    auto client = LoggedIn(device);
    // 1412 is the full size of the block; a request for 1411 is refused in the next test.
    auto reply = client->Call(MSG_IPC_GET_CONFIG, EncodeIpcGetConfig({IPC_GET_NETWORK, 1412}));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->header.status, ST_OK);
    ASSERT_EQ(reply->payload.size(), 1412u);
    std::vector<uint8_t> block = reply->payload;
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[IPC_IP_OFFSET]), "127.0.0.1");
    uint16_t port = m_emulator->DataPort(device);
    // The port is stored low byte first: 8000 is 0x1F40, so byte 296 would hold 0x40 and byte 297
    // 0x1F.
    EXPECT_EQ(block[296] | (block[297] << 8), port);
    // The same seed gives the same uninterpreted bytes.
    EXPECT_EQ(block, m_emulator->Snapshot(device).ipcNetworkBlock);

    // A write that also changes uninterpreted bytes: they are the device's now.
    std::vector<uint8_t> written = block;
    PutText(written, IPC_IP_OFFSET, "127.0.0.2");
    // XOR with 0xFF flips every bit, so the byte differs whatever its value was. Indexes 0 and
    // 1411 are the two ends of the block, which shows that the whole length is kept.
    written[0] ^= 0xFF;
    written[1411] ^= 0xFF;
    // The neighbouring port is surely different from the old one. At 65535 adding 1 would give 0
    // after the cast, which is no port to connect to, so 40000 is used.
    uint16_t newPort = static_cast<uint16_t>(port == 65535 ? 40000 : port + 1);
    written[296] = static_cast<uint8_t>(newPort);
    written[297] = static_cast<uint8_t>(newPort >> 8);
    reply = IpcSet(*client, IPC_SET_NETWORK, written);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.status, ST_OK);
    // The reply has to arrive before the connection closes. The new state is read only after
    // WaitRunning, once the device has restarted with it.
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRunning(device, 1));
    DeviceSnapshot after = m_emulator->Snapshot(device);
    EXPECT_EQ(after.config.ip, "127.0.0.2");
    EXPECT_EQ(after.boundDataPort, newPort);
    // Comparing the whole block covers the address, the port and the two flipped bytes at once.
    EXPECT_EQ(after.ipcNetworkBlock, written);

    ProtocolClient again;
    // The snapshot only reports the move; a login at the new address and port proves that the
    // device listens there.
    ASSERT_TRUE(again.Connect("127.0.0.2", newPort));
    auto login = again.Login("admin", "secret");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->header.status, ST_OK);
}

TEST_F(SdkServerTest, IpcRequestsThatDoNotFit) {
    int device = Add(Config(DEV_TYPE_IPC));
    auto client = LoggedIn(device);
    std::vector<uint8_t> block = m_emulator->Snapshot(device).ipcNetworkBlock;
    std::vector<uint8_t> badAddress = block;
    PutText(badAddress, IPC_IP_OFFSET, "1.2.3.04");
    // The sizes sit at the limits: 1411 is one byte short of the block, the short set carries 1000
    // of 1412 bytes, and the restart carries 4 bytes where none are expected. The chunk case has
    // 12 bytes, two zero words and a 7.
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> payload;
        uint16_t status;
    } cases[] = {
        {"small buffer", MSG_IPC_GET_CONFIG, EncodeIpcGetConfig({IPC_GET_NETWORK, 1411}),
         ST_BAD_SIZE},
        {"unknown get", MSG_IPC_GET_CONFIG, EncodeIpcGetConfig({0x5012, 4096}), ST_UNKNOWN_COMMAND},
        {"short set", MSG_IPC_SET_CONFIG,
         EncodeIpcSetConfig({IPC_SET_NETWORK, std::span(block).first(1000)}), ST_BAD_SIZE},
        {"restart with data", MSG_IPC_SET_CONFIG,
         EncodeIpcSetConfig({IPC_REBOOT, std::span(block).first(4)}), ST_BAD_SIZE},
        {"non-canonical address", MSG_IPC_SET_CONFIG,
         EncodeIpcSetConfig({IPC_SET_NETWORK, badAddress}), ST_REFUSED},
        {"recorder call", MSG_DVR_ENTER_CONFIG, {}, ST_UNKNOWN_COMMAND},
        {"chunk on control", MSG_UPGRADE_CHUNK, U32s({0, 0, 7}), ST_WRONG_CHANNEL},
        {"unknown type", 0x5A, {}, ST_UNKNOWN_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one connection, so each refusal must leave it open; a close would make
        // the next Call return none.
        auto reply = client->Call(c.type, c.payload);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.type, c.type | REPLY_BIT);
        EXPECT_EQ(reply->header.status, c.status);
    }
    // Refused requests must change nothing: the device has not restarted and its block is still
    // the one read at the start.
    EXPECT_EQ(m_emulator->Snapshot(device).rebootCount, 0);
    EXPECT_EQ(m_emulator->Snapshot(device).ipcNetworkBlock, block);
}

TEST_F(SdkServerTest, IpcRestartAndRestore) {
    DeviceConfig config = Config(DEV_TYPE_IPC);
    int device = Add(config);
    uint16_t port = m_emulator->DataPort(device);
    auto client = LoggedIn(device);
    // Move the device first, so the restore has something to undo.
    std::vector<uint8_t> block = m_emulator->Snapshot(device).ipcNetworkBlock;
    PutText(block, IPC_MASK_OFFSET, "255.255.0.0");
    block[2] ^= 0x55;
    ASSERT_TRUE(IpcSet(*client, IPC_SET_NETWORK, block));
    // The second argument goes up by one with each restart in this test: 1 for the network write,
    // 2 for the reboot, 3 for the restore. A state from before the restart therefore cannot pass
    // for the new one.
    ASSERT_TRUE(WaitRunning(device, 1));
    EXPECT_EQ(m_emulator->Snapshot(device).config.mask, "255.255.0.0");

    client = LoggedIn(device);
    auto reply = IpcSet(*client, IPC_REBOOT);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.status, ST_OK);
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRunning(device, 2));
    // A plain restart keeps the written mask, which sets it apart from the restore below.
    EXPECT_EQ(m_emulator->Snapshot(device).config.mask, "255.255.0.0");

    client = LoggedIn(device);
    reply = IpcSet(*client, IPC_RESTORE_DEFAULTS);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.status, ST_OK);
    ASSERT_TRUE(WaitRunning(device, 3));
    DeviceSnapshot after = m_emulator->Snapshot(device);
    // The mask is back at its first value. The port is the one the device had before the test
    // wrote anything.
    EXPECT_EQ(after.config.mask, "255.255.255.0");
    EXPECT_EQ(after.boundDataPort, port);
    auto ops = m_emulator->Operations(device);
    // The log also holds the logins and the network write, so single entries are searched for
    // instead of comparing the whole list. Size 0 comes from the empty block that IpcSet sends by
    // default.
    EXPECT_NE(std::find(ops.begin(), ops.end(), "SetIPCConfig 0x5330 size 0"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "SetIPCConfig 0x5331 size 0"), ops.end());
}

TEST_F(SdkServerTest, RecorderSectionsNeedTheBracketAndRoundTrip) {
    int device = Add(Config(DEV_TYPE_DVR));
    auto client = LoggedIn(device);
    // This is the same request that succeeds after MSG_DVR_ENTER_CONFIG, so the missing bracket is
    // the sole reason for the refusal.
    auto outside = DvrGet(*client, DVR_GET_NETWORK_PORTS, 44);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->header.status, ST_NOT_IN_CONFIG);

    ASSERT_TRUE(client->Call(MSG_DVR_ENTER_CONFIG));
    auto ports = DvrGet(*client, DVR_GET_NETWORK_PORTS, 44);
    auto address = DvrGet(*client, DVR_GET_NETWORK_ADDRESS, 308);
    auto small = DvrGet(*client, DVR_GET_NETWORK_ADDRESS, 307);
    ASSERT_TRUE(ports && address && small);
    ASSERT_EQ(ports->payload.size(), 44u);
    ASSERT_EQ(address->payload.size(), 308u);
    EXPECT_EQ(small->header.status, ST_BAD_SIZE);
    // The address sits at offset 20 of the reply, which is 12 bytes of header plus 8 into the
    // item. The top byte is made unsigned before the shift, because a value of 128 or more shifted
    // by 24 would not fit an int.
    EXPECT_EQ(AddressText(address->payload[20] | (address->payload[21] << 8) |
                          (address->payload[22] << 16) |
                          (static_cast<uint32_t>(address->payload[23]) << 24)),
              "127.0.0.1");

    // The write block: both items after their 12-byte headers, the field at
    // address offset 4 set to 0 as the system writes it.
    std::vector<uint8_t> block(328);
    // 44 - 12 gives 32 bytes of ports and 308 - 12 gives 296 bytes of address, together the 328
    // bytes of the block.
    std::memcpy(block.data(), ports->payload.data() + 12, 32);
    std::memcpy(block.data() + 32, address->payload.data() + 12, 296);
    std::memset(block.data() + 32 + 4, 0, 4);
    uint32_t mask = AddressValue("255.255.254.0");
    // The mask is at offset 12 of the address item, so at 32 + 12 = 44 in the block.
    std::memcpy(block.data() + 32 + 12, &mask, 4);
    auto set = client->Call(MSG_DVR_SET_CONFIG,
                            EncodeDvrSetConfig(DvrSetConfig{DVR_SET_NETWORK, -1, block}));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->header.status, ST_OK);
    // The restart waits for the bracket's end.
    EXPECT_EQ(m_emulator->Snapshot(device).status, DeviceStatus::Running);
    // Leaving the bracket lets the pending restart go ahead, and that closes this connection.
    ASSERT_TRUE(client->Call(MSG_DVR_EXIT_CONFIG));
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRunning(device, 1));

    DeviceSnapshot after = m_emulator->Snapshot(device);
    EXPECT_EQ(after.config.mask, "255.255.254.0");
    // The device puts the written bytes behind its own 12-byte headers: block bytes 0 to 31 return
    // in the port reply from byte 12, bytes 32 to 327 in the address reply from byte 12. The field
    // set to 0 is kept as written too.
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 32, after.portReply.begin() + 12));
    EXPECT_TRUE(std::equal(block.begin() + 32, block.end(), after.addressReply.begin() + 12));
    // The reply headers are the device's own and do not change.
    EXPECT_TRUE(
        std::equal(ports->payload.begin(), ports->payload.begin() + 12, after.portReply.begin()));
}

TEST_F(SdkServerTest, RecorderRestoreAndRebootFollowTheCalls) {
    int device = Add(Config(DEV_TYPE_NVR));
    auto client = LoggedIn(device);
    // The reboot is sent right after the login with no bracket around it, unlike the restore
    // below.
    auto reboot = client->Call(MSG_DVR_REBOOT);
    ASSERT_TRUE(reboot);
    EXPECT_EQ(reboot->header.status, ST_OK);
    ASSERT_TRUE(WaitRunning(device, 1));

    client = LoggedIn(device);
    // This removes the entries of both logins and the reboot, so the log can be compared as a
    // whole at the end.
    m_emulator->ClearOperations(device);
    ASSERT_TRUE(client->Call(MSG_DVR_ENTER_CONFIG));
    auto restore = client->Call(MSG_DVR_RESTORE);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->header.status, ST_OK);
    ASSERT_TRUE(client->Call(MSG_DVR_EXIT_CONFIG));
    ASSERT_TRUE(WaitRunning(device, 2));
    std::vector<std::string> expected = {"EnterDVRConfig", "RestoreConfig", "ExitDVRConfig"};
    EXPECT_EQ(m_emulator->Operations(device), expected);
}

// --- firmware upgrade ---

class UpgradeTest : public SdkServerTest {
protected:
    // startStatus keeps 0xFFFF when the start gets no reply. The phase, status and confirmed count
    // come from the last progress frame, and keep their defaults if none arrives.
    struct Outcome {
        uint16_t startStatus = 0xFFFF;
        uint32_t lastPhase = 0;
        uint16_t lastStatus = 0;
        uint64_t confirmed = 0;
        bool closed = false;
    };

    // Runs one upgrade of `file` over a transfer connection joined to a
    // fresh login of `device`.
    // `startTag` replaces the tag the start announces.
    Outcome Upgrade(int device, uint32_t mode, const std::vector<uint8_t>& file,
                    std::unique_ptr<ProtocolClient>* keepControl = nullptr,
                    const char* startTag = nullptr) {
        Outcome outcome;
        // The control connection stays open for the whole upgrade. It closes on return unless
        // keepControl takes it over, which happens only on the path where the start was accepted.
        auto control = LoggedIn(device);
        ProtocolClient transfer;
        EXPECT_TRUE(transfer.Connect("127.0.0.1", m_emulator->DataPort(device)));
        auto joined = transfer.JoinTransfer(*control);
        EXPECT_TRUE(joined && joined->header.status == ST_OK);
        UpgradeStart start;
        start.mode = mode;
        start.size = file.size();
        // The tag is ten bytes, by default the file's own first ten; the minimum stops the copy
        // from reading past a shorter file.
        std::memcpy(start.tag,
                    startTag != nullptr ? reinterpret_cast<const uint8_t*>(startTag) : file.data(),
                    std::min<size_t>(10, file.size()));
        auto reply = transfer.Call(MSG_UPGRADE_START, EncodeUpgradeStart(start));
        if (!reply) {
            return outcome;
        }
        outcome.startStatus = reply->header.status;
        // A refused start sends no chunks; what remains to be seen is whether the device closes
        // the transfer connection.
        if (outcome.startStatus != ST_OK) {
            outcome.closed = transfer.WaitClosed();
            return outcome;
        }
        for (size_t offset = 0; offset < file.size(); offset += MAX_CHUNK_SIZE) {
            size_t size = std::min<size_t>(MAX_CHUNK_SIZE, file.size() - offset);
            // The chunk is encoded with its offset and no data, then the file bytes are added
            // behind it. The last chunk carries whatever is left.
            std::vector<uint8_t> payload = EncodeUpgradeChunk(UpgradeChunk{offset, {}});
            payload.insert(payload.end(), file.begin() + static_cast<long>(offset),
                           file.begin() + static_cast<long>(offset + size));
            // A failed send ends the sending but not the function: a device that stopped early may
            // have sent its final progress first, and the loop below reads it.
            if (!transfer.Send(MSG_UPGRADE_CHUNK, payload)) {
                break;
            }
        }
        // Later frames overwrite earlier ones, so the outcome holds the last progress. The loop
        // ends when the connection closes or nothing comes for 10 seconds.
        while (auto frame = transfer.Read(10s)) {
            if (frame->header.type != MSG_UPGRADE_PROGRESS) {
                continue;
            }
            auto progress = DecodeUpgradeProgress(frame->payload);
            EXPECT_TRUE(progress);
            outcome.lastPhase = progress->phase;
            // The status is taken from the frame header, while phase and confirmed come from the
            // payload.
            outcome.lastStatus = frame->header.status;
            outcome.confirmed = progress->confirmed;
        }
        outcome.closed = true;
        if (keepControl != nullptr) {
            *keepControl = std::move(control);
        }
        return outcome;
    }
};

TEST_F(UpgradeTest, TransferFramesThatDoNotFitEndTheUpgrade) {
    int device = Add(Config(DEV_TYPE_IPC));
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_IPC, "V6", 1000);
    // The data is always taken from the start of the file, whatever the offset says. That lets a
    // case send a wrong offset with bytes that are otherwise plausible.
    auto chunk = [&](uint64_t offset, size_t size) {
        std::vector<uint8_t> payload = EncodeUpgradeChunk(UpgradeChunk{offset, {}});
        payload.insert(payload.end(), file.begin(), file.begin() + static_cast<long>(size));
        return EncodeFrame(MSG_UPGRADE_CHUNK, 0, 5, payload);
    };
    MessageHeader bad;
    bad.magic = 0x01020304;
    auto badHeader = EncodeHeader(bad);
    // In the case past the file, the second chunk follows on from the first 1000 bytes, so its
    // offset is in order and its length is what fails. MSG_ERROR cases end the connection; the
    // last two get an ordinary reply with a refusing status.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t type;
        uint16_t status;
    } cases[] = {
        {"chunk at another offset", chunk(5, 100), MSG_ERROR, ST_MALFORMED},
        {"chunk past the file", Concat(chunk(0, 1000), chunk(1000, 100)), MSG_ERROR, ST_MALFORMED},
        {"chunk without bytes", EncodeFrame(MSG_UPGRADE_CHUNK, 0, 5, EncodeUpgradeChunk({0, {}})),
         MSG_ERROR, ST_MALFORMED},
        {"bad header", std::vector<uint8_t>(badHeader.begin(), badHeader.end()), MSG_ERROR,
         ST_MALFORMED},
        {"second start", EncodeFrame(MSG_UPGRADE_START, 0, 6, std::vector<uint8_t>(32)),
         MSG_UPGRADE_START | REPLY_BIT, ST_BUSY},
        {"status on the transfer", EncodeFrame(MSG_STATUS, 0, 6), MSG_STATUS | REPLY_BIT,
         ST_WRONG_CHANNEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case logs in and joins anew, because an MSG_ERROR ends the transfer connection of
        // the case before.
        auto control = LoggedIn(device);
        ProtocolClient transfer;
        ASSERT_TRUE(transfer.Connect("127.0.0.1", m_emulator->DataPort(device)));
        ASSERT_TRUE(transfer.JoinTransfer(*control));
        UpgradeStart start;
        start.mode = 1;
        start.size = file.size();
        std::memcpy(start.tag, file.data(), 10);
        auto accepted = transfer.Call(MSG_UPGRADE_START, EncodeUpgradeStart(start));
        ASSERT_TRUE(accepted && accepted->header.status == ST_OK);
        // The bytes are finished frames, or a header that no encoder call for a request would
        // give, so they skip Send and its numbering.
        transfer.SendRaw(c.bytes);
        // Read returns the first frame of any type, so a progress frame sent ahead of the answer
        // would fail the case.
        auto reply = transfer.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.type, c.type);
        EXPECT_EQ(reply->header.status, c.status);
        if (c.type == MSG_ERROR) {
            EXPECT_TRUE(transfer.WaitClosed());
            // The next case starts another upgrade on the same device and expects ST_OK, so this
            // one must be over first.
            EXPECT_TRUE(m_emulator->WaitFor(
                device, [](auto& s) { return !s.upgradeRunning; }, 5s));
        }
    }
    EXPECT_EQ(m_emulator->Snapshot(device).rebootCount, 0);
}

TEST_F(UpgradeTest, ChunksArrivingByteByByteStillInstall) {
    int device = Add(Config(DEV_TYPE_DVR));
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_DVR, "V7", 300);
    auto control = LoggedIn(device);
    ProtocolClient transfer;
    ASSERT_TRUE(transfer.Connect("127.0.0.1", m_emulator->DataPort(device)));
    ASSERT_TRUE(transfer.JoinTransfer(*control));
    int one = 1;
    // TCP_NODELAY stops the kernel from gathering small writes while earlier ones are
    // unacknowledged, so the single bytes tend to travel as separate segments.
    setsockopt(transfer.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    UpgradeStart start;
    start.mode = 0;
    start.size = file.size();
    std::memcpy(start.tag, file.data(), 10);
    ASSERT_TRUE(transfer.Call(MSG_UPGRADE_START, EncodeUpgradeStart(start)));
    std::vector<uint8_t> stream;
    // Small chunks of 100 bytes give several frames: a file of 250 bytes would go out as 100, 100
    // and 50. The frames are joined into one stream first, so the cuts below fall inside headers
    // as well as data.
    for (size_t offset = 0; offset < file.size(); offset += 100) {
        std::vector<uint8_t> payload = EncodeUpgradeChunk(UpgradeChunk{offset, {}});
        size_t size = std::min<size_t>(100, file.size() - offset);
        payload.insert(payload.end(), file.begin() + static_cast<long>(offset),
                       file.begin() + static_cast<long>(offset + size));
        auto frame = EncodeFrame(MSG_UPGRADE_CHUNK, 0, 9, payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (uint8_t byte : stream) {
        ASSERT_TRUE(transfer.SendRaw(std::span<const uint8_t>(&byte, 1)));
    }
    uint32_t phase = 0;
    // Frames that do not decode as progress are passed over, and the last phase is kept until the
    // connection ends or Read times out.
    while (auto frame = transfer.Read()) {
        if (auto progress = DecodeUpgradeProgress(frame->payload)) {
            phase = progress->phase;
        }
    }
    EXPECT_EQ(phase, PHASE_DONE);
    // The device restarts to install the file, so the version is read only after that.
    ASSERT_TRUE(WaitRunning(device, 1));
    EXPECT_EQ(m_emulator->Snapshot(device).config.version, "V7");
}

TEST_F(UpgradeTest, FinishedUpgradeInstallsRebootsAndReportsTheNewVersion) {
    int device = Add(Config(DEV_TYPE_IPC));
    // 3 << 20 is 3145728, large enough that the transfer moves far more data than the small files
    // of the other tests.
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_IPC, "V9.8.7", 3 << 20);
    std::unique_ptr<ProtocolClient> control;
    Outcome outcome = Upgrade(device, 1, file, &control);
    EXPECT_EQ(outcome.startStatus, ST_OK);
    EXPECT_EQ(outcome.lastPhase, PHASE_DONE);
    // The device must have acknowledged the whole file, not just reported the final phase.
    EXPECT_EQ(outcome.confirmed, file.size());
    // The restart takes the control connection down too; keepControl kept it open so that this can
    // be seen.
    EXPECT_TRUE(control->WaitClosed());
    ASSERT_TRUE(WaitRunning(device, 1));
    DeviceSnapshot after = m_emulator->Snapshot(device);
    EXPECT_EQ(after.config.version, "V9.8.7");
    // The version must also show in the discovery record, which is a separate copy from the
    // configuration.
    EXPECT_EQ(std::string(FieldText(after.record.version)), "V9.8.7");
}

TEST_F(UpgradeTest, StartRefusals) {
    int ipc = Add(Config(DEV_TYPE_IPC));
    int dvr = Add(Config(DEV_TYPE_DVR));
    std::vector<uint8_t> ipcFile = BuildFirmware(DEV_TYPE_IPC, "V2", 1000);
    std::vector<uint8_t> dvrFile = BuildFirmware(DEV_TYPE_DVR, "V2", 1000);
    std::vector<uint8_t> nvrFile = BuildFirmware(DEV_TYPE_NVR, "V2", 1000);
    std::vector<uint8_t> spaced = dvrFile;
    spaced.insert(spaced.begin(), ' ');  // only nine digits in the first ten bytes
    // The first three cases use the right mode for the device, so the tag is at fault; the last
    // two use the right file, so the mode is. A camera takes mode 1 and a recorder mode 0.
    struct Case {
        const char* name;
        int device;
        uint32_t mode;
        const std::vector<uint8_t>* file;
        uint16_t status;
    } cases[] = {
        {"recorder file on a camera", ipc, 1, &dvrFile, ST_KIND_MISMATCH},
        {"NVR file on a DVR", dvr, 0, &nvrFile, ST_KIND_MISMATCH},
        {"tag after a space", dvr, 0, &spaced, ST_KIND_MISMATCH},
        {"recorder mode on a camera", ipc, 0, &ipcFile, ST_MODE_MISMATCH},
        {"camera mode on a recorder", dvr, 1, &dvrFile, ST_MODE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Upgrade(c.device, c.mode, *c.file);
        EXPECT_EQ(outcome.startStatus, c.status);
        EXPECT_TRUE(outcome.closed);
    }
    // The fault is set after the table has run, so it cannot hide the other reasons. File and mode
    // are right here, which leaves the fault as the cause of ST_REFUSED.
    Faults refuse;
    refuse.refuseUpgrade = true;
    m_emulator->SetFaults(ipc, refuse);
    EXPECT_EQ(Upgrade(ipc, 1, ipcFile).startStatus, ST_REFUSED);
    EXPECT_EQ(m_emulator->Snapshot(ipc).rebootCount, 0);
    EXPECT_EQ(m_emulator->Snapshot(dvr).rebootCount, 0);
}

TEST_F(UpgradeTest, FilesThatFailWhileReceivingOrInstalling) {
    int device = Add(Config(DEV_TYPE_NVR));
    std::vector<uint8_t> good = BuildFirmware(DEV_TYPE_NVR, "V5", 1 << 20);
    // The start's tag is right, but the file's own first bytes are not.
    std::vector<uint8_t> lying = good;
    // The file now opens with other digits than the start announces, so the mismatch can show only
    // once the first bytes arrive.
    std::memcpy(lying.data(), "1213267969", 10);
    std::vector<uint8_t> noMagic = good;
    // Byte 12 lies behind the ten-byte tag, so the tag still matches and the failure comes from
    // the header.
    noMagic[12] = 'X';
    // Upgrade announces the shortened size, so the transfer itself is complete; only the size held
    // in the file's header disagrees.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        uint16_t status;
    } cases[] = {
        {"tag differs from the start", &lying, ST_KIND_MISMATCH},
        {"no header", &noMagic, ST_DEVICE_FAILURE},
        {"size differs from the header", &truncated, ST_DEVICE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three files start with the same correct tag and are accepted, so the failure has to
        // come out in the progress frames and not in the start's reply.
        Outcome outcome = Upgrade(device, 0, *c.file, nullptr, "1213267971");
        EXPECT_EQ(outcome.startStatus, ST_OK);
        EXPECT_EQ(outcome.lastPhase, PHASE_FAILED);
        EXPECT_EQ(outcome.lastStatus, c.status);
        // After a failure the device is idle again, with -1 as the percentage, and the next case
        // can start on it without a restart.
        EXPECT_EQ(m_emulator->Snapshot(device).upgradePercent, -1);
        EXPECT_FALSE(m_emulator->Snapshot(device).upgradeRunning);
    }
    // No failed file may cause a restart or touch the installed version.
    EXPECT_EQ(m_emulator->Snapshot(device).rebootCount, 0);
    EXPECT_EQ(m_emulator->Snapshot(device).config.version, "V1.0.0");
}

TEST_F(UpgradeTest, FaultKnobsStopTheTransfer) {
    int device = Add(Config(DEV_TYPE_IPC));
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_IPC, "V3", 2 << 20);

    Faults fail;
    fail.failUpgradeAtPercent = 40;
    m_emulator->SetFaults(device, fail);
    Outcome failed = Upgrade(device, 1, file);
    EXPECT_EQ(failed.lastPhase, PHASE_FAILED);
    EXPECT_EQ(failed.lastStatus, ST_DEVICE_FAILURE);
    // A failure at 40 percent must leave part of the file unconfirmed.
    EXPECT_LT(failed.confirmed, file.size());

    // A new structure replaces the whole set, so the failure at 40 percent no longer applies.
    Faults drop;
    drop.dropAtUpgradePercent = 50;
    m_emulator->SetFaults(device, drop);
    std::unique_ptr<ProtocolClient> control;
    Outcome dropped = Upgrade(device, 1, file, &control);
    // A drop need not send a final frame, so the test asks only that the upgrade was not reported
    // as done.
    EXPECT_NE(dropped.lastPhase, PHASE_DONE);
    EXPECT_TRUE(control->WaitClosed());
    // This is checked before the third upgrade, which is the one that runs to its end.
    EXPECT_EQ(m_emulator->Snapshot(device).rebootCount, 0);

    Faults gone;
    gone.neverReturnAfterUpgrade = true;
    m_emulator->SetFaults(device, gone);
    Outcome finished = Upgrade(device, 1, file);
    EXPECT_EQ(finished.lastPhase, PHASE_DONE);
    // The upgrade is reported as done before the device goes away, so the state is waited for. The
    // snapshot can still be read after that.
    EXPECT_TRUE(m_emulator->WaitFor(
        device, [](auto& s) { return s.status == DeviceStatus::Gone; }, 5s));
    ProtocolClient late;
    // Nothing accepts connections at the device's configured port any more.
    EXPECT_FALSE(late.Connect("127.0.0.1", m_emulator->Snapshot(device).config.dataPort));
}

TEST_F(UpgradeTest, SlowLinkPacesTheTransfer) {
    int device = Add(Config(DEV_TYPE_IPC));
    Faults slow;
    // 1 << 20 is 1048576 bytes per second, so a file of about that size should need about one
    // second.
    slow.linkBytesPerSecond = 1 << 20;
    m_emulator->SetFaults(device, slow);
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_IPC, "V4", 1 << 20);
    // The time covers the login and the join as well, which can only add to it. With a lower bound
    // alone, a slow machine cannot fail the test.
    auto started = std::chrono::steady_clock::now();
    std::unique_ptr<ProtocolClient> control;
    Outcome outcome = Upgrade(device, 1, file, &control);
    EXPECT_EQ(outcome.lastPhase, PHASE_DONE);
    // 1 MiB at 1 MiB/s: the pace is the knob's, give or take a burst.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
}

}  // namespace
}  // namespace lt::devsim::testing
