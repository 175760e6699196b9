#include "device/sdk_protocol.h"

#include <algorithm>
#include <limits>

#include "discovery/device_kind.h"
#include "sdk/net_sdk.h"
#include "sdk/protocol/config_commands.h"
#include "sdk/protocol/network_blocks.h"

using lt::discovery::IsRecorderKind;

namespace lt::device {
namespace {

constexpr int32_t ALL_CHANNELS = -1;
constexpr const char* UNKNOWN_KIND = "the device is of a kind that has no such command";

bool ReadIpcBlock(int32_t login, IpcNetworkConfig& block) {
    block = IpcNetworkConfig{};
    return NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, &block, sizeof(block)) != 0;
}

// Both recorder items, inside an Enter/Exit bracket the caller holds.
bool ReadRecorderItems(int32_t login, DvrPortSection& ports, DvrAddressSection& address) {
    uint32_t returned = 0;
    DvrReadReply<DvrPortSection> portReply{};
    if (NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_PORTS, ALL_CHANNELS, &portReply,
                             sizeof(portReply), &returned, 0) == 0) {
        return false;
    }
    DvrReadReply<DvrAddressSection> addressReply{};
    if (NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_ADDRESS, ALL_CHANNELS, &addressReply,
                             sizeof(addressReply), &returned, 0) == 0) {
        return false;
    }
    ports = portReply.item;
    address = addressReply.item;
    return true;
}

// Every recorder configuration call runs inside Enter and Exit; their
// results say nothing and are not examined.
class CRecorderBracket {
public:
    explicit CRecorderBracket(int32_t login)
        : m_login(login), m_entered(NET_SDK_EnterDVRConfig(login) != 0) {}
    ~CRecorderBracket() { NET_SDK_ExitDVRConfig(m_login); }
    CRecorderBracket(const CRecorderBracket&) = delete;
    CRecorderBracket& operator=(const CRecorderBracket&) = delete;
    bool Entered() const { return m_entered; }

private:
    int32_t m_login;
    bool m_entered;
};

// A command that the device did not confirm: a lost connection says more
// than a missing reply does.
Status Unconfirmed(int32_t login, const char* what) {
    if (NET_SDK_GetDeviceStatus(login) == 0) {
        return Status::Failed(std::string("the connection to the device was lost; ") + what +
                              " did not reach it");
    }
    return Status::Failed(std::string("the device did not confirm ") + what);
}

}  // namespace

Result<Session> CSdkProtocol::Login(const LoginTarget& target) {
    Session session;
    session.id = NET_SDK_Login(target.ip, target.port, target.user, target.password,
                               &session.details);
    if (session.id <= 0) {
        switch (NET_SDK_GetLastError()) {
        case NET_SDK_ERR_CONNECTION_REFUSED:
            return Result<Session>::Failed(LOGIN_CONNECTION_REFUSED);
        case NET_SDK_ERR_LOGIN_REFUSED:
            return Result<Session>::Failed(LOGIN_WRONG_CREDENTIALS);
        case NET_SDK_ERR_NO_ANSWER:
            return Result<Session>::Failed(LOGIN_NO_ANSWER);
        default:
            return Result<Session>::Failed("the login could not be tried");
        }
    }
    return Result<Session>::Of(session);
}

Status CSdkProtocol::Logout(SessionId session) {
    return NET_SDK_Logout(session) != 0 ? Status::Done() : Status::Failed("no such login");
}

Status CSdkProtocol::CheckStatus(SessionId session) {
    return NET_SDK_GetDeviceStatus(session) != 0 ? Status::Done()
                                                 : Status::Failed("the connection was lost");
}

bool CSdkProtocol::WaitSessionLost(SessionId session, std::chrono::milliseconds limit,
                                   std::stop_token stop) {
    const auto wait = static_cast<uint32_t>(std::clamp<std::chrono::milliseconds::rep>(
        limit.count(), 0, std::numeric_limits<uint32_t>::max()));
    return NET_SDK_WaitDeviceLost(session, wait, std::move(stop)) == 0;
}

void CSdkProtocol::AbandonLogins() {
    NET_SDK_CancelLogins();
}

Result<NetworkParams> CSdkProtocol::ReadNetwork(SessionId session, const DeviceRecord& record) {
    constexpr const char* FAILED = "the device did not give its network settings";
    if (record.devType == DEV_TYPE_IPC) {
        IpcNetworkConfig block;
        if (!ReadIpcBlock(session, block)) {
            return Result<NetworkParams>::Failed(FAILED);
        }
        return Result<NetworkParams>::Of(NetworkParamsOf(block));
    }
    if (!IsRecorderKind(record.devType)) {
        return Result<NetworkParams>::Failed(UNKNOWN_KIND);
    }
    DvrPortSection ports;
    DvrAddressSection address;
    bool read;
    {
        CRecorderBracket bracket(session);
        read = ReadRecorderItems(session, ports, address);
    }
    if (!read) {
        return Result<NetworkParams>::Failed(FAILED);
    }
    return Result<NetworkParams>::Of(NetworkParamsOf(ports, address, record.ip));
}

Status CSdkProtocol::WriteNetwork(SessionId session, const DeviceRecord& record,
                                  const NetworkParams& params,
                                  const std::function<void()>& written) {
    constexpr const char* UNREAD = "the device's current network settings could not be read";
    if (record.devType == DEV_TYPE_IPC) {
        IpcNetworkConfig block;
        if (!ReadIpcBlock(session, block)) {
            return Status::Failed(UNREAD);
        }
        PutNetworkParams(params, block);
        NET_SDK_SetIPCConfig(session, IPC_SET_NETWORK, &block, sizeof(block));
        written();
        return Status::Done();
    }
    if (!IsRecorderKind(record.devType)) {
        return Status::Failed(UNKNOWN_KIND);
    }
    CRecorderBracket bracket(session);
    DvrNetworkWrite block{};
    if (!ReadRecorderItems(session, block.ports, block.address)) {
        return Status::Failed(UNREAD);
    }
    PutNetworkParams(params, block);
    NET_SDK_SetDVRConfig(session, DVR_SET_NETWORK, ALL_CHANNELS, &block, sizeof(block));
    written();
    return Status::Done();
}

Status CSdkProtocol::RestoreDefaults(SessionId session, const DeviceRecord& record) {
    if (record.devType == DEV_TYPE_IPC) {
        return NET_SDK_SetIPCConfig(session, IPC_RESTORE_DEFAULTS, nullptr, 0) != 0
                   ? Status::Done()
                   : Unconfirmed(session, "the factory restore");
    }
    if (!IsRecorderKind(record.devType)) {
        return Status::Failed(UNKNOWN_KIND);
    }
    CRecorderBracket bracket(session);
    if (!bracket.Entered()) {
        return Unconfirmed(session, "the opening of its configuration");
    }
    return NET_SDK_RestoreConfig(session) != 0 ? Status::Done()
                                               : Unconfirmed(session, "the factory restore");
}

Status CSdkProtocol::Restart(SessionId session, const DeviceRecord& record) {
    if (record.devType == DEV_TYPE_IPC) {
        return NET_SDK_SetIPCConfig(session, IPC_REBOOT, nullptr, 0) != 0
                   ? Status::Done()
                   : Unconfirmed(session, "the restart");
    }
    if (!IsRecorderKind(record.devType)) {
        return Status::Failed(UNKNOWN_KIND);
    }
    // The recorder's own restart command; a restore would lose its
    // configuration.
    return NET_SDK_RebootDVR(session) != 0 ? Status::Done() : Unconfirmed(session, "the restart");
}

Result<TransferId> CSdkProtocol::StartUpgrade(SessionId session, const DeviceRecord& record,
                                              const char* path) {
    int mode = IsRecorderKind(record.devType) ? 0 : 1;
    int32_t upgrade = NET_SDK_Upgrade(mode, session, path);
    if (upgrade <= 0) {
        return Result<TransferId>::Failed("the upgrade could not be started");
    }
    return Result<TransferId>::Of(upgrade);
}

Result<int> CSdkProtocol::UpgradeProgress(TransferId transfer) {
    int32_t progress = NET_SDK_GetUpgradeProgress(transfer);
    // The SDK tells no reason beyond the failure itself, so none is given:
    // the caller's own text for a failed upgrade stands.
    if (progress < 0) {
        return Result<int>::Failed({});
    }
    return Result<int>::Of(progress);
}

Result<int> CSdkProtocol::WaitUpgradeProgress(TransferId transfer, int seen,
                                              std::chrono::milliseconds limit,
                                              std::stop_token stop) {
    const auto wait = static_cast<uint32_t>(std::max<int64_t>(0, limit.count()));
    int32_t progress = NET_SDK_WaitUpgradeProgress(transfer, seen, wait, std::move(stop));
    if (progress < 0) {
        return Result<int>::Failed({});
    }
    return Result<int>::Of(progress);
}

Status CSdkProtocol::CloseUpgrade(TransferId transfer) {
    return NET_SDK_CloseUpgradeHandle(transfer) != 0 ? Status::Done()
                                                     : Status::Failed("no such upgrade");
}

CSdkProtocol& SdkProtocol() {
    // Never destroyed: detached device threads may still call it while the
    // process runs its static destructors.
    static CSdkProtocol* protocol = new CSdkProtocol;
    return *protocol;
}

CDeviceProtocol& DefaultProtocol() {
    return SdkProtocol();
}

}  // namespace lt::device
