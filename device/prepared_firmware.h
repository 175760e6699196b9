#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// A copy of the chosen firmware file, made in the staging folder while the
// user still ticks devices, so that the Upgrade click has nothing left to
// copy. A batch uses it only while the chosen file is still the one that
// was copied: the same file, size and change times as before and after the
// copy. A file changed within SETTLE_TIME before the copy began is first left
// to settle, since a write in the same tick of the file system's clock would
// not change those times.
class PreparedFirmware {
public:
    static constexpr std::chrono::seconds SETTLE_TIME{2};

    // Nothing is copied until Prepare runs.
    PreparedFirmware(std::string chosen, std::string copyPath,
                     std::chrono::milliseconds settleTime = SETTLE_TIME);
    PreparedFirmware(const PreparedFirmware&) = delete;
    PreparedFirmware& operator=(const PreparedFirmware&) = delete;

    // Copies the chosen file once it has settled. Takes as long as the copy:
    // run it on a worker. Returns at once when discarded meanwhile.
    void Prepare();

    // For a batch of `chosen`: the path of the copy when it holds the file
    // as it is now; none for another file, a copy not begun yet (the batch
    // copies sooner itself), or a file changed since. Waits for a copy in
    // progress. A copy found out of date is removed. Run it on a worker.
    [[nodiscard]] std::optional<std::string> Take(const std::string& chosen);

    // True while the copy is, or will be, usable for `chosen` unchanged: in
    // progress, or done, still there, and the file's times and size still
    // those copied.
    bool StillHolds(const std::string& chosen);

    // Ends its use: a copy in progress stops and is removed by the preparing
    // worker, a finished one is removed here. Any thread.
    void Discard();

    // Why the copy is not usable, for the user ("cannot stage the file: no
    // space left on device"); empty while it is, or may still become, usable.
    std::string Failure();

    // What tells one state of a file from another: a copy holds the file
    // only while these stay the same.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    // None when `path` is no regular file.
    static std::optional<Identity> IdentityOf(const std::string& path);

private:
    void Fail(std::string why);

    enum class State { Waiting, Copying, Ready, Failed, Discarded };

    const std::string m_chosen;
    const std::string m_copyPath;
    const std::chrono::milliseconds m_settleTime;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
    Identity m_copied;
    std::string m_failure;
    // Stops the copy itself, which runs outside the lock.
    std::atomic<bool> m_stop{false};
};
