#include "cli/device_login.h"

#include "cli/run_control.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::SetFieldText;

std::unique_ptr<CUpgradeDevice> LogIn(const DeviceAddress& address, const Credentials& credentials,
                                      std::string& error) {
    if (RunControl::Instance().Stopped()) {
        error = "interrupted";
        return nullptr;
    }
    auto device = std::make_unique<CUpgradeDevice>();
    DeviceRecord record{};
    SetFieldText(record.ip, address.ip);
    record.dataPort = address.dataPort;
    device->SetRecord(record);
    device->SetCredentials(credentials.user, credentials.password);
    // A named device is never looked for by broadcast.
    device->SetDetailsSearch([](DeviceRecord*, int) { return 0; });

    device::CDeviceProtocol& protocol = device->Protocol();
    device::Result<device::Session> session = protocol.Login(
        {address.ip.c_str(), address.dataPort, credentials.user.c_str(),
         credentials.password.c_str()});
    if (!session) {
        error = "login failed (no answer, or the name or password was refused)";
        return nullptr;
    }
    if (RunControl::Instance().Stopped()) {
        (void)protocol.Logout(session.value->id);
        error = "interrupted";
        return nullptr;
    }
    device->AdoptLogin(*session.value);
    return device;
}

}  // namespace lt::cli
