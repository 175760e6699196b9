#pragma once

#include "devsim/emulator.h"

// The emulator setup the window benchmarks share: searches answered on
// loopback, by unicast, from a port the system picks.
inline lt::devsim::EmulatorOptions LoopbackEmulatorOptions() {
    lt::devsim::EmulatorOptions options;
    options.discovery.bindAddress = "127.0.0.1";
    options.discovery.port = 0;
    options.discovery.replyMode = lt::devsim::ReplyMode::Unicast;
    return options;
}
