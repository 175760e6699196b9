/*
 * Opens a blocking TCP connection, puts requests into frames and hands received bytes to an
 * incremental reader that gives back whole frames. Connect comes first, then Login on a control
 * connection. A second client can then use JoinTransfer, which borrows the session id and key that
 * the first one stored when its login succeeded. Call pairs a reply with its request through the
 * id counter that Send advances.
 */
#pragma once

// A blocking device-protocol client for the emulator's tests: it plays the
// SDK's side by hand, so tests can also send what no SDK would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/login_proof.h"
#include "sdk/protocol/messages.h"

namespace lt::devsim::testing {

class ProtocolClient {
public:
    ProtocolClient() = default;
    ~ProtocolClient() { Disconnect(); }
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    // A client can be reused: the old socket is closed and the reader replaced, so part of a frame
    // left from the last connection cannot run into the new stream. The id counter carries on.
    bool Connect(const std::string& ip, uint16_t port) {
        Disconnect();
        m_reader = protocol::CFrameReader();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // Resetting the descriptor to -1 makes a second call harmless, which the destructor relies on
    // after an explicit Disconnect. It also makes Read return none once the buffered frames are
    // used up.
    void Disconnect() {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

    // The kernel may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a
    // write to a closed connection into a failed send; without it SIGPIPE could end the test
    // process.
    bool SendRaw(std::span<const uint8_t> bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // An id of 0 means the next number, so the first request gets 1. A given id leaves the counter
    // alone.
    bool Send(uint8_t type, std::span<const uint8_t> payload = {}, uint32_t id = 0) {
        return SendRaw(protocol::EncodeFrame(type, 0, id == 0 ? ++m_nextId : id, payload));
    }

    // The next frame, or none when the connection closes or `timeout` passes.
    std::optional<protocol::Frame> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // One recv can bring several frames, so buffered ones go out before the deadline is
            // looked at, even with a zero timeout.
            if (auto frame = m_reader.Take()) {
                return frame;
            }
            // The deadline is set once, so a frame that trickles in cannot stretch the wait. Under
            // one millisecond left rounds down to 0 and counts as expired.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_fd < 0) {
                return std::nullopt;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[65536];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // 0 is the peer's orderly close and a negative value an error; both set m_closed,
            // while a timeout does not.
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            if (!m_reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)))) {
                return std::nullopt;
            }
        }
    }

    // True when the device closes the connection within `timeout`; frames
    // that arrive first are dropped.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // The 50 ms slices bring the loop back to its deadline check. Bytes go past m_reader
            // here, so a later Read could begin in the middle of a frame.
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                uint8_t buffer[65536];
                ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // The control login; the result frame (status, payload) or none.
    std::optional<protocol::Frame> Login(const std::string& user, const std::string& password,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        protocol::LoginRequest request;
        request.channel = protocol::CHANNEL_CONTROL;
        // A user name longer than the field is cut to fit and still ends in NUL.
        std::snprintf(request.user, sizeof request.user, "%s", user.c_str());
        if (!Send(protocol::MSG_LOGIN_REQUEST, protocol::EncodeLoginRequest(request))) {
            return std::nullopt;
        }
        std::optional<protocol::Frame> challenge = Read(timeout);
        // A frame other than the challenge goes back to the caller, who can read its status.
        if (!challenge || challenge->header.type != protocol::MSG_LOGIN_CHALLENGE) {
            return challenge;
        }
        auto nonce = protocol::DecodeLoginChallenge(challenge->payload);
        if (!nonce) {
            return std::nullopt;
        }
        protocol::LoginProofMessage proof{protocol::LoginProof(password, nonce->nonce)};
        // The proof carries the id of the login request, since m_nextId still holds it.
        Send(protocol::MSG_LOGIN_PROOF, protocol::EncodeLoginProof(proof), m_nextId);
        std::optional<protocol::Frame> result = Read(timeout);
        // The id and key are stored together, and the key comes from this login's nonce. A refused
        // login leaves the earlier values in place.
        if (result && result->header.status == protocol::ST_OK) {
            if (auto decoded = protocol::DecodeLoginResult(result->payload)) {
                m_sessionId = decoded->sessionId;
                m_sessionKey = protocol::SessionKey(password, nonce->nonce);
            }
        }
        return result;
    }

    // Joins the session of `control` as its transfer connection.
    std::optional<protocol::Frame> JoinTransfer(const ProtocolClient& control) {
        // `control` must have logged in already: its session key takes the place of the password
        // in the proof.
        protocol::LoginRequest request;
        request.channel = protocol::CHANNEL_TRANSFER;
        request.sessionId = control.m_sessionId;
        if (!Send(protocol::MSG_LOGIN_REQUEST, protocol::EncodeLoginRequest(request))) {
            return std::nullopt;
        }
        std::optional<protocol::Frame> challenge = Read();
        if (!challenge || challenge->header.type != protocol::MSG_LOGIN_CHALLENGE) {
            return challenge;
        }
        auto nonce = protocol::DecodeLoginChallenge(challenge->payload);
        protocol::LoginProofMessage proof{protocol::TransferProof(control.m_sessionKey, nonce->nonce)};
        Send(protocol::MSG_LOGIN_PROOF, protocol::EncodeLoginProof(proof), m_nextId);
        return Read();
    }

    // Sends a request and returns its reply, skipping other frames.
    std::optional<protocol::Frame> Call(uint8_t type, std::span<const uint8_t> payload = {}) {
        if (!Send(type, payload)) {
            return std::nullopt;
        }
        // Read after Send, which has just advanced the counter. An MSG_ERROR frame ends the wait
        // whatever its id.
        uint32_t id = m_nextId;
        while (auto frame = Read()) {
            if (frame->header.requestId == id || frame->header.type == protocol::MSG_ERROR) {
                return frame;
            }
        }
        return std::nullopt;
    }

    int Fd() const { return m_fd; }
    bool Closed() const { return m_closed; }
    uint32_t SessionId() const { return m_sessionId; }

private:
    int m_fd = -1;
    // The last number given out, 0 before the first request.
    uint32_t m_nextId = 0;
    bool m_closed = false;
    protocol::CFrameReader m_reader;
    uint32_t m_sessionId = 0;
    protocol::Digest m_sessionKey{};
};

}  // namespace lt::devsim::testing
