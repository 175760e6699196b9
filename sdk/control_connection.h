#pragma once

// The control connection of one login. Callers on any thread send requests
// and wait for their replies, matched by request id, each with its own bound;
// the SDK's I/O thread reads every reply, sends heartbeats and notices a lost
// or silent peer. A status poll thus never waits behind a slow configuration
// call of another thread.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/login_handshake.h"
#include "sdk/protocol/frame_reader.h"

namespace lt::sdk {

class CIoLoop;

class CControlConnection {
public:
    CControlConnection(std::shared_ptr<CIoLoop> loop, int fd, const sockaddr_in& address,
                       std::string user, const LoginOutcome& login);
    ~CControlConnection();
    CControlConnection(const CControlConnection&) = delete;
    CControlConnection& operator=(const CControlConnection&) = delete;

    // Sends one request and waits at most `wait` for its reply. Nothing when
    // the connection is lost, the wait ends, or the reply does not match.
    std::optional<protocol::Frame> Call(uint8_t type, std::span<const uint8_t> payload,
                                     std::chrono::milliseconds wait);

    // True while the connection is open and, with liveness checks on, the
    // device has been heard within the liveness bound.
    bool Online() const;
    // Asks the I/O thread to close the connection; waiters fail at once.
    void Shutdown();
    // Waits until the connection is closed (by the peer, for silence, or by
    // a logout), `until` or `stop`; true when it is closed. The close wakes
    // the wait itself: nothing polls.
    bool WaitClosed(std::chrono::steady_clock::time_point until, std::stop_token stop);

    const sockaddr_in& Address() const { return m_address; }
    const std::string& User() const { return m_user; }
    uint32_t SessionId() const { return m_sessionId; }
    const protocol::Digest& SessionKey() const { return m_sessionKey; }
    const _net_sdk_deviceinfo& Info() const { return m_info; }

    // I/O thread side.
    int Fd() const { return m_fd; }
    void OnReadable();
    void OnWritable();
    // Heartbeat and liveness; true when the connection is to be closed.
    bool Tick(std::chrono::steady_clock::time_point now);
    bool CloseRequested() const { return m_closeRequested.load(); }
    void CloseNow();

private:
    struct Pending {
        std::condition_variable ready;
        std::optional<protocol::Frame> reply;
        bool done = false;
    };

    // Queues or sends a frame; false when the connection is gone. Caller
    // holds m_mutex.
    bool SendLocked(std::vector<uint8_t> frame);
    void FailLocked();
    void Deliver(protocol::Frame frame);
    int64_t NowNs() const;

    std::shared_ptr<CIoLoop> m_loop;
    sockaddr_in m_address;
    std::string m_user;
    uint32_t m_sessionId;
    protocol::Digest m_sessionKey;
    _net_sdk_deviceinfo m_info;

    mutable std::mutex m_mutex;  // guards the socket's writes and close, the queue and m_pending
    // Notified under m_mutex when the connection fails (FailLocked).
    std::condition_variable_any m_closed;
    bool m_failed = false;
    int m_fd;
    bool m_open = true;
    bool m_wantWrite = false;
    std::deque<std::vector<uint8_t>> m_out;
    size_t m_outOffset = 0;
    std::unordered_map<uint32_t, std::shared_ptr<Pending>> m_pending;
    std::atomic<uint32_t> m_nextId{1};
    std::atomic<bool> m_alive{true};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<int64_t> m_lastHeardNs;
    std::atomic<int64_t> m_lastSentNs;
    protocol::CFrameReader m_reader;  // I/O thread only
};

}  // namespace lt::sdk
