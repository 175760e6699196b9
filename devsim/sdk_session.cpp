#include "devsim/sdk_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/network_blocks.h"
#include "sdk/net_sdk.h"
#include "sdk/protocol/messages.h"

namespace lt::devsim {

namespace {

using namespace lt::proto;

// A peer has this long from connecting to finishing its login.
constexpr auto LOGIN_BOUND = std::chrono::milliseconds(10000);
// A closing connection whose last frame cannot get out is closed anyway.
constexpr auto CLOSE_BOUND = std::chrono::milliseconds(2000);
// Reading stops while this much output waits for a peer that does not read.
constexpr size_t OUTPUT_BACKLOG_LIMIT = 1 << 20;
// Receiving progress is confirmed at least this often (the client keeps at
// most 4 MiB unconfirmed).
constexpr uint64_t CONFIRM_EVERY = 256 * 1024;
// Time from a reply to the restart it announces, so the reply gets out.
constexpr uint32_t RESTART_AFTER_REPLY_MS = 100;
// A restart waiting for the end of a recorder bracket goes at the latest then.
constexpr uint32_t RESTART_AFTER_BRACKET_MS = 1000;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

uint8_t ReplyType(uint8_t type) {
    return static_cast<uint8_t>(type | REPLY_BIT);
}

// What a request gets when it may not be made now: its reply type, or an
// error frame when it was itself a reply.
uint8_t RefusalType(uint8_t type) {
    return IsReply(type) ? static_cast<uint8_t>(MSG_ERROR) : ReplyType(type);
}

}  // namespace

SdkSession::SdkSession(Emulator::Impl& impl, Device& device, int fd)
    : m_impl(impl), m_device(device), m_fd(fd) {}

SdkSession::~SdkSession() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void SdkSession::Begin() {
    m_interest = EPOLLIN;
    m_impl.Loop().Watch(m_fd, m_interest, this);
    m_loginTimer = m_impl.Loop().AddTimer(LOGIN_BOUND, [this] {
        m_loginTimer = 0;
        Close();
    });
}

void SdkSession::CancelTimer(EventLoop::TimerId& timer) {
    if (timer != 0) {
        m_impl.Loop().CancelTimer(timer);
        timer = 0;
    }
}

void SdkSession::Close() {
    if (m_state == State::Closed) {
        return;
    }
    if (m_state == State::Control) {
        --m_device.sessions;
    }
    m_state = State::Closed;
    CancelTimer(m_loginTimer);
    CancelTimer(m_decideTimer);
    CancelTimer(m_dropTimer);
    CancelTimer(m_resumeTimer);
    CancelTimer(m_installTimer);
    EndUpgrade();
    m_impl.Loop().Unwatch(m_fd, this);
    close(m_fd);
    m_fd = -1;
    m_device.connections.erase(this);
    m_impl.Changed();
    m_impl.Release(this);
}

void SdkSession::OnEvents(uint32_t events) {
    if (m_state == State::Closed) {
        return;
    }
    if (events & (EPOLLERR | EPOLLHUP)) {
        Close();
        return;
    }
    if (events & EPOLLOUT) {
        FlushOutput();
    }
    if (m_state != State::Closed && (events & EPOLLIN)) {
        ReadSome();
    }
}

size_t SdkSession::ReadAllowance() {
    uint32_t rate = m_device.config.faults.linkBytesPerSecond;
    if (rate == 0) {
        return SIZE_MAX;
    }
    auto now = EventLoop::Clock::now();
    double elapsed = std::chrono::duration<double>(now - m_refilledAt).count();
    m_refilledAt = now;
    double cap = std::max(1.0, rate / 10.0);
    m_tokens = std::min(cap, m_tokens + elapsed * rate);
    return static_cast<size_t>(m_tokens);
}

void SdkSession::ReadSome() {
    static thread_local std::vector<uint8_t> buffer(256 * 1024);
    // A few reads per event keep one busy connection from starving others.
    for (int i = 0; i < 8 && m_state != State::Closed && !m_readPaused; ++i) {
        size_t allowance = ReadAllowance();
        if (allowance == 0) {
            uint32_t rate = std::max<uint32_t>(1, m_device.config.faults.linkBytesPerSecond);
            auto wait = std::chrono::milliseconds(std::clamp<int64_t>(
                static_cast<int64_t>(1000.0 * std::min<double>(16384, rate / 10.0 + 1) / rate), 5,
                200));
            m_readPaused = true;
            UpdateInterest();
            m_resumeTimer = m_impl.Loop().AddTimer(wait, [this] {
                m_resumeTimer = 0;
                m_readPaused = false;
                UpdateInterest();
            });
            return;
        }
        ssize_t got = recv(m_fd, buffer.data(), std::min(allowance, buffer.size()), 0);
        if (got == 0) {
            Close();
            return;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                Close();
            }
            return;
        }
        if (m_device.config.faults.linkBytesPerSecond != 0) {
            m_tokens -= static_cast<double>(got);
        }
        if (m_closeWhenFlushed) {
            continue;  // the last word is said; what the peer sends is dropped
        }
        if (m_streaming) {
            FeedStream(buffer.data(), static_cast<size_t>(got));
            if (m_state == State::Closed || m_closeWhenFlushed) {
                return;
            }
            if (m_out.size() - m_outSent > OUTPUT_BACKLOG_LIMIT) {
                UpdateInterest();
                return;
            }
            continue;
        }
        bool intact =
            m_reader.Feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        while (m_state != State::Closed && !m_closeWhenFlushed) {
            std::optional<Frame> frame = m_reader.Take();
            if (!frame) {
                break;
            }
            Handle(*frame);
        }
        if (m_state == State::Closed || m_closeWhenFlushed) {
            return;
        }
        if (!intact) {
            uint16_t status =
                m_reader.Error() == HeaderError::BadVersion ? ST_VERSION : ST_MALFORMED;
            SendAndClose(MSG_ERROR, status, 0);
            return;
        }
        // A joined transfer connection reads its frames in place from here
        // on, so firmware bytes are not copied into a frame of their own.
        if (m_state == State::Transfer && m_reader.AtBoundary()) {
            m_streaming = true;
        }
        if (m_out.size() - m_outSent > OUTPUT_BACKLOG_LIMIT) {
            UpdateInterest();
            return;
        }
    }
}

void SdkSession::FeedStream(const uint8_t* data, size_t size) {
    Stream& s = m_stream;
    while (size > 0 && m_state != State::Closed && !m_closeWhenFlushed) {
        if (s.headerHave < FRAME_HEADER_SIZE) {
            size_t take = std::min(FRAME_HEADER_SIZE - s.headerHave, size);
            std::memcpy(s.headerBytes.data() + s.headerHave, data, take);
            s.headerHave += take;
            data += take;
            size -= take;
            if (s.headerHave < FRAME_HEADER_SIZE) {
                return;
            }
            HeaderError error = HeaderError::None;
            std::optional<FrameHeader> header = DecodeHeader(s.headerBytes, &error);
            if (!header) {
                SendAndClose(MSG_ERROR,
                             error == HeaderError::BadVersion ? ST_VERSION : ST_MALFORMED, 0);
                return;
            }
            s.header = *header;
            s.left = header->length;
            s.payload.clear();
            s.prefixHave = 0;
            s.chunk = header->type == MSG_UPGRADE_CHUNK && m_upgrade.accepted && !m_upgrade.ended &&
                      header->length > CHUNK_PREFIX_SIZE;
            if (s.left == 0) {
                FinishStreamFrame();
                continue;
            }
        }
        size_t take = static_cast<size_t>(std::min<uint64_t>(s.left, size));
        if (!s.chunk) {
            // Bounded by the header's check of the type's payload limit.
            s.payload.insert(s.payload.end(), data, data + take);
        } else if (s.prefixHave < CHUNK_PREFIX_SIZE) {
            take = std::min(take, CHUNK_PREFIX_SIZE - s.prefixHave);
            std::memcpy(s.prefix.data() + s.prefixHave, data, take);
            s.prefixHave += take;
            if (s.prefixHave == CHUNK_PREFIX_SIZE) {
                uint64_t offset = 0;
                for (int i = 7; i >= 0; --i) {
                    offset = (offset << 8) | s.prefix[static_cast<size_t>(i)];
                }
                if (!ChunkFits(offset, s.header.length - CHUNK_PREFIX_SIZE)) {
                    RefuseChunk(s.header.requestId);
                    return;
                }
            }
        } else {
            TakeChunkBytes(data, take);
        }
        data += take;
        size -= take;
        s.left -= take;
        if (s.left == 0) {
            FinishStreamFrame();
        }
    }
}

void SdkSession::FinishStreamFrame() {
    Stream& s = m_stream;
    s.headerHave = 0;
    if (!s.chunk) {
        Frame frame{s.header, std::move(s.payload)};
        s.payload = {};
        Handle(frame);
    }
}

void SdkSession::FlushOutput() {
    while (m_outSent < m_out.size()) {
        ssize_t sent = send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                break;
            }
            Close();
            return;
        }
        m_outSent += static_cast<size_t>(sent);
    }
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
        if (m_closeWhenFlushed) {
            shutdown(m_fd, SHUT_WR);
            Close();
            return;
        }
    }
    UpdateInterest();
}

void SdkSession::UpdateInterest() {
    if (m_state == State::Closed) {
        return;
    }
    bool backlogged = m_out.size() - m_outSent > OUTPUT_BACKLOG_LIMIT;
    uint32_t interest = 0;
    if (!m_readPaused && !backlogged && !m_closeWhenFlushed) {
        interest |= EPOLLIN;
    }
    if (m_outSent < m_out.size()) {
        interest |= EPOLLOUT;
    }
    if (interest != m_interest) {
        m_interest = interest;
        m_impl.Loop().Modify(m_fd, interest, this);
    }
}

void SdkSession::Send(uint8_t type, uint16_t status, uint32_t requestId,
                      std::span<const uint8_t> payload) {
    if (m_state == State::Closed || m_closeWhenFlushed) {
        return;
    }
    std::vector<uint8_t> frame = EncodeFrame(type, status, requestId, payload);
    bool idle = m_outSent == m_out.size();
    m_out.insert(m_out.end(), frame.begin(), frame.end());
    if (idle) {
        FlushOutput();
    } else {
        UpdateInterest();
    }
}

void SdkSession::SendAndClose(uint8_t type, uint16_t status, uint32_t requestId) {
    if (m_state == State::Closed || m_closeWhenFlushed) {
        return;
    }
    Send(type, status, requestId);
    CloseWhenFlushed();
}

void SdkSession::CloseWhenFlushed() {
    if (m_state == State::Closed || m_closeWhenFlushed) {
        return;
    }
    m_closeWhenFlushed = true;
    CancelTimer(m_loginTimer);
    m_loginTimer = m_impl.Loop().AddTimer(CLOSE_BOUND, [this] {
        m_loginTimer = 0;
        Close();
    });
    FlushOutput();
}

template <typename Decode>
auto SdkSession::DecodeRequest(const Frame& frame, uint8_t replyType, Decode decode)
    -> decltype(decode(frame.payload)) {
    auto message = decode(frame.payload);
    if (!message) {
        SendAndClose(replyType, ST_MALFORMED, frame.header.requestId);
    }
    return message;
}

void SdkSession::Handle(Frame& frame) {
    uint8_t type = frame.header.type;
    uint32_t id = frame.header.requestId;
    switch (m_state) {
        case State::AwaitLogin:
            if (type == MSG_LOGIN_REQUEST) {
                HandleLoginRequest(frame);
            } else {
                SendAndClose(RefusalType(type), ST_NOT_LOGGED_IN, id);
            }
            return;
        case State::Challenged:
            if (type == MSG_LOGIN_PROOF) {
                HandleLoginProof(frame);
            } else {
                SendAndClose(RefusalType(type), ST_NOT_LOGGED_IN, id);
            }
            return;
        case State::Deciding:
            SendAndClose(RefusalType(type), ST_NOT_LOGGED_IN, id);
            return;
        case State::Control:
            HandleControl(frame);
            return;
        case State::Transfer:
            HandleTransfer(frame);
            return;
        case State::Closed:
            return;
    }
}

void SdkSession::HandleLoginRequest(const Frame& frame) {
    uint32_t id = frame.header.requestId;
    std::optional<LoginRequest> request =
        DecodeRequest(frame, MSG_LOGIN_RESULT, DecodeLoginRequest);
    if (!request) {
        return;
    }
    m_channel = request->channel;
    m_user = std::string(UserNameText(*request));
    if (m_channel == CHANNEL_TRANSFER) {
        SdkSession* control = nullptr;
        for (SdkSession* other : m_device.connections) {
            if (other->IsLoggedInControl() && other->SessionId() == request->sessionId) {
                control = other;
            }
        }
        if (control == nullptr || request->sessionId == 0) {
            SendAndClose(MSG_LOGIN_RESULT, ST_UNKNOWN_SESSION, id);
            return;
        }
        m_joinedSession = request->sessionId;
        m_transferKey = control->SessionKey();
    }
    if (!MakeNonce(m_nonce)) {
        SendAndClose(MSG_LOGIN_RESULT, ST_DEVICE_FAILURE, id);
        return;
    }
    m_state = State::Challenged;
    Send(MSG_LOGIN_CHALLENGE, ST_OK, id, EncodeLoginChallenge(LoginChallenge{m_nonce}));
}

void SdkSession::HandleLoginProof(const Frame& frame) {
    uint32_t id = frame.header.requestId;
    std::optional<LoginProofMessage> proof =
        DecodeRequest(frame, MSG_LOGIN_RESULT, DecodeLoginProof);
    if (!proof) {
        return;
    }
    CancelTimer(m_loginTimer);
    const DeviceConfig& config = m_device.config;
    bool accepted;
    uint32_t delay = 0;
    if (m_channel == CHANNEL_CONTROL) {
        accepted = m_user == config.user && !config.faults.rejectCredentials &&
                   DigestEquals(proof->proof, LoginProof(config.password, m_nonce));
        m_sessionKey = proto::SessionKey(config.password, m_nonce);
        delay = config.faults.loginDelayMs;
    } else {
        accepted = DigestEquals(proof->proof, TransferProof(m_transferKey, m_nonce));
    }
    if (delay == 0) {
        FinishLogin(id, accepted);
        return;
    }
    m_state = State::Deciding;
    m_decideTimer = m_impl.Loop().AddTimer(std::chrono::milliseconds(delay), [this, id, accepted] {
        m_decideTimer = 0;
        FinishLogin(id, accepted);
    });
}

void SdkSession::FinishLogin(uint32_t requestId, bool accepted) {
    if (!accepted) {
        if (m_channel == CHANNEL_CONTROL) {
            m_impl.Log(m_device, "Login refused " + m_user);
        }
        SendAndClose(MSG_LOGIN_RESULT, ST_AUTH, requestId);
        return;
    }
    if (m_channel == CHANNEL_TRANSFER) {
        m_state = State::Transfer;
        Send(MSG_LOGIN_RESULT, ST_OK, requestId);
        return;
    }
    m_sessionId = m_device.nextSessionId++;
    if (m_sessionId == 0) {
        m_sessionId = m_device.nextSessionId++;
    }
    LoginResult result;
    result.sessionId = m_sessionId;
    result.info = MakeDeviceInfo(m_device);
    m_state = State::Control;
    ++m_device.sessions;
    m_impl.Log(m_device, "Login " + m_user);
    Send(MSG_LOGIN_RESULT, ST_OK, requestId, EncodeLoginResult(result));
    uint32_t dropAfter = m_device.config.faults.dropAfterLoginMs;
    if (dropAfter != 0) {
        m_dropTimer = m_impl.Loop().AddTimer(std::chrono::milliseconds(dropAfter), [this] {
            m_dropTimer = 0;
            m_impl.Log(m_device, "Dropped");
            Close();
        });
    }
}

bool SdkSession::Recorder() const {
    return m_device.IsRecorder();
}

void SdkSession::HandleControl(const Frame& frame) {
    uint8_t type = frame.header.type;
    uint32_t id = frame.header.requestId;
    switch (type) {
        case MSG_STATUS: {
            ++m_device.statusPolls;
            StatusReply reply;
            reply.state = m_device.upgradeRunning ? DEVICE_UPGRADING : DEVICE_RUNNING;
            reply.uptimeSeconds =
                static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          EventLoop::Clock::now() - m_device.bootedAt)
                                          .count());
            Send(ReplyType(type), ST_OK, id, EncodeStatusReply(reply));
            return;
        }
        case MSG_LOGOUT:
            m_impl.Log(m_device, "Logout");
            SendAndClose(ReplyType(type), ST_OK, id);
            return;
        case MSG_IPC_GET_CONFIG:
            HandleIpcGet(frame);
            return;
        case MSG_IPC_SET_CONFIG:
            HandleIpcSet(frame);
            return;
        case MSG_DVR_GET_CONFIG:
            HandleDvrGet(frame);
            return;
        case MSG_DVR_SET_CONFIG:
            HandleDvrSet(frame);
            return;
        case MSG_DVR_ENTER_CONFIG:
        case MSG_DVR_EXIT_CONFIG:
        case MSG_DVR_RESTORE:
        case MSG_DVR_REBOOT:
            break;
        case MSG_LOGIN_REQUEST:
        case MSG_LOGIN_PROOF:
        case MSG_UPGRADE_START:
        case MSG_UPGRADE_CHUNK:
            Send(ReplyType(type), ST_WRONG_CHANNEL, id);
            return;
        default:
            if (IsReply(type)) {
                SendAndClose(MSG_ERROR, ST_UNKNOWN_TYPE, id);
            } else {
                Send(ReplyType(type), ST_UNKNOWN_TYPE, id);
            }
            return;
    }
    // The recorder bracket and the commands without a block.
    if (!Recorder()) {
        Send(ReplyType(type), ST_UNKNOWN_COMMAND, id);
        return;
    }
    switch (type) {
        case MSG_DVR_ENTER_CONFIG:
            m_impl.Log(m_device, "EnterDVRConfig");
            ++m_configDepth;
            Send(ReplyType(type), ST_OK, id);
            return;
        case MSG_DVR_EXIT_CONFIG:
            m_impl.Log(m_device, "ExitDVRConfig");
            m_configDepth = std::max(0, m_configDepth - 1);
            Send(ReplyType(type), ST_OK, id);
            if (m_device.restartPending) {
                m_impl.Reboot(m_device, RESTART_AFTER_REPLY_MS);
            }
            return;
        case MSG_DVR_RESTORE:
            m_impl.Log(m_device, "RestoreConfig");
            if (m_configDepth == 0) {
                Send(ReplyType(type), ST_NOT_IN_CONFIG, id);
                return;
            }
            m_device.RestoreFactory();
            Send(ReplyType(type), ST_OK, id);
            m_device.restartPending = true;
            m_impl.Reboot(m_device, RESTART_AFTER_BRACKET_MS);
            return;
        case MSG_DVR_REBOOT:
            m_impl.Log(m_device, "RebootDVR");
            Send(ReplyType(type), ST_OK, id);
            m_impl.Reboot(m_device, RESTART_AFTER_REPLY_MS);
            return;
        default:
            return;
    }
}

void SdkSession::HandleIpcGet(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    std::optional<IpcGetConfig> request = DecodeRequest(frame, type, DecodeIpcGetConfig);
    if (!request) {
        return;
    }
    m_impl.Log(m_device,
               "GetIPCConfig " + Hex(request->command) + " size " + std::to_string(request->size));
    if (Recorder() || request->command != IPC_GET_NETWORK) {
        Send(type, ST_UNKNOWN_COMMAND, id);
        return;
    }
    if (request->size < IPC_NETWORK_BLOCK_SIZE) {
        Send(type, ST_BAD_SIZE, id);
        return;
    }
    auto block = BuildIpcBlock(m_device.content, m_device.Settings());
    Send(type, ST_OK, id, block);
}

void SdkSession::HandleIpcSet(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    std::optional<IpcSetConfig> request = DecodeRequest(frame, type, DecodeIpcSetConfig);
    if (!request) {
        return;
    }
    size_t size = request->data.size();
    m_impl.Log(m_device, "SetIPCConfig " + Hex(request->command) + " size " + std::to_string(size));
    if (Recorder()) {
        Send(type, ST_UNKNOWN_COMMAND, id);
        return;
    }
    switch (request->command) {
        case IPC_SET_NETWORK: {
            if (size != IPC_NETWORK_BLOCK_SIZE) {
                Send(type, ST_BAD_SIZE, id);
                return;
            }
            std::optional<NetworkSettings> settings =
                ApplyIpcBlock(request->data.data(), size, m_device.content);
            if (!settings) {
                Send(type, ST_REFUSED, id);
                return;
            }
            m_device.TakeSettings(*settings);
            break;
        }
        case IPC_REBOOT:
        case IPC_RESTORE_DEFAULTS:
            if (size != 0) {
                Send(type, ST_BAD_SIZE, id);
                return;
            }
            if (request->command == IPC_RESTORE_DEFAULTS) {
                m_device.RestoreFactory();
            }
            break;
        default:
            Send(type, ST_UNKNOWN_COMMAND, id);
            return;
    }
    Send(type, ST_OK, id);
    m_impl.Reboot(m_device, RESTART_AFTER_REPLY_MS);
}

void SdkSession::HandleDvrGet(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    std::optional<DvrGetConfig> request = DecodeRequest(frame, type, DecodeDvrGetConfig);
    if (!request) {
        return;
    }
    m_impl.Log(m_device,
               "GetDVRConfig " + Hex(request->command) + " size " + std::to_string(request->size));
    if (!Recorder()) {
        Send(type, ST_UNKNOWN_COMMAND, id);
        return;
    }
    if (m_configDepth == 0) {
        Send(type, ST_NOT_IN_CONFIG, id);
        return;
    }
    NetworkSettings settings = m_device.Settings();
    if (request->command == DVR_GET_NETWORK_PORTS) {
        if (request->size < DVR_PORT_REPLY_SIZE) {
            Send(type, ST_BAD_SIZE, id);
            return;
        }
        Send(type, ST_OK, id, BuildPortReply(m_device.content, settings));
    } else if (request->command == DVR_GET_NETWORK_ADDRESS) {
        if (request->size < DVR_ADDRESS_REPLY_SIZE) {
            Send(type, ST_BAD_SIZE, id);
            return;
        }
        Send(type, ST_OK, id, BuildAddressReply(m_device.content, settings));
    } else {
        Send(type, ST_UNKNOWN_COMMAND, id);
    }
}

void SdkSession::HandleDvrSet(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    std::optional<DvrSetConfig> request = DecodeRequest(frame, type, DecodeDvrSetConfig);
    if (!request) {
        return;
    }
    size_t size = request->data.size();
    m_impl.Log(m_device, "SetDVRConfig " + Hex(request->command) + " size " + std::to_string(size));
    if (!Recorder() || request->command != DVR_SET_NETWORK) {
        Send(type, ST_UNKNOWN_COMMAND, id);
        return;
    }
    if (m_configDepth == 0) {
        Send(type, ST_NOT_IN_CONFIG, id);
        return;
    }
    if (size != DVR_WRITE_BLOCK_SIZE) {
        Send(type, ST_BAD_SIZE, id);
        return;
    }
    std::optional<NetworkSettings> settings =
        ApplyRecorderBlock(request->data.data(), size, m_device.content);
    if (!settings) {
        Send(type, ST_REFUSED, id);
        return;
    }
    m_device.TakeSettings(*settings);
    Send(type, ST_OK, id);
    m_device.restartPending = true;
    m_impl.Reboot(m_device, RESTART_AFTER_BRACKET_MS);
}

void SdkSession::HandleTransfer(const Frame& frame) {
    uint8_t type = frame.header.type;
    uint32_t id = frame.header.requestId;
    switch (type) {
        case MSG_UPGRADE_START:
            if (m_upgrade.accepted) {
                Send(ReplyType(type), ST_BUSY, id);
                return;
            }
            HandleUpgradeStart(frame);
            return;
        case MSG_UPGRADE_CHUNK:
            if (!m_upgrade.accepted || m_upgrade.ended) {
                SendAndClose(MSG_ERROR, ST_MALFORMED, id);
                return;
            }
            HandleUpgradeChunk(frame);
            return;
        default:
            if (IsReply(type)) {
                SendAndClose(MSG_ERROR, ST_UNKNOWN_TYPE, id);
            } else {
                Send(ReplyType(type), ST_WRONG_CHANNEL, id);
            }
            return;
    }
}

void SdkSession::HandleUpgradeStart(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    std::optional<UpgradeStart> start = DecodeRequest(frame, type, DecodeUpgradeStart);
    if (!start) {
        return;
    }
    m_impl.Log(m_device, "Upgrade mode " + std::to_string(start->mode) + " size " +
                             std::to_string(start->size));
    uint32_t wantedMode = Recorder() ? 0 : 1;
    uint16_t refusal = ST_OK;
    if (m_device.upgradeRunning) {
        refusal = ST_BUSY;
    } else if (m_device.config.faults.refuseUpgrade) {
        refusal = ST_REFUSED;
    } else if (start->mode != wantedMode) {
        refusal = ST_MODE_MISMATCH;
    } else if (start->size < FIRMWARE_TAG_SIZE) {
        refusal = ST_BAD_SIZE;
    } else if (ReadFirmwareTag(reinterpret_cast<const uint8_t*>(start->tag), FIRMWARE_TAG_SIZE) !=
               static_cast<int64_t>(m_device.config.kind)) {
        refusal = ST_KIND_MISMATCH;
    }
    if (refusal != ST_OK) {
        m_impl.Log(m_device, "Upgrade refused " + std::to_string(refusal));
        SendAndClose(type, refusal, id);
        return;
    }
    m_upgrade = Upgrade{};
    m_upgrade.accepted = true;
    m_upgrade.requestId = id;
    m_upgrade.size = start->size;
    m_device.upgradeRunning = true;
    m_device.upgradePercent = 0;
    m_impl.Changed();
    Send(type, ST_OK, id);
}

void SdkSession::HandleUpgradeChunk(const Frame& frame) {
    std::optional<UpgradeChunk> chunk = DecodeUpgradeChunk(frame.payload);
    if (!chunk || !ChunkFits(chunk->offset, chunk->data.size())) {
        RefuseChunk(frame.header.requestId);
        return;
    }
    TakeChunkBytes(chunk->data.data(), chunk->data.size());
}

bool SdkSession::ChunkFits(uint64_t offset, uint64_t size) const {
    return offset == m_upgrade.received && size <= m_upgrade.size - m_upgrade.received;
}

void SdkSession::RefuseChunk(uint32_t requestId) {
    m_impl.Log(m_device, "Upgrade failed " + std::to_string(ST_MALFORMED));
    EndUpgrade();
    SendAndClose(MSG_ERROR, ST_MALFORMED, requestId);
}

void SdkSession::TakeChunkBytes(const uint8_t* data, size_t size) {
    uint64_t before = m_upgrade.received;
    if (before < FIRMWARE_HEADER_SIZE) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(FIRMWARE_HEADER_SIZE - before, size));
        std::memcpy(m_upgrade.head.data() + before, data, take);
    }
    m_upgrade.received += size;
    const Faults& faults = m_device.config.faults;
    // The file's own first bytes must carry the tag the start announced.
    if (before < FIRMWARE_TAG_SIZE && m_upgrade.received >= FIRMWARE_TAG_SIZE &&
        ReadFirmwareTag(m_upgrade.head.data(), FIRMWARE_TAG_SIZE) !=
            static_cast<int64_t>(m_device.config.kind)) {
        FailUpgrade(ST_KIND_MISMATCH);
        return;
    }
    int percent = static_cast<int>(m_upgrade.received * 100 / m_upgrade.size);
    m_device.upgradePercent = percent;
    if (faults.dropAtUpgradePercent >= 0 && percent >= faults.dropAtUpgradePercent) {
        m_impl.Log(m_device, "Dropped at " + std::to_string(percent) + "%");
        m_impl.DropConnections(m_device);
        return;
    }
    if (faults.failUpgradeAtPercent >= 0 && percent >= faults.failUpgradeAtPercent) {
        FailUpgrade(ST_DEVICE_FAILURE);
        return;
    }
    bool complete = m_upgrade.received == m_upgrade.size;
    if (complete || m_upgrade.received - m_upgrade.lastConfirmed >= CONFIRM_EVERY) {
        m_upgrade.lastConfirmed = m_upgrade.received;
        SendProgress(PHASE_RECEIVING, ST_OK);
    }
    if (!complete) {
        return;
    }
    std::optional<FirmwareHeader> header = ParseFirmwareHeader(
        m_upgrade.head.data(),
        static_cast<size_t>(std::min<uint64_t>(m_upgrade.size, FIRMWARE_HEADER_SIZE)));
    if (!header || header->payloadSize != m_upgrade.size - FIRMWARE_HEADER_SIZE) {
        FailUpgrade(ST_DEVICE_FAILURE);
        return;
    }
    m_upgrade.version = header->version;
    m_upgrade.installPercent = 0;
    SendProgress(PHASE_INSTALLING, ST_OK);
    InstallStep();
}

void SdkSession::InstallStep() {
    uint32_t step = std::clamp<uint32_t>(m_device.config.installMs / 5, 1, 1000);
    m_installTimer = m_impl.Loop().AddTimer(std::chrono::milliseconds(step), [this] {
        m_installTimer = 0;
        m_upgrade.installPercent = std::min(100, m_upgrade.installPercent + 20);
        SendProgress(PHASE_INSTALLING, ST_OK);
        if (m_upgrade.installPercent < 100) {
            InstallStep();
            return;
        }
        m_upgrade.ended = true;
        m_device.upgradeRunning = false;
        m_device.config.version = m_upgrade.version;
        m_impl.Log(m_device, "Installed " + m_upgrade.version);
        SendProgress(PHASE_DONE, ST_OK);
        m_impl.Reboot(m_device, RESTART_AFTER_REPLY_MS,
                      m_device.config.faults.neverReturnAfterUpgrade);
    });
}

void SdkSession::SendProgress(uint32_t phase, uint16_t status) {
    UpgradeProgress progress;
    progress.phase = phase;
    progress.percent =
        static_cast<uint32_t>(phase == PHASE_RECEIVING ? 0 : m_upgrade.installPercent);
    progress.confirmed = m_upgrade.received;
    Send(MSG_UPGRADE_PROGRESS, status, m_upgrade.requestId, EncodeUpgradeProgress(progress));
}

void SdkSession::FailUpgrade(uint16_t status) {
    if (!m_upgrade.accepted || m_upgrade.ended) {
        return;
    }
    m_impl.Log(m_device, "Upgrade failed " + std::to_string(status));
    SendProgress(PHASE_FAILED, status);
    EndUpgrade();
    CloseWhenFlushed();
}

void SdkSession::EndUpgrade() {
    if (!m_upgrade.accepted || m_upgrade.ended) {
        return;
    }
    m_upgrade.ended = true;
    CancelTimer(m_installTimer);
    m_device.upgradeRunning = false;
    m_device.upgradePercent = -1;
    m_impl.Changed();
}

}  // namespace lt::devsim
