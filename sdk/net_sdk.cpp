// The SDK's operations over the control connections, the I/O loop and the
// upgrade workers.

#include "sdk/net_sdk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "sdk/control_connection.h"
#include "sdk/handle_table.h"
#include "sdk/io_loop.h"
#include "sdk/login_handshake.h"
#include "sdk/protocol/messages.h"
#include "sdk/sdk_settings.h"
#include "sdk/socket_io.h"
#include "sdk/upgrade_task.h"

namespace lt::sdk {

CSdkSettings& Settings() {
    static CSdkSettings settings;
    return settings;
}

namespace {

using namespace protocol;

// Logout waits this long at most for the device to acknowledge.
constexpr auto LOGOUT_WAIT = std::chrono::milliseconds(1000);
constexpr uint32_t MAX_CONNECT_WAIT_MS = 10 * 60 * 1000;
constexpr uint32_t MAX_CONNECT_TRIES = 100;

std::mutex g_lifecycle;
// Readable from NET_SDK_CancelLogins until the next NET_SDK_Init: every
// login's connect, handshake and failure pause wait on it too. Made once and
// never closed, so a login in flight never polls a reused descriptor.
int LoginCancel() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}
std::shared_ptr<CIoLoop> g_loop;
// The tables outlive Init/Cleanup cycles so their counters never restart.
CHandleTable<CControlConnection> g_logins;
CHandleTable<CUpgradeTask> g_upgrades;

// The reason of the calling thread's last failed login.
thread_local int32_t t_lastLoginError = NET_SDK_ERR_NONE;

std::shared_ptr<CIoLoop> Loop() {
    std::lock_guard lock(g_lifecycle);
    return g_loop;
}

std::shared_ptr<CControlConnection> Login(int32_t handle) {
    return handle > 0 ? g_logins.Find(handle) : nullptr;
}

// One request on the login's control connection; the reply when its status
// is ST_OK.
std::optional<Frame> Request(int32_t login, uint8_t type, std::span<const uint8_t> payload) {
    auto connection = Login(login);
    if (!connection) {
        return std::nullopt;
    }
    auto reply = connection->Call(type, payload, Settings().ConnectWait());
    if (!reply || reply->header.status != ST_OK) {
        return std::nullopt;
    }
    return reply;
}

// Only a block of exactly the asked size fills the buffer: a caller that
// writes the block back would otherwise send its own zeros for the bytes the
// device left out.
bool CopyBlock(const Frame& reply, void* buffer, uint32_t size, uint32_t* returned) {
    auto block = DecodeConfigReply(reply.payload);
    if (!block || block->size() != size) {
        return false;
    }
    std::memcpy(buffer, block->data(), block->size());
    if (returned != nullptr) {
        *returned = static_cast<uint32_t>(block->size());
    }
    return true;
}

std::span<const uint8_t> BlockSpan(const void* buffer, uint32_t size) {
    return {static_cast<const uint8_t*>(buffer), size};
}

}  // namespace

}  // namespace lt::sdk

using namespace lt::sdk;
using namespace lt::protocol;

int NET_SDK_Init() {
    std::lock_guard lock(g_lifecycle);
    if (g_loop) {
        return 1;
    }
    // A cancel of the previous run's logins ends here.
    uint64_t count;
    while (read(LoginCancel(), &count, sizeof(count)) > 0) {
    }
    auto loop = std::make_shared<CIoLoop>();
    if (!loop->Start()) {
        return 0;
    }
    g_loop = std::move(loop);
    return 1;
}

void NET_SDK_CancelLogins() {
    uint64_t one = 1;
    // Nothing to do when it fails: then the counter is full, so readable.
    (void)!write(LoginCancel(), &one, sizeof(one));
}

void NET_SDK_Cleanup() {
    NET_SDK_CancelLogins();
    std::shared_ptr<CIoLoop> loop;
    {
        std::lock_guard lock(g_lifecycle);
        loop = std::move(g_loop);
    }
    for (auto& upgrade : g_upgrades.RemoveAll()) {
        upgrade->Stop();
    }
    for (auto& login : g_logins.RemoveAll()) {
        login->Shutdown();
    }
    if (loop) {
        loop->Stop();
    }
}

int NET_SDK_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries) {
    Settings().connectWaitMs.store(std::clamp<uint32_t>(waitMilliseconds, 1, MAX_CONNECT_WAIT_MS));
    Settings().connectTries.store(std::clamp<uint32_t>(tries, 1, MAX_CONNECT_TRIES));
    return 1;
}

int NET_SDK_SetReconnect(uint32_t intervalMilliseconds, int enable) {
    Settings().livenessMs.store(
        std::clamp<uint32_t>(intervalMilliseconds, 100, MAX_CONNECT_WAIT_MS));
    Settings().livenessEnabled.store(enable != 0);
    return 1;
}

int32_t NET_SDK_Login(const char* ip, uint16_t port, const char* user, const char* password,
                      _net_sdk_deviceinfo* info) {
    auto loop = Loop();
    sockaddr_in address{};
    t_lastLoginError = NET_SDK_ERR_OTHER;
    if (!loop || user == nullptr || password == nullptr || !MakeAddress(ip, port, address)) {
        return 0;
    }
    auto& settings = Settings();
    auto wait = settings.ConnectWait();
    // A failed login never returns before its first connect slot ends, so a
    // caller that retries at once still reaches the device at a bounded rate.
    auto earliestFailure = Clock::now() + wait;
    const int cancel = LoginCancel();
    auto fail = [&]() -> int32_t {
        WaitOut(cancel, earliestFailure);
        return 0;
    };
    std::optional<CFrameChannel> channel;
    std::optional<LoginOutcome> outcome;
    // A device that closes the connection before the handshake has ended
    // may be going down for a restart (it drops its connections, then stops
    // listening) or coming back from one: it is tried again soon, as a
    // refused connection is, within the first slot.
    const auto quickUntil = Clock::now() + QUICK_REFUSED_SPAN;
    while (true) {
        bool refused = false;
        int fd = ConnectWithin(address, wait, settings.connectTries.load(), cancel, &refused);
        if (fd < 0) {
            t_lastLoginError = refused ? NET_SDK_ERR_CONNECTION_REFUSED : NET_SDK_ERR_NO_ANSWER;
            return fail();
        }
        channel.emplace(fd, cancel);
        LoginFailure failure = LoginFailure::None;
        outcome = LoginControl(*channel, user, password, Clock::now() + wait, &failure);
        if (outcome) {
            break;
        }
        const bool closedEarly =
            failure == LoginFailure::Transport && channel->Error() == ChannelError::Closed;
        const auto gap = Clock::now() < quickUntil ? QUICK_REFUSED_GAP : REFUSED_RETRY_GAP;
        if (!closedEarly || Clock::now() + gap >= earliestFailure) {
            t_lastLoginError = failure == LoginFailure::Refused ? NET_SDK_ERR_LOGIN_REFUSED
                                                                : NET_SDK_ERR_NO_ANSWER;
            return fail();
        }
        channel.reset();
        WaitOut(cancel, Clock::now() + gap);
    }
    auto connection =
        std::make_shared<CControlConnection>(loop, channel->Release(), address, user, *outcome);
    WipeSecret(outcome->sessionKey.data(), outcome->sessionKey.size());
    if (!loop->Add(connection)) {
        connection->CloseNow();
        return fail();
    }
    int32_t handle = g_logins.Add(connection);
    if (info != nullptr) {
        *info = connection->Info();
    }
    t_lastLoginError = NET_SDK_ERR_NONE;
    return handle;
}

int32_t NET_SDK_GetLastError() {
    return t_lastLoginError;
}

int NET_SDK_GetDeviceStatus(int32_t login) {
    auto connection = Login(login);
    return connection && connection->Online() ? 1 : 0;
}

int NET_SDK_WaitDeviceLost(int32_t login, uint32_t waitMilliseconds, std::stop_token stop) {
    auto connection = Login(login);
    if (!connection) {
        return 0;
    }
    const auto until = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    if (connection->WaitClosed(until, std::move(stop))) {
        return 0;
    }
    return connection->Online() ? 1 : 0;
}

int NET_SDK_Logout(int32_t login) {
    auto connection = login > 0 ? g_logins.Remove(login) : nullptr;
    if (!connection) {
        return 0;
    }
    if (connection->Online()) {
        connection->Call(MSG_LOGOUT, {}, std::min(Settings().ConnectWait(), LOGOUT_WAIT));
    }
    connection->Shutdown();
    return 1;
}

int32_t NET_SDK_Upgrade(int mode, int32_t login, const char* path) {
    auto connection = Login(login);
    if (!connection || !connection->Online()) {
        return 0;
    }
    auto task = CUpgradeTask::Start(mode, *connection, path);
    if (!task) {
        return 0;
    }
    return g_upgrades.Add(std::move(task));
}

int32_t NET_SDK_GetUpgradeProgress(int32_t upgrade) {
    auto task = upgrade > 0 ? g_upgrades.Find(upgrade) : nullptr;
    return task ? task->Progress() : -1;
}

int32_t NET_SDK_WaitUpgradeProgress(int32_t upgrade, int32_t seen, uint32_t waitMilliseconds,
                                    std::stop_token stop) {
    auto task = upgrade > 0 ? g_upgrades.Find(upgrade) : nullptr;
    if (!task) {
        return -1;
    }
    auto until = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    return task->WaitForProgress(seen, until, std::move(stop));
}

int NET_SDK_CloseUpgradeHandle(int32_t upgrade) {
    auto task = upgrade > 0 ? g_upgrades.Remove(upgrade) : nullptr;
    if (!task) {
        return 0;
    }
    task->Stop();
    return 1;
}

int NET_SDK_GetIPCConfig(int32_t login, uint32_t command, void* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    auto reply = Request(login, MSG_IPC_GET_CONFIG, EncodeIpcGetConfig({command, size}));
    return reply && CopyBlock(*reply, buffer, size, nullptr) ? 1 : 0;
}

int NET_SDK_SetIPCConfig(int32_t login, uint32_t command, const void* buffer, uint32_t size) {
    if ((buffer == nullptr && size != 0) || size > MAX_CONFIG_SIZE) {
        return 0;
    }
    auto payload = EncodeIpcSetConfig({command, BlockSpan(buffer, size)});
    return Request(login, MSG_IPC_SET_CONFIG, payload) ? 1 : 0;
}

int NET_SDK_EnterDVRConfig(int32_t login) {
    return Request(login, MSG_DVR_ENTER_CONFIG, {}) ? 1 : 0;
}

int NET_SDK_ExitDVRConfig(int32_t login) {
    return Request(login, MSG_DVR_EXIT_CONFIG, {}) ? 1 : 0;
}

int NET_SDK_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer,
                         uint32_t size, uint32_t* returned, int /*flag*/) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    auto reply = Request(login, MSG_DVR_GET_CONFIG, EncodeDvrGetConfig({command, channel, size}));
    return reply && CopyBlock(*reply, buffer, size, returned) ? 1 : 0;
}

int NET_SDK_SetDVRConfig(int32_t login, uint32_t command, int32_t channel, const void* buffer,
                         uint32_t size) {
    if ((buffer == nullptr && size != 0) || size > MAX_CONFIG_SIZE) {
        return 0;
    }
    auto payload = EncodeDvrSetConfig({command, channel, BlockSpan(buffer, size)});
    return Request(login, MSG_DVR_SET_CONFIG, payload) ? 1 : 0;
}

int NET_SDK_RestoreConfig(int32_t login) {
    return Request(login, MSG_DVR_RESTORE, {}) ? 1 : 0;
}

int NET_SDK_RebootDVR(int32_t login) {
    return Request(login, MSG_DVR_REBOOT, {}) ? 1 : 0;
}
