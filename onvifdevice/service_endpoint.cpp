/*
 * Turns a device operation into an HTTP POST and sorts what comes back into failures a caller can
 * tell apart. Send adds a login token stamped in the device's time when asked to, and switches to
 * HTTP Digest once challenged. Ask passes the reply through Unanswered before parsing its body,
 * and a parsed fault through Refusal. Until a clock has been taken the offset is zero, so tokens
 * then carry the host's own time.
 */
#include "onvifdevice/service_endpoint.h"

#include <openssl/crypto.h>

#include <QDateTime>

#include "onvif/device_requests.h"
#include "onvif/username_token.h"

namespace lt::onvifdevice {

CServiceEndpoint::CServiceEndpoint(std::string url, std::string user, const char* password)
    : m_url(std::move(url)), m_user(std::move(user)), m_password(password) {}

CServiceEndpoint::~CServiceEndpoint() {
    // A plain overwrite just before the memory is freed may be optimized away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

void CServiceEndpoint::TakeClock(const onvif::SystemDateAndTime& clock) {
    // An unreadable time keeps the previous offset. With the host at 12:00:00 and the device at
    // 12:05:00 the offset becomes +300000 ms.
    if (clock.utc.isValid()) {
        SetClockOffset(std::chrono::milliseconds(
            QDateTime::currentDateTimeUtc().msecsTo(clock.utc)));
    }
}

http::Reply CServiceEndpoint::Send(const onvif::DeviceOperation& operation, bool authenticated,
                                   const http::Limits& limits, std::stop_token stop) const {
    std::optional<onvif::UsernameToken> token;
    if (authenticated) {
        // A device takes a token whose Created lies within a few minutes of
        // its own clock, so the host's time is moved by the offset read at
        // the login and at each keep-alive.
        const QDateTime deviceNow =
            QDateTime::currentDateTimeUtc().addMSecs(ClockOffset().count());
        token = onvif::MakeUsernameToken(m_user, m_password, deviceNow);
        // Without a nonce there is no token, so the call ends here and nothing is sent.
        if (!token) {
            http::Reply failed;
            failed.failure = http::Failure::Other;
            failed.error = "no random nonce for the login";
            return failed;
        }
    }
    const std::string contentType = "application/soap+xml; charset=utf-8; action=\"" +
                                    onvif::OperationAction(operation) + "\"";
    http::Request request{m_url, contentType, onvif::WriteDeviceRequest(operation, token)};
    const http::DigestLogin digest{m_user.c_str(), m_password.c_str()};
    http::Reply reply;
    // Remembering the challenge spares later calls a refused first request. Threads that meet it
    // together each repeat their own request and set the same flag.
    if (authenticated && m_digest) {
        reply = http::Post(request, limits, digest, std::move(stop));
    } else {
        // `stop` is copied here, not moved, because the repeat below may still need it.
        reply = http::Post(request, limits, std::nullopt, stop);
        if (authenticated && reply.digestAsked) {
            m_digest = true;
            reply = http::Post(request, limits, digest, std::move(stop));
        }
    }
    // A SetUser request carries a new password in the clear.
    OPENSSL_cleanse(request.body.data(), request.body.size());
    return reply;
}

std::optional<CServiceEndpoint::Problem> CServiceEndpoint::Unanswered(
    const http::Reply& reply, const onvif::DeviceOperation& operation) {
    if (!reply.Answered()) {
        return Problem{"no answer from the device to " + onvif::OperationName(operation) + " (" +
                           http::FailureText(reply) + ")",
                       device::Failure::NoAnswer};
    }
    if (reply.status == 401) {
        // A Digest challenge was answered already (Send), or the device
        // refuses the request outright: either way the login is refused.
        return Problem{WRONG_LOGIN, device::Failure::WrongLogin};
    }
    // Other HTTP error codes pass through, since a SOAP fault usually arrives with a 400 or 500
    // and its body tells the reason.
    return std::nullopt;
}

CServiceEndpoint::Problem CServiceEndpoint::Refusal(const onvif::SoapFault& fault,
                                                    const onvif::DeviceOperation& operation) {
    // Tested first so that a refused login gives the same text and kind whether it came as a fault
    // or as a 401.
    if (fault.IsNotAuthorized()) {
        return {WRONG_LOGIN, device::Failure::WrongLogin};
    }
    std::string text = "the device refused " + onvif::OperationName(operation);
    if (!fault.reason.empty()) {
        // The device chooses the length of this text, so at most 200 bytes of it reach the
        // message.
        text += ": " + fault.reason.substr(0, 200);
    }
    return {text, device::Failure::Other};
}

std::string CServiceEndpoint::NotUnderstood(const http::Reply& reply,
                                            const onvif::DeviceOperation& operation) {
    return "the device's answer to " + onvif::OperationName(operation) +
           " was not understood (HTTP " + std::to_string(reply.status) + ")";
}

}  // namespace lt::onvifdevice
