#pragma once

// After an address change of an ONVIF device: does it come back at its new
// address, the same device (the same MAC), or at its old one, having
// refused the change? The CLI and the window both wait for this.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "device/device_protocol.h"

namespace lt::onvifdevice {

struct ReturnPlaces {
    std::string oldIp;
    uint16_t oldPort = 0;
    std::string newIp;
    uint16_t newPort = 0;
    std::string user;
    std::string password;
    // The device's MAC before the change; empty: any device counts.
    std::string mac;
};

enum class ReturnVerdict {
    AtNewAddress,     // logged in at the new address, the same MAC
    OtherDevice,      // another device answers at the new address
    BackAtOldAddress, // away, then back at the old address: the change was refused
    NoReturn,         // neither within the time
    Stopped,          // `pause` said stop
};

struct ReturnCheck {
    ReturnVerdict verdict = ReturnVerdict::NoReturn;
    // For all but AtNewAddress: what happened, for a user.
    std::string message;
};

// Logs in at the new address, and at the old one, in turns (each login
// logged out again at once) until the verdict is known or `deadline` has
// passed; between the turns `pause(until)` waits and returns false when
// the wait is to end (then Stopped). An answer at the old address counts
// as a return there only once the device was away: before its restart it
// still answers there. `waited` names the time for the NoReturn message.
ReturnCheck AwaitReturn(device::CDeviceProtocol& protocol, const ReturnPlaces& places,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool(std::chrono::steady_clock::time_point)>& pause,
                        const std::string& waited);

}  // namespace lt::onvifdevice
