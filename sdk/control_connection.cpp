/*
 * Carries requests and replies over one logged-in socket. Call registers a waiter under a request
 * id, sends the frame and sleeps; OnReadable reads the socket and Deliver wakes the waiter with
 * the matching id. What the socket will not take at once queues in m_out and leaves through
 * OnWritable. m_mutex guards the waiters, the queue and the closing, while the atomic flags and
 * times are read without it. An I/O error only sets m_alive and m_closeRequested; the descriptor
 * itself is closed in CloseNow or the destructor.
 */
#include "sdk/control_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/io_loop.h"
#include "sdk/protocol/messages.h"
#include "sdk/sdk_settings.h"

namespace lt::sdk {

using namespace protocol;
using std::chrono::steady_clock;

// Takes over `fd`. Both times start at the present, so the liveness and heartbeat periods count
// from here.
CControlConnection::CControlConnection(std::shared_ptr<CIoLoop> loop, int fd,
                                       const sockaddr_in& address, std::string user,
                                       const LoginOutcome& login)
    : m_loop(std::move(loop)),
      m_address(address),
      m_user(std::move(user)),
      m_sessionId(login.sessionId),
      m_sessionKey(login.sessionKey),
      m_info(login.info),
      m_fd(fd),
      m_lastHeardNs(NowNs()),
      m_lastSentNs(NowNs()) {}

CControlConnection::~CControlConnection() {
    if (m_fd >= 0) {
        close(m_fd);
    }
    WipeSecret(m_sessionKey.data(), m_sessionKey.size());
}

int64_t CControlConnection::NowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               steady_clock::now().time_since_epoch())
        .count();
}

// Blocks until the reply comes, `wait` runs out or the connection is failed. A timeout, a failed
// send and a reply of the wrong type all give nullopt.
std::optional<Frame> CControlConnection::Call(uint8_t type, std::span<const uint8_t> payload,
                                              std::chrono::milliseconds wait) {
    // Taken before the lock, so time spent waiting for the mutex counts towards `wait`.
    auto deadline = steady_clock::now() + wait;
    uint32_t id = m_nextId.fetch_add(1);
    // The counter wraps round after 2^32 requests, and id 0 belongs to the heartbeats.
    if (id == 0) {
        id = m_nextId.fetch_add(1);
    }
    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(m_mutex);
    if (!m_open || !m_alive.load()) {
        return std::nullopt;
    }
    // Registered before sending, with the lock held until the wait begins, so even an immediate
    // reply finds its waiter.
    m_pending.emplace(id, pending);
    if (!SendLocked(EncodeFrame(type, ST_OK, id, payload))) {
        m_pending.erase(id);
        return std::nullopt;
    }
    pending->ready.wait_until(lock, deadline, [&] { return pending->done; });
    m_pending.erase(id);
    // `reply` is empty after a timeout and after FailLocked, which sets `done` without one.
    if (!pending->reply || pending->reply->header.type != (type | REPLY_BIT)) {
        return std::nullopt;
    }
    return std::move(pending->reply);
}

// The caller must hold m_mutex. True means sent or queued, not that the peer has received the
// frame.
bool CControlConnection::SendLocked(std::vector<uint8_t> frame) {
    if (!m_open) {
        return false;
    }
    m_lastSentNs.store(NowNs());
    size_t offset = 0;
    // With frames already queued, sending directly would overtake them or cut into one that is
    // half sent.
    if (m_out.empty()) {
        while (offset < frame.size()) {
            ssize_t sent = send(m_fd, frame.data() + offset, frame.size() - offset, MSG_NOSIGNAL);
            if (sent > 0) {
                offset += static_cast<size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // The I/O thread sees the broken socket and closes it.
                m_alive.store(false);
                m_closeRequested.store(true);
                m_loop->Wake();
                return false;
            }
        }
        if (offset == frame.size()) {
            return true;
        }
        // Only the front frame can be partly sent, so one offset is enough: with 40 of 100 bytes
        // gone, OnWritable goes on from byte 40.
        m_outOffset = offset;
    }
    m_out.push_back(std::move(frame));
    if (!m_wantWrite) {
        m_wantWrite = true;
        m_loop->WatchWrites(this, true);
    }
    return true;
}

void CControlConnection::OnWritable() {
    std::lock_guard lock(m_mutex);
    while (m_open && !m_out.empty()) {
        auto& front = m_out.front();
        ssize_t sent =
            send(m_fd, front.data() + m_outOffset, front.size() - m_outOffset, MSG_NOSIGNAL);
        if (sent > 0) {
            m_outOffset += static_cast<size_t>(sent);
            if (m_outOffset == front.size()) {
                m_out.pop_front();
                m_outOffset = 0;
            }
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            m_alive.store(false);
            m_closeRequested.store(true);
            return;
        }
    }
    // The queue is empty, so the watch ends; a writable socket would otherwise be reported with
    // nothing to send.
    if (m_open && m_wantWrite) {
        m_wantWrite = false;
        m_loop->WatchWrites(this, false);
    }
}

void CControlConnection::OnReadable() {
    if (m_closeRequested.load()) {
        return;
    }
    uint8_t buffer[16384];
    // A bounded number of reads per wake-up keeps one busy peer from
    // starving the others.
    for (int round = 0; round < 8; ++round) {
        ssize_t received = recv(m_fd, buffer, sizeof(buffer), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // Zero bytes means the peer closed its side, which ends the connection just as an error
        // does.
        if (received <= 0) {
            m_alive.store(false);
            m_closeRequested.store(true);
            return;
        }
        m_reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
        while (auto frame = m_reader.Take()) {
            // Any frame counts as a sign of life, including heartbeat replies that no caller waits
            // for.
            m_lastHeardNs.store(NowNs());
            if (frame->header.type == MSG_ERROR) {
                m_alive.store(false);
                m_closeRequested.store(true);
                return;
            }
            Deliver(std::move(*frame));
        }
        if (m_reader.Broken()) {
            m_alive.store(false);
            m_closeRequested.store(true);
            return;
        }
    }
}

void CControlConnection::Deliver(Frame frame) {
    // Heartbeat replies and replies to abandoned requests have no waiter.
    std::lock_guard lock(m_mutex);
    auto it = m_pending.find(frame.header.requestId);
    if (it == m_pending.end() || it->second->done) {
        return;
    }
    it->second->reply = std::move(frame);
    it->second->done = true;
    it->second->ready.notify_all();
}

// True asks the caller to close the connection.
bool CControlConnection::Tick(steady_clock::time_point now) {
    if (m_closeRequested.load()) {
        return true;
    }
    auto nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    auto& settings = Settings();
    // Milliseconds to nanoseconds: 5000 becomes 5000000000, which does not fit in 32 bits, so the
    // cast comes before the multiplication.
    int64_t liveness = static_cast<int64_t>(settings.livenessMs.load()) * 1000000;
    if (settings.livenessEnabled.load() && nowNs - m_lastHeardNs.load() > liveness) {
        m_alive.store(false);
        return true;
    }
    auto heartbeat =
        std::chrono::duration_cast<std::chrono::nanoseconds>(settings.HeartbeatPeriod());
    // Requests move m_lastSentNs too, so a heartbeat goes out only after a full period without
    // sending.
    if (nowNs - m_lastSentNs.load() >= heartbeat.count()) {
        std::lock_guard lock(m_mutex);
        // Id 0 is never a caller's request, so the reply finds no waiter.
        SendLocked(EncodeFrame(MSG_STATUS, ST_OK, 0));
    }
    // Read again because SendLocked may just have set it.
    return m_closeRequested.load();
}

bool CControlConnection::Online() const {
    if (!m_alive.load()) {
        return false;
    }
    auto& settings = Settings();
    if (!settings.livenessEnabled.load()) {
        return true;
    }
    int64_t liveness = static_cast<int64_t>(settings.livenessMs.load()) * 1000000;
    // Checked here as well as in Tick, so a silent peer counts as offline without waiting for the
    // next tick.
    return NowNs() - m_lastHeardNs.load() <= liveness;
}

// The caller must hold m_mutex. This is what wakes blocked callers early; the flags set after an
// I/O error do not.
void CControlConnection::FailLocked() {
    for (auto& [id, pending] : m_pending) {
        pending->done = true;
        pending->ready.notify_all();
    }
    m_failed = true;
    m_closed.notify_all();
}

// True once FailLocked has run, at once if it already had; false when the time is up or a stop is
// requested first.
bool CControlConnection::WaitClosed(std::chrono::steady_clock::time_point until,
                                    std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    return m_closed.wait_until(lock, stop, until, [this] { return m_failed; });
}

// Releases the waiters at once but leaves the descriptor open, because OnReadable uses m_fd
// without the mutex.
void CControlConnection::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_alive.store(false);
    m_closeRequested.store(true);
    FailLocked();
    m_loop->Wake();
}

// Must not run alongside OnReadable, which reads m_fd without the lock. A second call finds m_open
// false and does not close again.
void CControlConnection::CloseNow() {
    std::lock_guard lock(m_mutex);
    m_alive.store(false);
    m_closeRequested.store(true);
    FailLocked();
    if (m_open) {
        m_open = false;
        close(m_fd);
        // Keeps the destructor from closing a number the system may have given to another file
        // since.
        m_fd = -1;
    }
    m_out.clear();
}

}  // namespace lt::sdk
