/*
 * Uploads a firmware image to a device on a worker thread, then asks for the device's version
 * until it changes, the old one returns after a restart, or time runs out. The worker reports
 * through Advance and Fail, and callers read the state with Progress or block in Wait; one mutex
 * guards that state and one condition variable announces its changes. A stop ends the work
 * quietly, without recording a failure.
 */
#include "onvifdevice/firmware_transfer.h"

#include <algorithm>

#include "http/http_client.h"

namespace lt::onvifdevice {

using device::Failure;
using device::Result;
using Clock = std::chrono::steady_clock;

namespace {

// These must stay in rising order, because Advance ignores a value that is not above the current
// one.
constexpr int UPLOAD_FIRST = 1;
constexpr int UPLOAD_LAST = 95;
constexpr int DEVICE_AWAY = 97;
constexpr int DEVICE_BACK = 98;
constexpr int DONE = 100;

// The upload's answer is a status and perhaps a short text.
constexpr size_t UPLOAD_ANSWER_LIMIT = 64 * 1024;

std::string Seconds(std::chrono::milliseconds span) {
    // Rounds up, so 1500 ms reads "2 s" and a short span does not read "0 s".
    return std::to_string((span.count() + 999) / 1000) + " s";
}

}  // namespace

// The worker starts running inside this constructor. Members are initialised in the order the
// class declares them, so m_worker has to be declared after everything that Run uses.
CFirmwareTransfer::CFirmwareTransfer(onvif::FirmwareUpload upload, std::string path,
                                     std::string versionBefore, ReadVersion readVersion,
                                     FirmwareTimings timings)
    : m_upload(std::move(upload)),
      m_path(std::move(path)),
      m_versionBefore(std::move(versionBefore)),
      m_readVersion(std::move(readVersion)),
      m_timings(timings),
      m_worker([this](std::stop_token stop) { Run(std::move(stop)); }) {}

CFirmwareTransfer::~CFirmwareTransfer() {
    // The stop wakes the upload, the delay and the return's waits at once.
    m_worker.request_stop();
    // Run works on the members, so the thread must have ended before they are destroyed.
    m_worker.join();
}

Result<int> CFirmwareTransfer::Progress() const {
    std::lock_guard lock(m_mutex);
    return m_failed ? Result<int>::Failed(m_reason) : Result<int>::Of(m_progress);
}

Result<int> CFirmwareTransfer::Wait(int seen, std::chrono::milliseconds limit,
                                    std::stop_token stop) const {
    std::unique_lock lock(m_mutex);
    // `seen` is the progress the caller already knows: with 40 seen and 41 reached this returns at
    // once. m_ended keeps a caller who has seen 100 from waiting for a change that will not come.
    // On the limit or a stop the current state is returned all the same.
    m_changed.wait_for(lock, stop, limit,
                       [&] { return m_failed || m_ended || m_progress != seen; });
    return m_failed ? Result<int>::Failed(m_reason) : Result<int>::Of(m_progress);
}

void CFirmwareTransfer::Advance(int progress) {
    {
        std::lock_guard lock(m_mutex);
        // Progress never goes back and a failure is final. Repeated values return here too, so
        // they do not wake the waiters for nothing.
        if (m_failed || progress <= m_progress) {
            return;
        }
        m_progress = progress;
        m_ended = progress == DONE;
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    m_changed.notify_all();
}

void CFirmwareTransfer::Fail(std::string reason) {
    {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_ended = true;
        m_reason = std::move(reason);
    }
    m_changed.notify_all();
}

void CFirmwareTransfer::Run(std::stop_token stop) {
    if (m_upload.uploadDelaySeconds > 0) {
        std::unique_lock lock(m_mutex);
        // The predicate is always false, so a notification does not shorten the delay; it ends
        // when the time is up or on a stop. The mutex is free during the wait, and Progress still
        // answers.
        m_changed.wait_for(lock, stop, std::chrono::seconds(m_upload.uploadDelaySeconds),
                           [] { return false; });
    }
    if (stop.stop_requested()) {
        return;
    }
    if (Upload(stop)) {
        AwaitReturn(stop);
    }
}

bool CFirmwareTransfer::Upload(std::stop_token stop) {
    http::Limits limits;
    limits.total = std::chrono::milliseconds(0);  // the stall bound holds a long upload
    limits.stall = m_timings.uploadStall;
    limits.maxBody = UPLOAD_ANSWER_LIMIT;
    uint64_t sentSoFar = 0;
    uint64_t size = 0;
    const http::Reply reply = http::PostFile(
        m_upload.uploadUri, m_path, "application/octet-stream", limits,
        [&](uint64_t sent, uint64_t total) {
            // Kept outside the callback so that a failure message can say how far the upload came.
            sentSoFar = sent;
            size = total;
            // A total of 0 would divide by zero. Half of the file gives 1 + 50 * 94 / 100 = 48,
            // all of it 95.
            if (total > 0) {
                Advance(UPLOAD_FIRST +
                        static_cast<int>(sent * (UPLOAD_LAST - UPLOAD_FIRST) / total));
            }
        },
        std::nullopt, stop);
    // Tested before the reply is judged, as an upload broken off by our own stop would otherwise
    // be recorded as a failure.
    if (stop.stop_requested()) {
        return false;
    }
    const int share = size == 0 ? 0 : static_cast<int>(sentSoFar * 100 / size);
    if (reply.failure == http::Failure::FileUnreadable) {
        Fail("the staged firmware file could not be read");
    } else if (!reply.Answered()) {
        Fail("the upload of the image broke off at " + std::to_string(share) + "% (" +
             http::FailureText(reply) + ")");
    } else if (reply.status < 200 || reply.status > 299) {
        Fail("the device refused the image (HTTP " + std::to_string(reply.status) + ")");
    } else {
        Advance(IMAGE_TAKEN);
        return true;
    }
    return false;
}

void CFirmwareTransfer::AwaitReturn(std::stop_token stop) {
    // A negative down time counts as 0. With 60 s expected and a return bound of 120 s the device
    // has 180 s, counted from here, after the upload.
    const auto allowed =
        std::chrono::milliseconds(std::chrono::seconds(std::max(0, m_upload.expectedDownTimeSeconds))) +
        m_timings.returnBound;
    const auto deadline = Clock::now() + allowed;
    // Tells the two meanings of the old version apart: before the device went away it is still
    // installing, afterwards the install did not take.
    bool away = false;
    std::string lastVersion;
    std::string lastReason;
    while (!stop.stop_requested()) {
        // Called without the mutex, so a slow answer does not hold up Progress or Wait.
        const Result<std::string> version = m_readVersion(stop);
        if (stop.stop_requested()) {
            return;
        }
        if (!version) {
            lastReason = version.reason;
            if (version.failure == Failure::NoAnswer) {
                away = true;
                // Forgets the version read before the restart, so that a timeout from here on is
                // reported as a device that did not come back.
                lastVersion.clear();
                Advance(DEVICE_AWAY);
            } else if (away) {
                // Back, though the login does not take (yet).
                Advance(DEVICE_BACK);
            }
        } else if (*version.value != m_versionBefore) {
            Advance(DONE);
            return;
        } else if (away) {
            // It went away and came back: the install is over.
            Fail("the device came back with its old firmware version " + m_versionBefore +
                 ": it did not install the image");
            return;
        } else {
            // Not yet restarted: it still installs.
            lastVersion = *version.value;
        }
        // Tested after the read, so the version is read at least once however short the time
        // allowed.
        if (Clock::now() >= deadline) {
            break;
        }
        std::unique_lock lock(m_mutex);
        // Cut to the deadline: with 2 s left and a poll of 5 s it waits 2 s, and one last read
        // follows.
        m_changed.wait_until(lock, stop, std::min(deadline, Clock::now() + m_timings.returnPoll),
                             [] { return false; });
    }
    if (stop.stop_requested()) {
        return;
    }
    // A version is kept here only while the device has not gone away, so the two messages separate
    // a device that never restarted from one that was lost or did not give its version.
    if (!lastVersion.empty()) {
        Fail("the device still reports its old firmware version " + m_versionBefore + " " +
             Seconds(allowed) + " after it took the image");
    } else {
        Fail("the device did not come back within " + Seconds(allowed) + " of taking the image" +
             (lastReason.empty() ? std::string() : " (" + lastReason + ")"));
    }
}

}  // namespace lt::onvifdevice
