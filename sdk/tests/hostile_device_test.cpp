// The SDK against devices that misbehave: every case must end in a plain
// failure within its bound, never a crash, a hang or a large allocation.
// That a wait ends is shown by the fake device, which would have held on
// longer; no check compares a measured time against an upper bound, which
// a loaded machine can exceed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/net_sdk.h"
#include "sdk/sdk_settings.h"
#include "sdk/tests/fake_device.h"

namespace {

using namespace lt::protocol;
using lt::sdktest::CFakeConnection;
using lt::sdktest::CFakeDevice;
using lt::sdktest::WaitUntil;
using Clock = std::chrono::steady_clock;

// Cases that must fail use a short connect wait; cases that need a login to
// succeed first use one that holds on a loaded sanitizer run.
constexpr uint32_t WAIT_MS = 300;
constexpr uint32_t TRIES = 2;
constexpr uint32_t SUCCESS_WAIT_MS = 3000;

class HostileDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(NET_SDK_Init(), 0);
        NET_SDK_SetConnectTime(WAIT_MS, TRIES);
        NET_SDK_SetReconnect(400, 1);
    }
    void TearDown() override {
        NET_SDK_Cleanup();
        NET_SDK_SetConnectTime(5000, 3);
        NET_SDK_SetReconnect(15000, 1);
    }

    static int64_t ElapsedMs(Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    }
};

std::vector<uint8_t> Header(uint8_t type, uint32_t length, uint8_t version = PROTOCOL_VERSION) {
    MessageHeader header;
    header.type = type;
    header.length = length;
    header.version = version;
    header.requestId = 1;
    auto bytes = EncodeHeader(header);
    return {bytes.begin(), bytes.end()};
}

TEST_F(HostileDevice, LoginFailsCleanlyOnEveryBrokenHandshake) {
    using Script = CFakeDevice::Script;
    auto afterRequest = [](std::function<void(CFakeConnection&)> then) -> Script {
        return [then](CFakeConnection& c, CFakeDevice& device) {
            if (c.Read()) {
                then(c);
            }
            device.HoldUntilReleased();
        };
    };
    struct {
        const char* name;
        Script script;
    } cases[] = {
        {"silent peer", [](CFakeConnection&, CFakeDevice& d) { d.HoldUntilReleased(); }},
        {"closes at once", [](CFakeConnection&, CFakeDevice&) {}},
        {"garbage", afterRequest([](CFakeConnection& c) {
             const char text[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
             c.Send(std::span(reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1));
         })},
        {"4 GiB challenge", afterRequest([](CFakeConnection& c) {
             c.Send(Header(MSG_LOGIN_CHALLENGE, 0xFFFFFFF0));
             c.Send(std::vector<uint8_t>(4096, 0));
         })},
        {"unknown type with 4 GiB",
         afterRequest([](CFakeConnection& c) { c.Send(Header(0x6E, 0xFFFFFFFF)); })},
        {"truncated challenge", afterRequest([](CFakeConnection& c) {
             c.Send(Header(MSG_LOGIN_CHALLENGE, 32));
             c.Send(std::vector<uint8_t>(10, 1));
         })},
        {"truncated challenge, then close",
         [](CFakeConnection& c, CFakeDevice&) {
             if (c.Read()) {
                 c.Send(Header(MSG_LOGIN_CHALLENGE, 32));
                 c.Send(std::vector<uint8_t>(10, 1));
             }
         }},
        {"version 2", afterRequest([](CFakeConnection& c) {
             c.Send(Header(MSG_LOGIN_CHALLENGE, 32, 2));
             c.Send(std::vector<uint8_t>(32, 1));
         })},
        {"challenge of the wrong size", afterRequest([](CFakeConnection& c) {
             c.SendFrame(MSG_LOGIN_CHALLENGE, ST_OK, 1, std::vector<uint8_t>(16, 1));
         })},
        {"reply of another type", afterRequest([](CFakeConnection& c) {
             c.SendFrame(MSG_STATUS | REPLY_BIT, ST_OK, 1, EncodeStatusReply({}));
         })},
        {"error frame",
         afterRequest([](CFakeConnection& c) { c.SendFrame(MSG_ERROR, ST_VERSION, 0); })},
        {"no proof check, result without session", afterRequest([](CFakeConnection& c) {
             c.SendFrame(MSG_LOGIN_CHALLENGE, ST_OK, 1, std::vector<uint8_t>(32, 7));
             if (c.Read()) {
                 c.SendFrame(MSG_LOGIN_RESULT, ST_OK, 1, EncodeLoginResult({}));
             }
         })},
        {"result too short", afterRequest([](CFakeConnection& c) {
             c.SendFrame(MSG_LOGIN_CHALLENGE, ST_OK, 1, std::vector<uint8_t>(32, 7));
             if (c.Read()) {
                 c.SendFrame(MSG_LOGIN_RESULT, ST_OK, 1, std::vector<uint8_t>(20, 1));
             }
         })},
        // A refusal that still carries a whole session: the status decides.
        {"result with a session but a refusal status", afterRequest([](CFakeConnection& c) {
             c.SendFrame(MSG_LOGIN_CHALLENGE, ST_OK, 1, std::vector<uint8_t>(32, 7));
             if (c.Read()) {
                 LoginResult result;
                 result.sessionId = CFakeConnection::SESSION_ID;
                 c.SendFrame(MSG_LOGIN_RESULT, ST_REFUSED, 1, EncodeLoginResult(result));
             }
         })},
        {"wrong password",
         [](CFakeConnection& c, CFakeDevice& d) {
             c.AcceptLogin("other");
             d.HoldUntilReleased();
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeDevice device(c.script);
        _net_sdk_deviceinfo info{};
        int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", &info);
        EXPECT_LE(login, 0);
        EXPECT_FALSE(device.HoldRanOut()) << "the login waited until the device gave up";
        device.Release();
    }
}

TEST_F(HostileDevice, UnreachableAddressFailsWithinTheConnectBound) {
    // A port that was just free and that nobody listens on.
    uint16_t port = 0;
    close(lt::sdktest::LoopbackSocket(&port, -1));

    // A refused connection is tried again after the connect wait: the login
    // cannot end before one wait has passed.
    auto start = Clock::now();
    EXPECT_EQ(NET_SDK_Login("127.0.0.1", port, "admin", "x", nullptr), 0);
    EXPECT_GE(ElapsedMs(start), static_cast<int64_t>(WAIT_MS) - 5);

    // A listener that never accepts: the kernel completes the connection,
    // nobody ever answers the login, and only the SDK's own bound ends it.
    uint16_t silentPort = 0;
    int silent = lt::sdktest::LoopbackSocket(&silentPort, 1);
    EXPECT_EQ(NET_SDK_Login("127.0.0.1", silentPort, "admin", "x", nullptr), 0);
    close(silent);

    EXPECT_EQ(NET_SDK_Login("not an address", port, "admin", "x", nullptr), 0);
    EXPECT_EQ(NET_SDK_Login("127.0.0.1", port, nullptr, "x", nullptr), 0);
}

// A device that logs in properly and then misbehaves on the control
// connection.
TEST_F(HostileDevice, BrokenRepliesAfterLoginFailTheCallOnly) {
    NET_SDK_SetConnectTime(SUCCESS_WAIT_MS, TRIES);
    CFakeDevice device([](CFakeConnection& c, CFakeDevice& d) {
        if (!c.AcceptLogin("secret")) {
            return;
        }
        // Answers every request in its own wrong way, in order; heartbeats
        // (request id 0) are answered properly.
        int step = 0;
        while (auto frame = c.Read(std::chrono::seconds(10))) {
            uint32_t id = frame->header.requestId;
            if (frame->header.type == MSG_STATUS) {
                c.SendFrame(MSG_STATUS | REPLY_BIT, ST_OK, id, EncodeStatusReply({}));
                continue;
            }
            switch (step++) {
                case 0:  // a block larger than the caller's buffer
                    c.SendFrame(frame->header.type | REPLY_BIT, ST_OK, id,
                                std::vector<uint8_t>(1412, 3));
                    break;
                case 1:  // a reply of another type, then one for another id
                    c.SendFrame(MSG_DVR_EXIT_CONFIG | REPLY_BIT, ST_OK, id);
                    c.SendFrame(frame->header.type | REPLY_BIT, ST_OK, id + 1000,
                                std::vector<uint8_t>(10, 3));
                    break;
                case 2:  // an error status
                    c.SendFrame(frame->header.type | REPLY_BIT, ST_UNKNOWN_COMMAND, id);
                    break;
                case 3:  // no answer at all
                    break;
                case 4:  // a block shorter than asked for
                case 5:
                    c.SendFrame(frame->header.type | REPLY_BIT, ST_OK, id,
                                std::vector<uint8_t>(44, 9));
                    break;
                case 6:  // a proper reply: the connection is still usable
                    c.SendFrame(frame->header.type | REPLY_BIT, ST_OK, id,
                                std::vector<uint8_t>(100, 9));
                    break;
                default:  // garbage ends the stream
                    c.Send(std::vector<uint8_t>(64, 0xEE));
                    d.HoldUntilReleased();
                    return;
            }
        }
    });
    int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", nullptr);
    ASSERT_GT(login, 0);
    uint8_t buffer[100];
    uint32_t returned = 0;
    // The device keeps answering heartbeats and reading requests for ten
    // seconds after each: a call that returns failed by its own bound, and
    // the connection stays.
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(NET_SDK_GetDVRConfig(login, 0x602, -1, buffer, sizeof(buffer), &returned, 0), 0);
        EXPECT_EQ(NET_SDK_GetDeviceStatus(login), 1);
    }
    // The short block again, through the camera's call, which has no
    // returned size for a caller to look at.
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(NET_SDK_GetIPCConfig(login, 0x5010, buffer, sizeof(buffer)), 0);
    ASSERT_EQ(NET_SDK_GetDVRConfig(login, 0x602, -1, buffer, sizeof(buffer), &returned, 0), 1);
    EXPECT_EQ(returned, 100u);
    EXPECT_EQ(buffer[99], 9);
    // The garbage arrives in reply to this call; the connection is lost.
    EXPECT_EQ(NET_SDK_GetDVRConfig(login, 0x602, -1, buffer, sizeof(buffer), &returned, 0), 0);
    EXPECT_TRUE(
        WaitUntil([&] { return NET_SDK_GetDeviceStatus(login) == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(NET_SDK_Logout(login), 1);
    EXPECT_EQ(NET_SDK_Logout(login), 0);
    device.Release();
}

TEST_F(HostileDevice, PeerThatFallsSilentCountsAsLost) {
    NET_SDK_SetConnectTime(SUCCESS_WAIT_MS, TRIES);
    // Reads and counts the heartbeats and logouts, and answers none.
    std::atomic<int> heartbeats{0};
    std::atomic<int> logouts{0};
    CFakeDevice device([&heartbeats, &logouts](CFakeConnection& c, CFakeDevice& d) {
        if (!c.AcceptLogin("secret")) {
            return;
        }
        auto count = [&](const std::optional<Frame>& frame) {
            if (frame && frame->header.type == MSG_STATUS) {
                ++heartbeats;
            }
            if (frame && frame->header.type == MSG_LOGOUT) {
                ++logouts;
            }
        };
        while (!d.Released()) {
            count(c.Read(std::chrono::milliseconds(100)));
        }
        // What was sent before the release, up to the client's close.
        while (auto frame = c.Read(std::chrono::milliseconds(100))) {
            count(frame);
        }
    });
    NET_SDK_SetReconnect(400, 0);
    int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", nullptr);
    ASSERT_GT(login, 0);
    // With the liveness check off only a closed connection counts. The
    // connection's check of the device's silence runs just before each
    // heartbeat, a third of the 400 ms bound apart: ten of them are three
    // bounds of silence that it let pass.
    EXPECT_TRUE(WaitUntil([&] { return heartbeats.load() >= 10; }, std::chrono::seconds(10)));
    EXPECT_EQ(NET_SDK_GetDeviceStatus(login), 1);
    // Heartbeats go unanswered: lost after the 400 ms liveness bound.
    NET_SDK_SetReconnect(400, 1);
    EXPECT_TRUE(
        WaitUntil([&] { return NET_SDK_GetDeviceStatus(login) == 0; }, std::chrono::seconds(5)));
    // A lost connection is not asked to log out, which would wait for an
    // answer that never comes.
    EXPECT_EQ(NET_SDK_Logout(login), 1);
    device.Join();
    EXPECT_EQ(logouts.load(), 0);
}

TEST_F(HostileDevice, UpgradeFailsWhenNoTransferConnectionIsServed) {
    NET_SDK_SetConnectTime(SUCCESS_WAIT_MS, TRIES);
    char path[] = "/tmp/lt-sdk-hostile-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::string content = "1213267969" + std::string(1000, 'x');
    ASSERT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(file);

    CFakeDevice device([](CFakeConnection& control, CFakeDevice& d) {
        if (!control.AcceptLogin("secret")) {
            return;
        }
        d.HoldUntilReleased();
    });
    int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", nullptr);
    ASSERT_GT(login, 0);
    // The fake accepts only one connection, so the transfer connection's
    // handshake is never answered: the upgrade starts and then fails.
    int32_t upgrade = NET_SDK_Upgrade(1, login, path);
    ASSERT_GT(upgrade, 0);
    EXPECT_TRUE(WaitUntil([&] { return NET_SDK_GetUpgradeProgress(upgrade) == -1; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(NET_SDK_CloseUpgradeHandle(upgrade), 1);
    EXPECT_EQ(NET_SDK_GetUpgradeProgress(upgrade), -1);
    EXPECT_EQ(NET_SDK_Upgrade(1, login, "/nonexistent/firmware.img"), 0);
    EXPECT_EQ(NET_SDK_Upgrade(2, login, path), 0);
    NET_SDK_Logout(login);
    device.Release();
    unlink(path);
}

// A firmware file of the camera kind in /tmp, removed with the object.
class CFirmwareFile {
public:
    explicit CFirmwareFile(size_t bodySize) {
        int file = mkstemp(m_path);
        std::string content = "1213267969" + std::string(bodySize, 'x');
        m_size = content.size();
        if (file >= 0) {
            m_written = write(file, content.data(), content.size()) ==
                        static_cast<ssize_t>(content.size());
            close(file);
        }
    }
    ~CFirmwareFile() { unlink(m_path); }
    const char* Path() const { return m_path; }
    uint64_t Size() const { return m_size; }
    bool Written() const { return m_written; }

private:
    char m_path[32] = "/tmp/lt-sdk-firmware-XXXXXX";
    uint64_t m_size = 0;
    bool m_written = false;
};

// The transfer side of a device that takes the file and then talks without
// moving on: `chatter` is sent every 50 ms until the test releases it.
CFakeDevice::Script StalledTransfer(uint64_t fileSize, std::vector<uint8_t> chatter) {
    return [fileSize, chatter](CFakeConnection& transfer, CFakeDevice& d) {
        if (!transfer.AcceptTransferLogin()) {
            return;
        }
        auto start = transfer.Read();
        if (!start || start->header.type != MSG_UPGRADE_START) {
            return;
        }
        transfer.SendFrame(MSG_UPGRADE_START | REPLY_BIT, ST_OK, start->header.requestId);
        uint64_t received = 0;
        while (received < fileSize) {
            auto chunk = transfer.Read();
            if (!chunk) {
                return;
            }
            received += chunk->payload.size() - CHUNK_PREFIX_SIZE;
        }
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!d.Released() && Clock::now() < until) {
            transfer.Send(chatter);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
}

std::vector<uint8_t> ProgressFrame(uint32_t phase, uint32_t percent, uint64_t confirmed) {
    UpgradeProgress progress;
    progress.phase = phase;
    progress.percent = percent;
    progress.confirmed = confirmed;
    return EncodeFrame(MSG_UPGRADE_PROGRESS, ST_OK, 1, EncodeUpgradeProgress(progress));
}

// A device that drops the transfer connection while bytes are still going
// to it: the upgrade fails, and nothing signals the program to its end.
TEST_F(HostileDevice, DeviceThatClosesMidTransferFailsTheUpgradeOnly) {
    NET_SDK_SetConnectTime(SUCCESS_WAIT_MS, TRIES);
    CFirmwareFile file(32 << 20);
    ASSERT_TRUE(file.Written());
    CFakeDevice device(
        [](CFakeConnection& control, CFakeDevice& d) {
            if (control.AcceptLogin("secret")) {
                d.HoldUntilReleased();
            }
        },
        [](CFakeConnection& transfer, CFakeDevice&) {
            if (!transfer.AcceptTransferLogin()) {
                return;
            }
            auto start = transfer.Read();
            if (!start || start->header.type != MSG_UPGRADE_START) {
                return;
            }
            transfer.SendFrame(MSG_UPGRADE_START | REPLY_BIT, ST_OK, start->header.requestId);
            // Its side closed first while it still reads, then the rest
            // refused with a reset: the sender's next bytes meet EPIPE.
            (void)transfer.Read();
            shutdown(transfer.Fd(), SHUT_WR);
            for (int i = 0; i < 64; ++i) {
                (void)transfer.Read();
            }
        });
    int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", nullptr);
    ASSERT_GT(login, 0);
    int32_t upgrade = NET_SDK_Upgrade(1, login, file.Path());
    ASSERT_GT(upgrade, 0);
    EXPECT_TRUE(WaitUntil([&] { return NET_SDK_GetUpgradeProgress(upgrade) == -1; },
                          std::chrono::seconds(10)));
    NET_SDK_CloseUpgradeHandle(upgrade);
    NET_SDK_Logout(login);
    device.Release();
}

TEST_F(HostileDevice, UpgradeThatStopsMovingFailsWhileTheDeviceKeepsTalking) {
    NET_SDK_SetConnectTime(SUCCESS_WAIT_MS, TRIES);
    constexpr uint32_t STALL_MS = 800;
    lt::sdk::Settings().transferStallMs = STALL_MS;
    CFirmwareFile file(1000);
    ASSERT_TRUE(file.Written());
    const uint64_t size = file.Size();
    struct Case {
        const char* name;
        std::vector<uint8_t> chatter;
        int32_t shownMax;  // the highest progress the row may show meanwhile
    };
    const std::vector<Case> cases = {
        {"heartbeat replies", EncodeFrame(MSG_STATUS | REPLY_BIT, ST_OK, 1), 1},
        {"progress that confirms nothing", ProgressFrame(PHASE_RECEIVING, 0, 0), 1},
        {"an install that stays at one step", ProgressFrame(PHASE_INSTALLING, 40, size), 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeDevice device(
            [](CFakeConnection& control, CFakeDevice& d) {
                if (control.AcceptLogin("secret")) {
                    d.HoldUntilReleased();
                }
            },
            StalledTransfer(size, c.chatter));
        int32_t login = NET_SDK_Login("127.0.0.1", device.Port(), "admin", "secret", nullptr);
        ASSERT_GT(login, 0);
        auto start = Clock::now();
        int32_t upgrade = NET_SDK_Upgrade(1, login, file.Path());
        ASSERT_GT(upgrade, 0);
        int32_t shown = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                int32_t now = NET_SDK_GetUpgradeProgress(upgrade);
                shown = std::max(shown, now);
                return now == -1;
            },
            std::chrono::seconds(10)));
        EXPECT_GE(ElapsedMs(start), STALL_MS) << "failed before the bound";
        EXPECT_LE(shown, c.shownMax);
        NET_SDK_CloseUpgradeHandle(upgrade);
        NET_SDK_Logout(login);
        device.Release();
    }
    lt::sdk::Settings().transferStallMs = lt::sdk::DEFAULT_TRANSFER_STALL_MS;
}

}  // namespace
