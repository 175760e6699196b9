#pragma once

// The time a batch's transfers still need, from the bytes sent so far: each
// device's file of `fileBytes`, of which its progress says the share sent
// (0..the progress at which the device holds the file, TRANSFER_DONE for the
// device SDK's transfers; the rest of the scale is the device installing). The
// owner's thread only; no clock of its own, the caller passes the time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

class CUpgradeDevice;

namespace lt::jobs {

class TimeLeft {
public:
    using Clock = std::chrono::steady_clock;
    // The progress at which a device of the SDK has confirmed every byte of
    // its file.
    static constexpr int TRANSFER_DONE = 80;

    // A batch of `devices` transfers of `fileBytes` each, started at `now`.
    void Start(uint64_t fileBytes, size_t devices, Clock::time_point now);
    // The device's progress (1..100): its share of the bytes sent.
    // `fileTaken` is the progress at which the device holds the whole file.
    void Progress(const CUpgradeDevice* device, int progress, int fileTaken = TRANSFER_DONE);
    // The device will send no more (failed or stopped): its bytes not sent
    // are no longer waited for.
    void Drop(const CUpgradeDevice* device);

    // The seconds the bytes not sent yet take at the rate of those sent so
    // far; none before a first byte, or with nothing left.
    std::optional<std::chrono::seconds> Left(Clock::time_point now) const;

private:
    uint64_t m_fileBytes = 0;
    uint64_t m_total = 0;  // of every device still sending or done
    uint64_t m_sent = 0;
    Clock::time_point m_started{};
    std::unordered_map<const CUpgradeDevice*, uint64_t> m_sentBy;
};

}  // namespace lt::jobs
