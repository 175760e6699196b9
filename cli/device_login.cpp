/*
 * Turns an address and credentials into a connection object that holds a login. The object gets
 * its record, credentials and search replacement first, then the protocol makes the session, and
 * the object adopts it last. The stop flag is asked before and after the login, as a stop may come
 * while it waits.
 */
#include "cli/device_login.h"

#include "cli/run_control.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::SetFieldText;

std::unique_ptr<CUpgradeDevice> LogIn(device::CDeviceProtocol& protocol,
                                      const DeviceAddress& address,
                                      const Credentials& credentials, std::string& error) {
    if (RunControl::Instance().Stopped()) {
        error = "interrupted";
        return nullptr;
    }
    auto device = std::make_unique<CUpgradeDevice>(protocol);
    DeviceRecord record{};
    SetFieldText(record.ip, address.ip);
    // The one port of the address goes where the protocol looks for it: the HTTP port for ONVIF,
    // the data port otherwise.
    if (address.onvif) {
        record.httpPort = address.dataPort;
    } else {
        record.dataPort = address.dataPort;
    }
    device->SetRecord(record);
    device->SetCredentials(credentials.user, credentials.password);
    // A named device is never looked for by broadcast.
    device->SetDetailsSearch([](DeviceRecord*, int) { return 0; });

    device::Result<device::Session> session = protocol.Login(
        {address.ip.c_str(), address.dataPort, credentials.user.c_str(),
         credentials.password.c_str()});
    if (!session) {
        // Either protocol says why: no answer, a refused port, or a refused
        // name or password.
        error = "login failed: " + session.reason;
        return nullptr;
    }
    // The connection object has not adopted the session yet, so its destructor would not end it;
    // it is logged out by hand.
    if (RunControl::Instance().Stopped()) {
        (void)protocol.Logout(session.value->id);
        error = "interrupted";
        return nullptr;
    }
    device->AdoptLogin(*session.value);
    return device;
}

}  // namespace lt::cli
