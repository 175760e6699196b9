#pragma once

// The ONVIF device service of one emulated device: a SOAP request in, the
// answer out, with what the operation does to the device. Runs under the
// emulator's lock, on its event thread.

#include <string>
#include <string_view>

#include "devsim/emulator.h"

namespace lt::devsim {

struct Device;

struct OnvifAnswer {
    unsigned status = 200;  // HTTP status
    std::string body;       // a SOAP envelope
};

// What the HTTP side learned of the login before the body was read.
enum class HttpLogin {
    None,     // no Authorization header, or the device does not use HTTP Digest
    Passed,   // a Digest response that proves the device's login
    Failed,   // a Digest response that does not
};

// True for the operations a client may call before it logs in (reading the
// clock, the service addresses).
bool IsPreAuthOperation(std::string_view body);

OnvifAnswer AnswerOnvifRequest(Emulator::Impl& impl, Device& device, std::string_view body,
                               HttpLogin httpLogin);

}  // namespace lt::devsim
