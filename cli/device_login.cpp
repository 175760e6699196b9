/*
 * Makes one blocking SDK login and wraps it in a connection object that is online from the start.
 * The address and credentials go into the object first; the login's details, its handle and the
 * online flag follow only once the login has succeeded. A stop request is looked for before and
 * after the login, because the call itself can last as long as the connect wait.
 */
#include "cli/device_login.h"

#include "cli/run_control.h"
#include "sdk/net_sdk.h"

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
    device->m_detailsSearch = [](DeviceRecord*, int) { return 0; };

    _net_sdk_deviceinfo info{};
    int32_t login = NET_SDK_Login(address.ip.c_str(), address.dataPort, credentials.user.c_str(),
                                  credentials.password.c_str(), &info);
    if (login <= 0) {
        error = "login failed (no answer, or the name or password was refused)";
        return nullptr;
    }
    if (RunControl::Instance().Stopped()) {
        // The object does not hold the handle yet, so its destructor could not end this login.
        NET_SDK_Logout(login);
        error = "interrupted";
        return nullptr;
    }
    {
        auto lock = device->LockFields();
        device->m_deviceInfo = info;
        device->m_record.devType = info.deviceType;
        SetFieldText(device->m_record.mac, FieldText(info.mac));
        SetFieldText(device->m_record.version, FieldText(info.firmwareVersion));
    }
    // The handle goes in before the online flag, so code that sees the device online also finds
    // its login.
    device->m_loginHandle.store(login);
    device->m_online.store(1);
    return device;
}

}  // namespace lt::cli
