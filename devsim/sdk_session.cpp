#include "devsim/sdk_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "sdk/protocol/messages.h"

namespace lt::devsim {

namespace {

using namespace lt::protocol;

// A peer has this long from connecting to sending its login proof (the
// device's own delay before it answers is not counted); as long as an SDK
// waits for a whole login.
constexpr auto LOGIN_BOUND = std::chrono::milliseconds(5000);
// A closing connection whose last frame cannot get out is closed anyway.
constexpr auto CLOSE_BOUND = std::chrono::milliseconds(2000);
// Reading and handling stop while this much output waits for a peer that
// does not read; the overshoot is one reply at most.
constexpr size_t OUTPUT_BACKLOG_LIMIT = 1 << 20;

// Serials start at 1. The counter is a plain static without a lock, so sessions must be created on
// one thread.
uint64_t NextSerial() {
    static uint64_t serial = 0;
    return ++serial;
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

// Takes over fd, which Close or the destructor will close. Nothing is watched or timed until
// Begin.
SdkSession::SdkSession(Emulator::Impl& impl, Device& device, int fd)
    : m_impl(impl),
      m_device(device),
      m_fd(fd),
      m_serial(NextSerial()),
      m_upgrade(impl, device, *this),
      m_deadline(impl.Loop(), *this),
      m_decideTimer(impl.Loop(), *this),
      m_dropTimer(impl.Loop(), *this),
      m_resumeTimer(impl.Loop(), *this) {}

// Covers a session destroyed without Close; after Close the descriptor is -1 and is not closed a
// second time.
SdkSession::~SdkSession() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// m_interest must equal what is registered with the loop, because UpdateInterest compares against
// it to decide whether a change is needed. The deadline set here runs until a login proof has been
// decoded.
void SdkSession::Begin() {
    m_interest = EPOLLIN;
    m_impl.Loop().Watch(m_fd, m_interest, this);
    m_deadline.Start(LOGIN_BOUND, [this] { Close(); });
}

void SdkSession::Close() {
    if (m_state == State::Closed) {
        return;
    }
    if (m_state == State::Control) {
        --m_device.sessions;
    }
    if (m_held) {
        m_held = false;
        --m_device.heldLogins;
    }
    m_state = State::Closed;
    m_upgrade.End();
    m_impl.Loop().Unwatch(m_fd, this);
    close(m_fd);
    m_fd = -1;
    m_device.connections.erase(this);
    m_impl.Changed();
    // Releasing the session to the loop also stops its timers.
    m_impl.Release(this);
}

// Output goes first, since flushing may free room for held frames. It may also close the session,
// which is why the state is tested again before reading.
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

// A token bucket: tokens grow with the time since the last call and are capped at a tenth of a
// second's worth. At 100000 bytes per second the cap is 10000, and 50 ms add 5000. Calling it
// updates the bucket, but the bytes are charged in ReadSome once their number is known.
size_t SdkSession::ReadAllowance() {
    uint32_t rate = m_device.config.faults.linkBytesPerSecond;
    if (rate == 0) {
        return SIZE_MAX;
    }
    auto now = EventLoop::Clock::now();
    double elapsed = std::chrono::duration<double>(now - m_refilledAt).count();
    m_refilledAt = now;
    // The floor of 1 lets rates below 10 collect a whole byte; at 5 the cap would otherwise be 0.5
    // and reading would stop for good.
    double cap = std::max(1.0, rate / 10.0);
    m_tokens = std::min(cap, m_tokens + elapsed * rate);
    // The fraction is cut from the returned value only and stays in m_tokens, so slow rates add up
    // over several calls.
    return static_cast<size_t>(m_tokens);
}

bool SdkSession::Backlogged() const {
    return m_out.size() - m_outSent > OUTPUT_BACKLOG_LIMIT;
}

// Returns true when no complete frame is left waiting. A nested call, reached through Send and
// FlushOutput, reports on the reader without taking a frame, so replies keep the order of their
// requests.
bool SdkSession::HandleReadyFrames() {
    // A reply's send may flush and come back here: one loop handles all.
    if (m_handlingFrames) {
        return !m_reader.HasFrame();
    }
    m_handlingFrames = true;
    bool done = HandleReadyFramesNow();
    m_handlingFrames = false;
    return done;
}

bool SdkSession::HandleReadyFramesNow() {
    while (m_state != State::Closed && !m_closeWhenFlushed) {
        // Tested before each frame is taken, so a frame that cannot be answered yet stays in the
        // reader until FlushOutput resumes the work.
        if (Backlogged()) {
            return !m_reader.HasFrame();
        }
        std::optional<Frame> frame = m_reader.Take();
        if (!frame) {
            break;
        }
        Handle(*frame);
    }
    return true;
}

void SdkSession::ReadSome() {
    // Shared by the sessions on this thread, so a span into it is good only until the next recv
    // and must not be kept.
    static thread_local std::vector<uint8_t> buffer(256 * 1024);
    // A few reads per event keep one busy connection from starving others.
    for (int i = 0; i < 8 && m_state != State::Closed && !m_readPaused; ++i) {
        // Nothing more is read while replies wait for the peer, or while
        // frames read before wait to be handled.
        if (Backlogged() || m_reader.HasFrame()) {
            // Takes EPOLLIN out of the interest, so that unread bytes in the socket do not wake
            // the loop again and again.
            UpdateInterest();
            return;
        }
        size_t allowance = ReadAllowance();
        if (allowance == 0) {
            // A zero allowance arises under a limit; the floor of 1 keeps the division below from
            // meeting a zero rate.
            uint32_t rate = std::max<uint32_t>(1, m_device.config.faults.linkBytesPerSecond);
            // Waits for about a tenth of a second's bytes or 16384, whichever is fewer, held
            // between 5 and 200 ms. At 100000 bytes per second that is 100 ms, at 1000000 it is 16
            // ms, and at 5 the computed 300 ms is cut to 200.
            auto wait = std::chrono::milliseconds(std::clamp<int64_t>(
                static_cast<int64_t>(1000.0 * std::min<double>(16384, rate / 10.0 + 1) / rate), 5,
                200));
            m_readPaused = true;
            UpdateInterest();
            m_resumeTimer.Start(wait, [this] {
                m_readPaused = false;
                UpdateInterest();
            });
            return;
        }
        // Asking for no more than the allowance leaves the rest in the kernel's buffer, where TCP
        // flow control slows the sender.
        ssize_t got = recv(m_fd, buffer.data(), std::min(allowance, buffer.size()), 0);
        // The peer has finished sending. The session closes at once, even if replies are still
        // queued.
        if (got == 0) {
            Close();
            return;
        }
        if (got < 0) {
            // These three codes mean "nothing now" rather than a failure; the session stays open
            // and waits for its next event.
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
            FeedStream(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
            if (m_state == State::Closed || m_closeWhenFlushed) {
                return;
            }
            continue;
        }
        // False means a bad header was met. The complete frames that came before it are still
        // handled first, and the error goes out after their replies.
        bool intact =
            m_reader.Feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        bool allHandled = HandleReadyFrames();
        if (m_state == State::Closed || m_closeWhenFlushed) {
            return;
        }
        // Skips the check for a broken stream while frames are held back. FlushOutput makes the
        // same check once they have been handled.
        if (!allHandled) {
            continue;  // the next turn stops reading until the peer reads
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
    }
}

// Asks m_stream for events until it has none left for this input. Running() is read afresh each
// time, since the event just handled may have started or ended the upgrade.
void SdkSession::FeedStream(std::span<const uint8_t> input) {
    while (m_state != State::Closed && !m_closeWhenFlushed) {
        std::optional<StreamEvent> event = m_stream.Next(input, m_upgrade.Running());
        if (!event) {
            return;
        }
        switch (event->kind) {
            case StreamEvent::Kind::Frame:
                // Complete frames take the same route table as before streaming, so an upgrade
                // start gets the same answer in both modes.
                Handle(event->frame);
                break;
            case StreamEvent::Kind::ChunkStart:
                // On a refusal the rest of this input is dropped, so no bytes of the refused chunk
                // reach Take.
                if (!m_upgrade.BeginChunk(event->frame.header.requestId, event->offset,
                                          event->chunkSize)) {
                    return;
                }
                break;
            case StreamEvent::Kind::ChunkBytes:
                // A chunk may arrive in several pieces, and each is passed on directly from the
                // read buffer.
                m_upgrade.Take(event->bytes.data(), event->bytes.size());
                break;
            case StreamEvent::Kind::BadHeader:
                SendAndClose(MSG_ERROR,
                             event->error == HeaderError::BadVersion ? ST_VERSION : ST_MALFORMED,
                             0);
                return;
        }
    }
}

// Sends what it can and leaves the rest for the next EPOLLOUT. The session may be closed when it
// returns.
void SdkSession::FlushOutput() {
    while (m_outSent < m_out.size()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error return; without it SIGPIPE
        // could end the whole program, with the other devices in it.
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
    // m_outSent marks progress through the buffer, so a partial send does not move the remaining
    // bytes. Both are reset together once everything has gone.
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
        if (m_closeWhenFlushed) {
            shutdown(m_fd, SHUT_WR);
            Close();
            return;
        }
    }
    // Frames held back while the peer did not read go on now.
    if (m_reader.HasFrame() && !Backlogged()) {
        HandleReadyFrames();
        if (m_state == State::Closed) {
            return;
        }
        // Reports the bad header that ReadSome passed over while frames were waiting. It has to
        // come after their replies, because nothing can be sent once the closing frame is queued.
        if (!m_reader.HasFrame() && m_reader.Broken() && !m_closeWhenFlushed) {
            uint16_t status =
                m_reader.Error() == HeaderError::BadVersion ? ST_VERSION : ST_MALFORMED;
            SendAndClose(MSG_ERROR, status, 0);
            return;
        }
    }
    UpdateInterest();
}

// Recomputes the wanted events from the present state, so it can be called after a change without
// knowing what was registered before. It asks the loop for a change only when the result differs.
void SdkSession::UpdateInterest() {
    if (m_state == State::Closed) {
        return;
    }
    uint32_t interest = 0;
    // Each condition is a reason to leave input in the kernel: the rate limit, a peer that does
    // not read, frames not yet handled, or a close under way.
    if (!m_readPaused && !Backlogged() && !m_reader.HasFrame() && !m_closeWhenFlushed) {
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

// Queues one frame behind the output already waiting. The session may be closed when this returns,
// since a direct flush can fail.
void SdkSession::Send(uint8_t type, uint16_t status, uint32_t requestId,
                      std::span<const uint8_t> payload) {
    if (m_state == State::Closed || m_closeWhenFlushed) {
        return;
    }
    std::vector<uint8_t> frame = EncodeFrame(type, status, requestId, payload);
    // Taken before the frame is added. With nothing waiting the frame is sent right away;
    // otherwise an earlier partial send is waiting for EPOLLOUT and this frame follows it.
    bool idle = m_outSent == m_out.size();
    m_out.insert(m_out.end(), frame.begin(), frame.end());
    // Measured before the flush, so a reply that leaves at once still counts with its full size.
    m_device.largestOutputBacklog = std::max(m_device.largestOutputBacklog, m_out.size() - m_outSent);
    if (idle) {
        FlushOutput();
    } else {
        UpdateInterest();
    }
}

// The order matters: Send drops frames once m_closeWhenFlushed is set, so the last frame must be
// queued before CloseWhenFlushed.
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
    // Reuses the login deadline, as a closing connection has no further use for it.
    m_deadline.Start(CLOSE_BOUND, [this] { Close(); });
    // If the output has already gone, this closes the session on the spot instead of waiting for
    // an event that would not come.
    FlushOutput();
}

// On a bad payload it has already answered with ST_MALFORMED and begun to close, so a caller that
// gets an empty result just returns.
template <typename Decode>
auto SdkSession::DecodeRequest(const Frame& frame, uint8_t replyType, Decode decode)
    -> decltype(decode(frame.payload)) {
    auto message = decode(frame.payload);
    if (!message) {
        SendAndClose(replyType, ST_MALFORMED, frame.header.requestId);
    }
    return message;
}

std::span<const SdkSession::Route> SdkSession::Routes() {
    using S = SdkSession;
    // A state and type pair without a row goes to HandleUnrouted. Deciding has no rows, so a peer
    // that sends a frame during the login delay is refused. The RefuseWrongChannel rows are there
    // for their status: without them these types would be answered as unknown on a control
    // connection.
    static const Route routes[] = {
        {State::AwaitLogin, MSG_LOGIN_REQUEST, &S::HandleLoginRequest},
        {State::Challenged, MSG_LOGIN_PROOF, &S::HandleLoginProof},

        {State::Control, MSG_STATUS, &S::HandleStatus},
        {State::Control, MSG_LOGOUT, &S::HandleLogout},
        {State::Control, MSG_IPC_GET_CONFIG, &S::HandleConfig<DecodeIpcGetConfig, AnswerIpcGet>},
        {State::Control, MSG_IPC_SET_CONFIG, &S::HandleConfig<DecodeIpcSetConfig, AnswerIpcSet>},
        {State::Control, MSG_DVR_GET_CONFIG, &S::HandleConfig<DecodeDvrGetConfig, AnswerDvrGet>},
        {State::Control, MSG_DVR_SET_CONFIG, &S::HandleConfig<DecodeDvrSetConfig, AnswerDvrSet>},
        {State::Control, MSG_DVR_ENTER_CONFIG, &S::HandleBracket<AnswerEnterConfig>},
        {State::Control, MSG_DVR_EXIT_CONFIG, &S::HandleBracket<AnswerExitConfig>},
        {State::Control, MSG_DVR_RESTORE, &S::HandleBracket<AnswerRestore>},
        {State::Control, MSG_DVR_REBOOT, &S::HandleBracket<AnswerReboot>},
        {State::Control, MSG_LOGIN_REQUEST, &S::RefuseWrongChannel},
        {State::Control, MSG_LOGIN_PROOF, &S::RefuseWrongChannel},
        {State::Control, MSG_UPGRADE_START, &S::RefuseWrongChannel},
        {State::Control, MSG_UPGRADE_CHUNK, &S::RefuseWrongChannel},

        {State::Transfer, MSG_UPGRADE_START, &S::HandleUpgradeStart},
        {State::Transfer, MSG_UPGRADE_CHUNK, &S::HandleUpgradeChunk},
    };
    return routes;
}

void SdkSession::Handle(const Frame& frame) {
    // Applies before login as well. The proof is then not handled either, so a connection that has
    // not logged in is closed by its login deadline after 5000 ms.
    if (m_device.config.faults.stopAnswering) {
        return;
    }
    for (const Route& route : Routes()) {
        if (route.state == m_state && route.type == frame.header.type) {
            (this->*route.handle)(frame);
            return;
        }
    }
    HandleUnrouted(frame);
}

// Before login an unexpected frame ends the connection. Afterwards an unknown request is answered
// and the connection goes on, but a frame marked as a reply ends it.
void SdkSession::HandleUnrouted(const Frame& frame) {
    uint8_t type = frame.header.type;
    uint32_t id = frame.header.requestId;
    switch (m_state) {
        case State::AwaitLogin:
        case State::Challenged:
        case State::Deciding:
            SendAndClose(RefusalType(type), ST_NOT_LOGGED_IN, id);
            return;
        case State::Control:
        case State::Transfer:
            if (IsReply(type)) {
                SendAndClose(MSG_ERROR, ST_UNKNOWN_TYPE, id);
            } else {
                Send(ReplyType(type),
                     m_state == State::Control ? ST_UNKNOWN_TYPE : ST_WRONG_CHANNEL, id);
            }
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
        // A transfer login must name the session of a control connection that is logged in to this
        // same device.
        for (SdkSession* other : m_device.connections) {
            if (other->IsLoggedInControl() && other->SessionId() == request->sessionId) {
                control = other;
            }
        }
        // 0 is not a session: FinishLogin skips it when it hands out numbers.
        if (control == nullptr || request->sessionId == 0) {
            SendAndClose(MSG_LOGIN_RESULT, ST_UNKNOWN_SESSION, id);
            return;
        }
        // The transfer proof is checked against the key of the control login, so the password is
        // not needed a second time.
        m_transferKey = control->SessionKey();
    }
    if (!MakeNonce(m_nonce)) {
        SendAndClose(MSG_LOGIN_RESULT, ST_DEVICE_FAILURE, id);
        return;
    }
    // Set before Send, which may close the session; assigning the state afterwards would overwrite
    // Closed.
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
    m_deadline.Stop();
    const DeviceConfig& config = m_device.config;
    bool accepted;
    uint32_t delay = 0;
    if (m_channel == CHANNEL_CONTROL) {
        accepted = m_user == config.user && !config.faults.rejectCredentials &&
                   DigestEquals(proof->proof, LoginProof(config.password, m_nonce));
        m_sessionKey = protocol::SessionKey(config.password, m_nonce);
        delay = config.faults.loginDelayMs;
    } else {
        accepted = DigestEquals(proof->proof, TransferProof(m_transferKey, m_nonce));
    }
    if (m_channel == CHANNEL_CONTROL && config.faults.holdLogins) {
        m_state = State::Deciding;
        m_held = true;
        ++m_device.heldLogins;
        m_impl.Changed();
        HoldLogin(id, accepted);
        return;
    }
    if (delay == 0) {
        FinishLogin(id, accepted);
        return;
    }
    m_state = State::Deciding;
    m_decideTimer.Start(std::chrono::milliseconds(delay),
                        [this, id, accepted] { FinishLogin(id, accepted); });
}

void SdkSession::HoldLogin(uint32_t requestId, bool accepted) {
    // The knob is cleared from another thread, which wakes the loop but not
    // this session: a short timer looks again.
    m_decideTimer.Start(std::chrono::milliseconds(5), [this, requestId, accepted] {
        if (m_device.config.faults.holdLogins) {
            HoldLogin(requestId, accepted);
            return;
        }
        m_held = false;
        --m_device.heldLogins;
        FinishLogin(requestId, accepted);
    });
}

// Reached directly from HandleLoginProof or later from its timer. A wrong user and a wrong
// password get the same status.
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
    // Passes over 0 when the counter comes round to it, because 0 is refused as a session number
    // in a transfer login.
    if (m_sessionId == 0) {
        m_sessionId = m_device.nextSessionId++;
    }
    LoginResult result;
    result.sessionId = m_sessionId;
    result.info = MakeDeviceInfo(m_device);
    m_state = State::Control;
    // State and count change before the reply is sent: if sending closes the session, Close sees
    // Control and takes the count back.
    ++m_device.sessions;
    m_impl.Log(m_device, "Login " + m_user);
    Send(MSG_LOGIN_RESULT, ST_OK, requestId, EncodeLoginResult(result));
    uint32_t dropAfter = m_device.config.faults.dropAfterLoginMs;
    if (dropAfter != 0) {
        m_dropTimer.Start(std::chrono::milliseconds(dropAfter), [this] {
            m_impl.Log(m_device, "Dropped");
            Close();
        });
    }
}

void SdkSession::HandleStatus(const Frame& frame) {
    ++m_device.statusPolls;
    StatusReply reply;
    // The flag belongs to the device, so a control connection sees an upgrade that runs over a
    // transfer connection.
    reply.state = m_device.upgradeRunning ? DEVICE_UPGRADING : DEVICE_RUNNING;
    // Cut to whole seconds, so 59.9 seconds after boot it reports 59.
    reply.uptimeSeconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                    EventLoop::Clock::now() - m_device.bootedAt)
                                                    .count());
    Send(ReplyType(frame.header.type), ST_OK, frame.header.requestId, EncodeStatusReply(reply));
}

void SdkSession::HandleLogout(const Frame& frame) {
    m_impl.Log(m_device, "Logout");
    SendAndClose(ReplyType(frame.header.type), ST_OK, frame.header.requestId);
}

void SdkSession::RefuseWrongChannel(const Frame& frame) {
    Send(ReplyType(frame.header.type), ST_WRONG_CHANNEL, frame.header.requestId);
}

template <auto Decode, auto Answer>
void SdkSession::HandleConfig(const Frame& frame) {
    const bool change =
        frame.header.type == MSG_IPC_SET_CONFIG || frame.header.type == MSG_DVR_SET_CONFIG;
    if (change && m_device.config.faults.refuseCommands) {
        Send(ReplyType(frame.header.type), ST_REFUSED, frame.header.requestId);
        return;
    }
    auto request = DecodeRequest(frame, ReplyType(frame.header.type), Decode);
    if (request) {
        SendConfigReply(frame, Answer(m_device, m_bracket, *request));
    }
}

template <auto Answer>
void SdkSession::HandleBracket(const Frame& frame) {
    if (m_device.config.faults.refuseCommands) {
        Send(ReplyType(frame.header.type), ST_REFUSED, frame.header.requestId);
        return;
    }
    SendConfigReply(frame, Answer(m_device, m_bracket));
}

// The reply is queued before the reboot is requested, so the peer can learn the result before the
// device goes away. An empty operation is not logged, and a delay of 0 means no restart.
void SdkSession::SendConfigReply(const Frame& frame, ConfigReply reply) {
    if (!reply.operation.empty()) {
        m_impl.Log(m_device, std::move(reply.operation));
    }
    Send(ReplyType(frame.header.type), reply.status, frame.header.requestId, reply.payload);
    if (reply.restartAfterMs != 0) {
        m_impl.Reboot(m_device, reply.restartAfterMs);
    }
}

void SdkSession::HandleUpgradeStart(const Frame& frame) {
    uint8_t type = ReplyType(frame.header.type);
    uint32_t id = frame.header.requestId;
    // Tested before the payload is decoded, so a second start gets ST_BUSY and leaves the
    // connection open even if it is malformed.
    if (m_upgrade.Accepted()) {
        Send(type, ST_BUSY, id);
        return;
    }
    std::optional<UpgradeStart> start = DecodeRequest(frame, type, DecodeUpgradeStart);
    if (start) {
        m_upgrade.Start(id, *start);
    }
}

// Takes chunks that arrive as complete frames, such as those read together with the login before
// streaming began. Once streaming is on, FeedStream makes the same two calls, BeginChunk and then
// Take, with the data in pieces.
void SdkSession::HandleUpgradeChunk(const Frame& frame) {
    uint32_t id = frame.header.requestId;
    if (!m_upgrade.Running()) {
        SendAndClose(MSG_ERROR, ST_MALFORMED, id);
        return;
    }
    std::optional<UpgradeChunk> chunk = DecodeUpgradeChunk(frame.payload);
    if (!chunk) {
        m_upgrade.Refuse(id);
        return;
    }
    if (m_upgrade.BeginChunk(id, chunk->offset, chunk->data.size())) {
        m_upgrade.Take(chunk->data.data(), chunk->data.size());
    }
}

}  // namespace lt::devsim
