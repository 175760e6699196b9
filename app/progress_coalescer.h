#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "toolkit/ui_thread.h"

class CUpgradeDevice;

// One upgrade progress report on its way to a device's row. `serial` and
// `batch` are what the row and the batch were when it was made, so that the
// UI thread can tell whether both are still the same.
struct ProgressReport {
    CUpgradeDevice* device;
    uint64_t serial;
    uint64_t batch;
    int progress;
};

// Hands the upgrade progress of many devices' threads to the UI thread in
// batches, so that a thousand transfers moving at once do not flood it: at
// most one batch of steps per interval, with the latest step of each device,
// in the order the devices first reported. An end (100 or -1) goes at once,
// with every step waiting then, so that the row shows it a moment after the
// transfer ends; a device's steps are never shown after its end.
class CProgressCoalescer {
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the UI thread, once per batch.
    using Show = std::function<void(const std::vector<ProgressReport>&)>;

    CProgressCoalescer(CUiPoster poster, std::chrono::milliseconds interval, Show show);
    CProgressCoalescer(const CProgressCoalescer&) = delete;
    CProgressCoalescer& operator=(const CProgressCoalescer&) = delete;

    // Any thread. Nothing is shown once the poster's context is gone.
    void Add(const ProgressReport& report);

private:
    struct Key {
        CUpgradeDevice* device;
        uint64_t serial;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };

    // UI thread: shows what is waiting. `timed` says which of the two
    // hand-overs ran.
    void Flush(bool timed);

    const CUiPoster m_poster;
    const std::chrono::milliseconds m_interval;
    const Show m_show;

    std::mutex m_mutex;
    std::vector<ProgressReport> m_pending;
    // The pending step of each device that may still be replaced by a
    // later one; an end is never replaced.
    std::unordered_map<Key, size_t, KeyHash> m_open;
    bool m_endQueued = false;
    bool m_stepsTimed = false;
    Clock::time_point m_lastShown{};
};
