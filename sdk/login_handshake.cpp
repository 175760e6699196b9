/*
 * Logs a socket in by proving knowledge of a secret without sending it. Run performs the four-step
 * exchange for both logins, which differ in the request's channel and in the function that turns
 * the nonce into a proof. LoginControl proves the password and derives the session key from it and
 * the same nonce. LoginTransfer later uses that key and the session id to join the session. One
 * deadline covers all steps of an exchange.
 */
#include "sdk/login_handshake.h"

#include <functional>

#include "sdk/protocol/messages.h"

namespace lt::sdk {

namespace {

using namespace protocol;

// Both the request and the proof carry this id; the handshake runs one step at a time, so they
// needn't be told apart.
constexpr uint32_t LOGIN_REQUEST_ID = 1;

// result is set only on success; nonce is kept so that LoginControl can derive the session key
// after the exchange.
struct Handshake {
    std::optional<Frame> result;
    Nonce nonce{};
    LoginFailure failure = LoginFailure::None;
};

// Request, challenge, proof, result. `prove` turns the device's nonce into
// the proof.
Handshake Run(CFrameChannel& channel, const LoginRequest& request,
              const std::function<Digest(const Nonce&)>& prove, Clock::time_point deadline) {
    Handshake outcome;
    // The default for every early return below: send errors, timeouts and malformed or unexpected
    // frames. Only an explicit answer from the device changes it to Refused.
    outcome.failure = LoginFailure::Transport;
    auto requestFrame =
        EncodeFrame(MSG_LOGIN_REQUEST, ST_OK, LOGIN_REQUEST_ID, EncodeLoginRequest(request));
    if (!channel.Send(requestFrame, deadline)) {
        return outcome;
    }
    auto challengeFrame = channel.Receive(deadline);
    if (!challengeFrame) {
        return outcome;
    }
    if (challengeFrame->header.type != MSG_LOGIN_CHALLENGE ||
        challengeFrame->header.status != ST_OK) {
        // The device refused before asking for a proof (unknown session,
        // wrong version, malformed request).
        if (challengeFrame->header.type == MSG_LOGIN_RESULT ||
            challengeFrame->header.type == MSG_ERROR) {
            outcome.failure = LoginFailure::Refused;
        }
        return outcome;
    }
    auto challenge = DecodeLoginChallenge(challengeFrame->payload);
    if (!challenge) {
        return outcome;
    }
    // Saved because the session key must be derived from the very nonce that was proved.
    outcome.nonce = challenge->nonce;
    LoginProofMessage proof{prove(challenge->nonce)};
    auto proofFrame =
        EncodeFrame(MSG_LOGIN_PROOF, ST_OK, LOGIN_REQUEST_ID, EncodeLoginProof(proof));
    // The proof now lives on in the encoded frame, which is wiped in turn after sending. That
    // happens before the result is checked, so a failed send clears it too.
    WipeSecret(proof.proof.data(), proof.proof.size());
    bool sent = channel.Send(proofFrame, deadline);
    WipeSecret(proofFrame.data(), proofFrame.size());
    if (!sent) {
        return outcome;
    }
    auto resultFrame = channel.Receive(deadline);
    if (!resultFrame) {
        return outcome;
    }
    if (resultFrame->header.type != MSG_LOGIN_RESULT || resultFrame->header.status != ST_OK) {
        // A result frame with a bad status, or an error frame, is the device saying no; another
        // type means the exchange went out of step and stays a transport failure.
        if (resultFrame->header.type == MSG_LOGIN_RESULT || resultFrame->header.type == MSG_ERROR) {
            outcome.failure = LoginFailure::Refused;
        }
        return outcome;
    }
    outcome.failure = LoginFailure::None;
    outcome.result = std::move(resultFrame);
    return outcome;
}

bool FillRequest(LoginRequest& request, std::string_view user) {
    // Names of USER_NAME_SIZE characters or more are rejected rather than cut, since a shortened
    // name could belong to another user. The copy below adds no terminator.
    if (user.size() >= USER_NAME_SIZE) {
        return false;
    }
    user.copy(request.user, user.size());
    return true;
}

}  // namespace

std::optional<LoginOutcome> LoginControl(CFrameChannel& channel, std::string_view user,
                                         std::string_view password, Clock::time_point deadline,
                                         LoginFailure* failure) {
    *failure = LoginFailure::Refused;
    LoginRequest request;
    request.channel = CHANNEL_CONTROL;
    // Fails before anything is sent, and the caller sees Refused, as set above.
    if (!FillRequest(request, user)) {
        return std::nullopt;
    }
    auto outcome = Run(
        channel, request, [&](const Nonce& nonce) { return LoginProof(password, nonce); },
        deadline);
    *failure = outcome.failure;
    if (!outcome.result) {
        return std::nullopt;
    }
    // The exchange itself succeeded, but a result that can't be decoded gives no session, so the
    // failure changes from None to Transport.
    auto result = DecodeLoginResult(outcome.result->payload);
    if (!result) {
        *failure = LoginFailure::Transport;
        return std::nullopt;
    }
    LoginOutcome login;
    login.sessionId = result->sessionId;
    login.info = result->info;
    login.sessionKey = SessionKey(password, outcome.nonce);
    return login;
}

bool LoginTransfer(CFrameChannel& channel, std::string_view user, uint32_t sessionId,
                   const Digest& sessionKey, Clock::time_point deadline) {
    LoginRequest request;
    request.channel = CHANNEL_TRANSFER;
    request.sessionId = sessionId;
    if (!FillRequest(request, user)) {
        return false;
    }
    auto outcome = Run(
        channel, request, [&](const Nonce& nonce) { return TransferProof(sessionKey, nonce); },
        deadline);
    // A transfer login expects a bare acknowledgement, so a result with a payload counts as
    // failure. The reason for a failure isn't passed on to the caller.
    return outcome.result && outcome.result->payload.empty();
}

}  // namespace lt::sdk
