#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Firmware staging for a batch: the chosen file is copied once, and every
// further device's staged name is a hard link to that copy, so a batch of a
// thousand devices takes the disk space of one file. Where the file system
// cannot link, that name gets a copy of its own.

struct StagingOutcome {
    // The file at the name has the chosen file's size, byte for byte.
    bool complete = false;
    // Why not, for the device's row; empty when complete.
    std::string reason;
};

// Stages `chosen` under each of `names` in turn (files directly inside the
// staging folder, which is created when missing). A file already at a name
// is removed first, so that an older staging can never pass for this one.
// `ready` is called on the calling thread for each name as soon as its file
// is done, in the order of `names`. Once `cancelled` is set no further name
// is staged (a copy in progress stops); those left get no call. `copied`,
// when given, is a complete copy of `chosen` made beforehand, which the
// names link to instead of a new copy. May take long: run it on a worker.
void StageBatch(const std::string& chosen, const std::vector<std::string>& names,
                const std::atomic<bool>& cancelled,
                const std::function<void(size_t index, const StagingOutcome& outcome)>& ready,
                const std::optional<std::string>& copied = std::nullopt);
