#pragma once

#include <chrono>
#include <memory>

#include "device/connection_state.h"

namespace lt::device {

// The longest pause before a hand-added device's address is searched for
// again when no reply has carried it (the pause doubles from a second).
constexpr std::chrono::seconds DETAILS_BACKOFF_LIMIT{30};

// Hands a connection object that still lacks its MAC to the one details
// search of the process, which serves every such device: each search's
// replies are matched against all of them, and a device whose address no
// reply carried waits longer before the next search is made for it. Under
// state->mutex; a state handed in already is left as it is. False when the
// search's thread cannot be made; the caller tries again later.
bool AwaitDetails(const std::shared_ptr<ConnectionState>& state);

}  // namespace lt::device
