#pragma once

// Settings that only some protocols can change on a device: its clock and
// the password of the login's user. A protocol offers them by also being a
// CDeviceSettings; SettingsOf finds out, so that a caller can tell a user
// that a device does not have them instead of trying.
//
// Threading: as CDeviceProtocol's contract says; every operation waits at
// most the implementation's own time-outs.

#include <chrono>
#include <string>

#include "device/device_protocol.h"

namespace lt::device {

// A clock that is this close to the host's after it was set is right.
inline constexpr std::chrono::milliseconds CLOCK_TOLERANCE{2000};

// The device's clock minus the host's, before and after it was set.
struct ClockChange {
    std::chrono::milliseconds before{0};
    std::chrono::milliseconds after{0};
};

class CDeviceSettings {
public:
    virtual ~CDeviceSettings() = default;

    // Sets the device's clock to the host's UTC time by hand and, when
    // `ntpServer` is not empty, names that NTP server to it. Done only once
    // the clock read back lies within CLOCK_TOLERANCE; the failure's reason
    // then tells both offsets.
    virtual Result<ClockChange> SetClock(SessionId session, const std::string& ntpServer) = 0;

    // Gives the session's user `newPassword`, done only once a new login
    // with it succeeded; the session is spent afterwards (log in again).
    // A view: read during the call, no copy of it outlives the call.
    virtual Status ChangePassword(SessionId session, const char* newPassword) = 0;
};

// The protocol's settings, or null when it has none.
inline CDeviceSettings* SettingsOf(CDeviceProtocol& protocol) {
    return dynamic_cast<CDeviceSettings*>(&protocol);
}

}  // namespace lt::device
