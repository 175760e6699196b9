#pragma once

// The client side of the login handshake on a freshly connected socket.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sdk/net_sdk.h"
#include "sdk/protocol/login_proof.h"
#include "sdk/socket_io.h"

namespace lt::sdk {

struct LoginOutcome {
    uint32_t sessionId = 0;
    _net_sdk_deviceinfo info{};
    protocol::Digest sessionKey{};
};

enum class LoginFailure { None, Refused, Transport };

// Control login with user name and password; the password is used for the
// proof and the session key and kept nowhere.
std::optional<LoginOutcome> LoginControl(CFrameChannel& channel, std::string_view user,
                                         std::string_view password, Clock::time_point deadline,
                                         LoginFailure* failure);

// Joins an existing session as its firmware transfer connection.
bool LoginTransfer(CFrameChannel& channel, std::string_view user, uint32_t sessionId,
                   const protocol::Digest& sessionKey, Clock::time_point deadline);

}  // namespace lt::sdk
