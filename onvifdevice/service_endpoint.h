#pragma once

// One device's ONVIF device service as a session talks to it: its URL, the
// login, the device's clock offset, and one SOAP exchange at a time turned
// into a value or a failure whose kind the caller can tell apart.
//
// Threading: Send and Ask may run on many threads at once; the clock offset
// is an atomic. The object is shared (a std::shared_ptr) by the session
// table and the operations in flight, and wipes its copy of the password
// when the last of them lets it go.

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "device/device_protocol.h"
#include "http/http_client.h"
#include "onvif/device_operations.h"
#include "onvif/device_responses.h"

namespace lt::onvifdevice {

inline constexpr const char* WRONG_LOGIN = "the device refused the name or password";

class CServiceEndpoint {
public:
    // `password` is copied once, here: every later request needs it.
    CServiceEndpoint(std::string url, std::string user, const char* password);
    ~CServiceEndpoint();
    CServiceEndpoint(const CServiceEndpoint&) = delete;
    CServiceEndpoint& operator=(const CServiceEndpoint&) = delete;

    const std::string& Url() const { return m_url; }

    // The device's clock minus the host's.
    std::chrono::milliseconds ClockOffset() const { return std::chrono::milliseconds(m_offset.load()); }
    void SetClockOffset(std::chrono::milliseconds offset) { m_offset = offset.count(); }
    // Reads the clock from a GetSystemDateAndTime answer received just now.
    void TakeClock(const onvif::SystemDateAndTime& clock);

    // One exchange. `authenticated` adds a UsernameToken whose Created is
    // the device's time (the host's corrected by the offset); once the
    // device asked for HTTP Digest (a 401 with a Digest challenge) the
    // request is sent again with Digest, and so are all later ones.
    http::Reply Send(const onvif::DeviceOperation& operation, bool authenticated,
                     const http::Limits& limits, std::stop_token stop = {}) const;

    // An exchange and its answer read by `parse`: the value, or a failure
    // that says NoAnswer (no connection, no answer in time), WrongLogin (a
    // ter:NotAuthorized fault, or an HTTP 401 after the Digest was
    // offered) or Other (a fault, an answer not understood).
    template <class T, class Parse>
    device::Result<T> Ask(const onvif::DeviceOperation& operation, bool authenticated,
                          const http::Limits& limits, Parse parse, std::stop_token stop = {}) const {
        const http::Reply reply = Send(operation, authenticated, limits, std::move(stop));
        if (std::optional<Problem> problem = Unanswered(reply, operation)) {
            return device::Result<T>::Failed(std::move(problem->reason), problem->kind);
        }
        const std::optional<onvif::Reply<T>> parsed = parse(std::string_view(reply.body));
        if (!parsed) {
            return device::Result<T>::Failed(NotUnderstood(reply, operation));
        }
        if (const auto* fault = std::get_if<onvif::SoapFault>(&*parsed)) {
            Problem problem = Refusal(*fault, operation);
            return device::Result<T>::Failed(std::move(problem.reason), problem.kind);
        }
        return device::Result<T>::Of(std::get<T>(*parsed));
    }

private:
    struct Problem {
        std::string reason;
        device::Failure kind;
    };
    // No answer, or an HTTP 401: none when there is a body to read.
    static std::optional<Problem> Unanswered(const http::Reply& reply,
                                             const onvif::DeviceOperation& operation);
    static Problem Refusal(const onvif::SoapFault& fault, const onvif::DeviceOperation& operation);
    static std::string NotUnderstood(const http::Reply& reply,
                                     const onvif::DeviceOperation& operation);

    std::string m_url;
    std::string m_user;
    std::string m_password;
    std::atomic<int64_t> m_offset{0};
    mutable std::atomic<bool> m_digest{false};
};

}  // namespace lt::onvifdevice
