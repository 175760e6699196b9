#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "device/device_protocol.h"
#include "device/upgrade_device.h"

namespace lt::cli {

struct Credentials {
    std::string user;
    std::string password;
};

// One login to a named device through `protocol`, made at once on the
// calling thread. On success the connection object holds the login, the
// device's kind, mac and version as the login reported them, and no search
// is ever made for it; its destructor logs out. Null with `error` set
// otherwise, also when the run was stopped meanwhile (the late login is
// logged out).
std::unique_ptr<CUpgradeDevice> LogIn(device::CDeviceProtocol& protocol,
                                      const DeviceAddress& address,
                                      const Credentials& credentials, std::string& error);

}  // namespace lt::cli
