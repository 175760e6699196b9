#pragma once

#include <chrono>
#include <memory>

#include "device/connection_state.h"

namespace lt::device {

// The longest pause between two details searches while no reply carries
// the addresses still looked for (the pause doubles from a second).
constexpr std::chrono::seconds DETAILS_BACKOFF_LIMIT{30};

// Hands a connection object that still lacks its MAC to the one details
// search of the process, which serves every such device: each search's
// replies are matched against all of them, and the pause before the next
// search grows while devices remain, starting again from a second when a
// device is handed in. Under
// state->mutex; a state handed in already is left as it is. False when the
// search's thread cannot be made; the caller tries again later.
bool AwaitDetails(const std::shared_ptr<ConnectionState>& state);

}  // namespace lt::device
