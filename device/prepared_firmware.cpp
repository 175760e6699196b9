#include "device/prepared_firmware.h"

#include <sys/stat.h>

#include <utility>

#include "device/staged_path.h"

namespace {

int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RemoveFile(const std::string& path) {
    (void)RemoveStagedFile(path);
}

}  // namespace

PreparedFirmware::PreparedFirmware(std::string chosen, std::string copyPath,
                                   std::chrono::milliseconds settleTime)
    : m_chosen(std::move(chosen)), m_copyPath(std::move(copyPath)), m_settleTime(settleTime) {}

// Follows symbolic links, so the identity is the target's; a missing file or anything but a
// regular one has none. The change time is included because a program can set the modification
// time back, but not this one.
std::optional<PreparedFirmware::Identity> PreparedFirmware::IdentityOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim),
                    Nanoseconds(info.st_ctim)};
}

void PreparedFirmware::Prepare() {
    const int64_t settleNs = std::chrono::nanoseconds(m_settleTime).count();
    std::unique_lock lock(m_mutex);
    // One wait at most: a change time in the future (another machine's
    // clock) would otherwise hold the copy back for good.
    for (bool waited = false;; waited = true) {
        if (m_state != State::Waiting) {
            return;  // discarded or taken meanwhile
        }
        std::optional<Identity> before = IdentityOf(m_chosen);
        if (!before) {
            Fail("the firmware file cannot be read");
            m_changed.notify_all();
            return;
        }
        const int64_t settledAt = before->changedNs + settleNs;
        if (waited || NowNs() >= settledAt) {
            m_copied = *before;
            break;
        }
        m_changed.wait_for(lock, std::chrono::nanoseconds(settledAt - NowNs()));
    }
    m_state = State::Copying;
    lock.unlock();

    const std::optional<std::string> copyFailure = StageCopy(m_chosen, m_copyPath, &m_stop);
    // Changed while it was copied: the copy may mix old and new bytes.
    const bool unchanged = !copyFailure && IdentityOf(m_chosen) == m_copied;

    lock.lock();
    if (m_state == State::Copying && unchanged) {
        m_state = State::Ready;
    } else {
        RemoveFile(m_copyPath);
        if (m_state == State::Copying) {
            Fail(copyFailure.value_or("the firmware file changed while it was copied"));
        }
    }
    m_changed.notify_all();
}

std::optional<std::string> PreparedFirmware::Take(const std::string& chosen) {
    std::unique_lock lock(m_mutex);
    if (chosen != m_chosen) {
        return std::nullopt;
    }
    if (m_state == State::Waiting) {
        // Still settling: the batch is quicker with a copy of its own.
        m_state = State::Discarded;
        m_changed.notify_all();
        return std::nullopt;
    }
    m_changed.wait(lock, [this] { return m_state != State::Copying; });
    if (m_state != State::Ready) {
        return std::nullopt;
    }
    if (IdentityOf(m_chosen) != m_copied) {
        Fail("the firmware file changed after it was copied");
        RemoveFile(m_copyPath);
        return std::nullopt;
    }
    return m_copyPath;
}

std::string PreparedFirmware::Failure() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Failed ? m_failure : std::string();
}

void PreparedFirmware::Fail(std::string why) {
    m_state = State::Failed;
    m_failure = std::move(why);
}

bool PreparedFirmware::StillHolds(const std::string& chosen) {
    std::lock_guard lock(m_mutex);
    if (chosen != m_chosen) {
        return false;
    }
    switch (m_state) {
        case State::Waiting:
        case State::Copying:
            return true;
        case State::Ready: {
            // Only the size can be compared with the source, as the copy has its own inode and
            // times.
            const std::optional<Identity> copy = IdentityOf(m_copyPath);
            return copy && copy->size == m_copied.size && IdentityOf(m_chosen) == m_copied;
        }
        default:
            return false;
    }
}

void PreparedFirmware::Discard() {
    // Set before locking and never cleared, so a discard is final.
    m_stop.store(true);
    std::lock_guard lock(m_mutex);
    const State was = std::exchange(m_state, State::Discarded);
    if (was == State::Ready) {
        RemoveFile(m_copyPath);
    }
    // A copy in progress is removed by the worker that makes it.
    m_changed.notify_all();
}
