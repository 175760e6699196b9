#pragma once

// One TCP connection to a device's data port, served by the device protocol
// (docs/device-protocol.md): the login handshake, then either the requests of
// a control connection or the firmware upgrade of a transfer connection.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/firmware_image.h"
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

    bool IsLoggedInControl() const { return m_state == State::Control; }
    uint32_t SessionId() const { return m_sessionId; }
    const proto::Digest& SessionKey() const { return m_sessionKey; }

private:
    enum class State { AwaitLogin, Challenged, Deciding, Control, Transfer, Closed };

    struct Upgrade {
        bool accepted = false;
        bool ended = false;  // done or failed
        uint32_t requestId = 0;
        uint64_t size = 0;
        uint64_t received = 0;
        uint64_t lastConfirmed = 0;
        std::array<uint8_t, FIRMWARE_HEADER_SIZE> head{};
        int installPercent = 0;
        std::string version;
    };

    void ReadSome();
    // The frame parser of a transfer connection: like the frame reader, but
    // the bytes of a firmware chunk go to the upgrade as they arrive.
    void FeedStream(const uint8_t* data, size_t size);
    void FinishStreamFrame();
    void FlushOutput();
    void UpdateInterest();
    void Send(uint8_t type, uint16_t status, uint32_t requestId,
              std::span<const uint8_t> payload = {});
    // Sends a frame and closes once it is out.
    void SendAndClose(uint8_t type, uint16_t status, uint32_t requestId);
    void CloseWhenFlushed();
    void Handle(proto::Frame& frame);
    // The decoded payload of a request, or none once the request has been
    // answered as malformed and the connection is closing: a peer that
    // sends what does not decode is not trusted any further.
    template <typename Decode>
    auto DecodeRequest(const proto::Frame& frame, uint8_t replyType, Decode decode)
        -> decltype(decode(frame.payload));
    void HandleLoginRequest(const proto::Frame& frame);
    void HandleLoginProof(const proto::Frame& frame);
    void FinishLogin(uint32_t requestId, bool accepted);
    void HandleControl(const proto::Frame& frame);
    void HandleIpcGet(const proto::Frame& frame);
    void HandleIpcSet(const proto::Frame& frame);
    void HandleDvrGet(const proto::Frame& frame);
    void HandleDvrSet(const proto::Frame& frame);
    void HandleTransfer(const proto::Frame& frame);
    void HandleUpgradeStart(const proto::Frame& frame);
    void HandleUpgradeChunk(const proto::Frame& frame);
    bool ChunkFits(uint64_t offset, uint64_t size) const;
    void RefuseChunk(uint32_t requestId);
    void TakeChunkBytes(const uint8_t* data, size_t size);
    void SendProgress(uint32_t phase, uint16_t status);
    void FailUpgrade(uint16_t status);
    void InstallStep();
    void EndUpgrade();
    bool Recorder() const;
    size_t ReadAllowance();
    void CancelTimer(EventLoop::TimerId& timer);

    Emulator::Impl& m_impl;
    Device& m_device;
    int m_fd;
    State m_state = State::AwaitLogin;
    proto::CFrameReader m_reader;
    struct Stream {
        std::array<uint8_t, proto::FRAME_HEADER_SIZE> headerBytes{};
        size_t headerHave = 0;
        proto::FrameHeader header;
        uint64_t left = 0;   // payload bytes of the frame still to come
        bool chunk = false;  // a chunk of the running upgrade, taken in place
        std::array<uint8_t, proto::CHUNK_PREFIX_SIZE> prefix{};
        size_t prefixHave = 0;
        std::vector<uint8_t> payload;  // of any other frame
    };
    bool m_streaming = false;
    Stream m_stream;
    std::vector<uint8_t> m_out;
    size_t m_outSent = 0;
    bool m_closeWhenFlushed = false;
    bool m_readPaused = false;
    uint32_t m_interest = 0;

    uint8_t m_channel = 0;
    uint32_t m_sessionId = 0;
    uint32_t m_joinedSession = 0;
    std::string m_user;
    proto::Nonce m_nonce{};
    proto::Digest m_sessionKey{};
    proto::Digest m_transferKey{};
    int m_configDepth = 0;
    Upgrade m_upgrade;

    // Slow-link budget: bytes that may be read now.
    double m_tokens = 0;
    EventLoop::Clock::time_point m_refilledAt = EventLoop::Clock::now();

    EventLoop::TimerId m_loginTimer = 0;
    EventLoop::TimerId m_decideTimer = 0;
    EventLoop::TimerId m_dropTimer = 0;
    EventLoop::TimerId m_resumeTimer = 0;
    EventLoop::TimerId m_installTimer = 0;
};

}  // namespace lt::devsim
