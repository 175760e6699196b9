#include "jobs/device_protocols.h"

#include <atomic>

#include "device/upgrade_device.h"

using lt::discovery::ProtocolKind;

namespace {

using namespace lt::device;

// FIXME: the ONVIF client is not in this build yet; until it is, an ONVIF
// device is listed, saved and exported as such, and stays Offline with
// this reason.
constexpr const char* NO_ONVIF_CLIENT = "this build has no ONVIF client";

class CNoOnvifProtocol final : public CDeviceProtocol {
public:
    Result<Session> Login(const LoginTarget&) override {
        return Result<Session>::Failed(NO_ONVIF_CLIENT);
    }
    Status Logout(SessionId) override { return Status::Done(); }
    Status CheckStatus(SessionId) override { return Status::Failed(NO_ONVIF_CLIENT); }
    void AbandonLogins() override {}
    Result<NetworkParams> ReadNetwork(SessionId, const DeviceRecord&) override {
        return Result<NetworkParams>::Failed(NO_ONVIF_CLIENT);
    }
    Status WriteNetwork(SessionId, const DeviceRecord&, const NetworkParams&,
                        const std::function<void()>&) override {
        return Status::Failed(NO_ONVIF_CLIENT);
    }
    Status RestoreDefaults(SessionId, const DeviceRecord&) override {
        return Status::Failed(NO_ONVIF_CLIENT);
    }
    Status Restart(SessionId, const DeviceRecord&) override {
        return Status::Failed(NO_ONVIF_CLIENT);
    }
    Result<TransferId> StartUpgrade(SessionId, const DeviceRecord&, const char*) override {
        return Result<TransferId>::Failed(NO_ONVIF_CLIENT);
    }
    Result<int> UpgradeProgress(TransferId) override {
        return Result<int>::Failed(NO_ONVIF_CLIENT);
    }
    Result<int> WaitUpgradeProgress(TransferId, int, std::chrono::milliseconds,
                                    std::stop_token) override {
        return Result<int>::Failed(NO_ONVIF_CLIENT);
    }
    Status CloseUpgrade(TransferId) override { return Status::Done(); }
};

CDeviceProtocol& ProgramOnvifProtocol() {
    // Never destroyed: workers may call it up to the end of the program.
    static CNoOnvifProtocol* protocol = new CNoOnvifProtocol;
    return *protocol;
}

std::atomic<CDeviceProtocol*> g_onvifForTests{nullptr};

}  // namespace

CDeviceProtocol& ProtocolFor(ProtocolKind kind) {
    if (kind == ProtocolKind::Native) {
        return DefaultProtocol();
    }
    CDeviceProtocol* forTests = g_onvifForTests.load();
    return forTests != nullptr ? *forTests : ProgramOnvifProtocol();
}

ProtocolKind KindOf(const CUpgradeDevice& device) {
    return &device.Protocol() == &DefaultProtocol() ? ProtocolKind::Native : ProtocolKind::Onvif;
}

void SetOnvifProtocolForTests(CDeviceProtocol* protocol) {
    g_onvifForTests.store(protocol);
}
