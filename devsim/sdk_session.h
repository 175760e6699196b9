#pragma once

// One TCP connection to a device's data port, served by the device protocol
// (docs/device-protocol.md): the login handshake, then either the requests of
// a control connection or the firmware upgrade of a transfer connection.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devsim/config_requests.h"
#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/owned_timer.h"
#include "devsim/transfer_stream.h"
#include "devsim/upgrade_receiver.h"
#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/login_proof.h"

namespace lt::devsim {

struct Device;

class SdkSession : public Watched {
public:
    SdkSession(Emulator::Impl& impl, Device& device, int fd);
    ~SdkSession() override;
    SdkSession(const SdkSession&) = delete;
    SdkSession& operator=(const SdkSession&) = delete;

    // Starts watching the socket; the peer has a bounded time to log in.
    void Begin();
    // Closes the connection at once; the object is freed after the batch.
    void Close();
    void OnEvents(uint32_t events) override;

    void Send(uint8_t type, uint16_t status, uint32_t requestId,
              std::span<const uint8_t> payload = {});
    // Sends a frame and closes once it is out.
    void SendAndClose(uint8_t type, uint16_t status, uint32_t requestId);
    void CloseWhenFlushed();

    bool IsLoggedInControl() const { return m_state == State::Control; }
    // Logged in on either channel: it no longer counts against the places
    // kept for connections that have yet to log in.
    bool IsLoggedIn() const { return m_state == State::Control || m_state == State::Transfer; }
    // Sessions made earlier have smaller serials.
    uint64_t Serial() const { return m_serial; }
    uint32_t SessionId() const { return m_sessionId; }
    const protocol::Digest& SessionKey() const { return m_sessionKey; }

private:
    enum class State { AwaitLogin, Challenged, Deciding, Control, Transfer, Closed };

    // Which handler takes a frame of `type` in `state`.
    struct Route {
        State state;
        uint8_t type;
        void (SdkSession::*handle)(const protocol::Frame& frame);
    };
    static std::span<const Route> Routes();

    void ReadSome();
    // Handles the frames the reader holds while the output backlog allows;
    // false when some are left for when the peer has read.
    bool HandleReadyFrames();
    bool HandleReadyFramesNow();
    bool Backlogged() const;
    void FeedStream(std::span<const uint8_t> input);
    void FlushOutput();
    void UpdateInterest();
    size_t ReadAllowance();
    void Handle(const protocol::Frame& frame);
    // What a frame gets that no route takes in the current state.
    void HandleUnrouted(const protocol::Frame& frame);
    // The decoded payload of a request, or none once the request has been
    // answered as malformed and the connection is closing: a peer that
    // sends what does not decode is not trusted any further.
    template <typename Decode>
    auto DecodeRequest(const protocol::Frame& frame, uint8_t replyType, Decode decode)
        -> decltype(decode(frame.payload));

    void HandleLoginRequest(const protocol::Frame& frame);
    void HandleLoginProof(const protocol::Frame& frame);
    void HoldLogin(uint32_t requestId, bool accepted);
    void FinishLogin(uint32_t requestId, bool accepted);
    void HandleStatus(const protocol::Frame& frame);
    void HandleLogout(const protocol::Frame& frame);
    void RefuseWrongChannel(const protocol::Frame& frame);
    template <auto Decode, auto Answer>
    void HandleConfig(const protocol::Frame& frame);
    template <auto Answer>
    void HandleBracket(const protocol::Frame& frame);
    void SendConfigReply(const protocol::Frame& frame, ConfigReply reply);
    void HandleUpgradeStart(const protocol::Frame& frame);
    void HandleUpgradeChunk(const protocol::Frame& frame);

    Emulator::Impl& m_impl;
    Device& m_device;
    int m_fd;
    uint64_t m_serial;
    bool m_handlingFrames = false;
    State m_state = State::AwaitLogin;
    bool m_held = false;  // counted in the device's heldLogins
    protocol::CFrameReader m_reader;
    // A joined transfer connection reads its frames in place once the
    // frame reader is at a boundary.
    bool m_streaming = false;
    TransferStream m_stream;
    std::vector<uint8_t> m_out;
    size_t m_outSent = 0;
    bool m_closeWhenFlushed = false;
    bool m_readPaused = false;
    uint32_t m_interest = 0;

    uint8_t m_channel = 0;
    uint32_t m_sessionId = 0;
    std::string m_user;
    protocol::Nonce m_nonce{};
    protocol::Digest m_sessionKey{};
    protocol::Digest m_transferKey{};
    ConfigBracket m_bracket;
    UpgradeReceiver m_upgrade;

    // Slow-link budget: bytes that may be read now.
    double m_tokens = 0;
    EventLoop::Clock::time_point m_refilledAt = EventLoop::Clock::now();

    // The login bound, and then the bound on getting the last frame out.
    OwnedTimer m_deadline;
    OwnedTimer m_decideTimer;
    OwnedTimer m_dropTimer;
    OwnedTimer m_resumeTimer;
};

}  // namespace lt::devsim
