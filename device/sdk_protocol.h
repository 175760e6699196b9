#pragma once

#include "device/device_protocol.h"

namespace lt::device {

// The device SDK behind the protocol interface: sessions are its login
// handles, transfers its upgrade handles. The SDK's own life (Init, Cleanup,
// its time-outs) stays with the program's start and end.
class CSdkProtocol final : public CDeviceProtocol {
public:
    Result<Session> Login(const LoginTarget& target) override;
    Status Logout(SessionId session) override;
    Status CheckStatus(SessionId session) override;
    void AbandonLogins() override;

    Result<NetworkParams> ReadNetwork(SessionId session, const DeviceRecord& record) override;
    Status WriteNetwork(SessionId session, const DeviceRecord& record, const NetworkParams& params,
                        const std::function<void()>& written) override;

    Status RestoreDefaults(SessionId session, const DeviceRecord& record) override;
    Status Restart(SessionId session, const DeviceRecord& record) override;

    Result<TransferId> StartUpgrade(SessionId session, const DeviceRecord& record,
                                    const char* path) override;
    Result<int> UpgradeProgress(TransferId transfer) override;
    Result<int> WaitUpgradeProgress(TransferId transfer, int seen, std::chrono::milliseconds limit,
                                    std::stop_token stop) override;
    Status CloseUpgrade(TransferId transfer) override;
    bool WaitSessionLost(SessionId session, std::chrono::milliseconds limit,
                         std::stop_token stop) override;
};

// The one instance, for the whole program.
CSdkProtocol& SdkProtocol();

}  // namespace lt::device
