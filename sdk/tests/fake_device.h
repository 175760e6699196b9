#pragma once

// A scripted device for tests: listens on 127.0.0.1 at a free port, takes
// one connection (or two: a control and a transfer connection) and runs a
// script on each in its own thread. Every read has a bound, so a script
// never hangs a test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/messages.h"

namespace lt::sdktest {

// Does not own the descriptor: the CFakeDevice thread that accepted it closes it once the script
// returns, so a script must not keep the connection beyond its own run.
class CFakeConnection {
public:
    explicit CFakeConnection(int fd) : m_fd(fd) {}

    // Returns the next frame, or nothing on timeout, a closed connection or a stream the reader
    // refuses; the caller cannot tell these apart. Frames already buffered are returned even with
    // a zero wait.
    std::optional<protocol::Frame> Read(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        uint8_t buffer[65536];
        while (true) {
            if (auto frame = m_reader.Take()) {
                return frame;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p = {m_fd, POLLIN, 0};
            // The test for time left comes first because poll takes a negative timeout as waiting
            // forever. Less than one millisecond counts as expired.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            // The check of `n` must precede the cast, or -1 would become a huge span length.
            if (n <= 0 ||
                !m_reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)))) {
                return std::nullopt;
            }
        }
    }

    void Send(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                // A peer that has gone ends the send silently; a script notices at its next Read.
                // Tests that make the client hang up early therefore need no special handling
                // here.
                return;
            }
            bytes = bytes.subspan(static_cast<size_t>(n));
        }
    }

    void SendFrame(uint8_t type, uint16_t status, uint32_t id,
                   std::span<const uint8_t> payload = {}) {
        Send(protocol::EncodeFrame(type, status, id, payload));
    }

    // Plays the device side of a correct control login with `password`.
    bool AcceptLogin(const char* password) {
        auto request = Read();
        if (!request || request->header.type != protocol::MSG_LOGIN_REQUEST) {
            return false;
        }
        protocol::LoginChallenge challenge;
        protocol::MakeNonce(challenge.nonce);
        // Challenge and result both echo the id of the login request, also after the proof has
        // arrived in a frame of its own.
        SendFrame(protocol::MSG_LOGIN_CHALLENGE, protocol::ST_OK, request->header.requestId,
                  protocol::EncodeLoginChallenge(challenge));
        auto proof = Read();
        if (!proof) {
            return false;
        }
        // The proof is judged by its payload alone; neither the frame's type nor the user name of
        // the request is compared.
        auto decoded = protocol::DecodeLoginProof(proof->payload);
        if (!decoded ||
            !protocol::DigestEquals(decoded->proof, protocol::LoginProof(password, challenge.nonce))) {
            // A wrong password is answered with a bare status and no payload, and the false result
            // lets the script stop.
            SendFrame(protocol::MSG_LOGIN_RESULT, protocol::ST_AUTH, request->header.requestId);
            return false;
        }
        protocol::LoginResult result;
        result.sessionId = SESSION_ID;
        result.info.deviceType = 0x48510001;
        SendFrame(protocol::MSG_LOGIN_RESULT, protocol::ST_OK, request->header.requestId,
                  protocol::EncodeLoginResult(result));
        return true;
    }

    // Plays the device side of a transfer login that joins any session,
    // without checking the proof.
    bool AcceptTransferLogin() {
        auto request = Read();
        if (!request || request->header.type != protocol::MSG_LOGIN_REQUEST) {
            return false;
        }
        protocol::LoginChallenge challenge;
        protocol::MakeNonce(challenge.nonce);
        SendFrame(protocol::MSG_LOGIN_CHALLENGE, protocol::ST_OK, request->header.requestId,
                  protocol::EncodeLoginChallenge(challenge));
        // Some frame has to arrive in the proof's place, but its type and content are ignored.
        if (!Read()) {
            return false;
        }
        // Sent without a payload, unlike the control login's result, which carries the session id
        // and device info.
        SendFrame(protocol::MSG_LOGIN_RESULT, protocol::ST_OK, request->header.requestId);
        return true;
    }

    // Not 0, because a login request uses 0 to say that it joins no session.
    static constexpr uint32_t SESSION_ID = 1;

    int Fd() const { return m_fd; }

private:
    int m_fd;
    protocol::CFrameReader m_reader;
};

// A TCP socket bound to 127.0.0.1 at a free port, listening when `backlog`
// is not negative; the port is written to `port`.
inline int LoopbackSocket(uint16_t* port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one;
    // getsockname below reads back the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // With a negative backlog the port is taken but nobody listens, so connecting to it is
    // refused. That suits tests of failed connects.
    if (backlog >= 0) {
        listen(fd, backlog);
    }
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

class CFakeDevice {
public:
    using Script = std::function<void(CFakeConnection&, CFakeDevice&)>;

    // `transfer`, when given, serves the second connection, while `script`
    // still runs on the first.
    explicit CFakeDevice(Script script, Script transfer = nullptr) {
        // Listening starts before the thread does, so Port() is valid and a client may connect as
        // soon as the constructor returns. Starting the thread in the body also means that the
        // mutex and condition variable, declared after it, already exist.
        m_listener = LoopbackSocket(&m_port, 4);
        m_thread = std::thread([this, script = std::move(script), transfer = std::move(transfer)] {
            int fd = AcceptOne();
            if (fd < 0) {
                return;
            }
            if (transfer) {
                // Started before the main script runs, so a transfer connection can be accepted in
                // the middle of it. The lambda holds its own copy of `transfer` because the outer
                // thread may end first.
                m_transferThread = std::thread([this, transfer] {
                    int second = AcceptOne();
                    if (second >= 0) {
                        CFakeConnection connection(second);
                        transfer(connection, *this);
                        close(second);
                    }
                });
            }
            CFakeConnection connection(fd);
            script(connection, *this);
            close(fd);
        });
    }

    ~CFakeDevice() {
        Join();
        close(m_listener);
    }

    // Releases the scripts and waits for them to end.
    void Join() {
        Release();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_transferThread.joinable()) {
            m_transferThread.join();
        }
    }

    uint16_t Port() const { return m_port; }

    // A script that plays a silent peer holds the connection until released,
    // or until its bound runs out (HoldRanOut), which only a client that
    // never gives up waits for.
    void HoldUntilReleased() {
        std::unique_lock lock(m_mutex);
        if (!m_released.wait_for(lock, std::chrono::seconds(20), [this] { return m_isReleased; })) {
            m_holdRanOut = true;
        }
    }
    bool HoldRanOut() {
        std::lock_guard lock(m_mutex);
        return m_holdRanOut;
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_isReleased = true;
        m_released.notify_all();
    }

    // For scripts that do work in a loop and need to know when to stop, rather than sleep in
    // HoldUntilReleased.
    bool Released() {
        std::lock_guard lock(m_mutex);
        return m_isReleased;
    }

private:
    int AcceptOne() {
        pollfd p = {m_listener, POLLIN, 0};
        // Bounds the wait for a client to 10 seconds, so the destructor can be held up that long
        // when an expected connection never comes.
        if (poll(&p, 1, 10000) <= 0) {
            return -1;
        }
        return accept(m_listener, nullptr, nullptr);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::thread m_transferThread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
    bool m_holdRanOut = false;
};

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it gets one more chance after the last sleep
    // and is tried once even with a zero timeout. It runs on the calling thread and must do its
    // own locking for data that scripts change.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace lt::sdktest
