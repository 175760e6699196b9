#pragma once

// Blocking HTTP requests on libcurl, made on the calling thread: a device
// thread or a worker waits for its own answer, and no event loop is needed.
//
// Threading: every function may be called from any thread, from many at
// once; each request has its own curl handles. A request returns when it is
// answered, when a time-out of its Limits passes, or when its stop token is
// requested (then at once: a stop wakes the request's wait).
//
// Safety: no proxy from the environment is used, redirects are not
// followed and only http:// and https:// are spoken, so a request goes to
// the address it names and nowhere else.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lt::http {

struct Limits {
    // Until the TCP connection stands.
    std::chrono::milliseconds connect{3000};
    // The whole exchange, connection included.
    std::chrono::milliseconds total{10000};
    // A transfer that moves fewer than 1 byte a second for this long is
    // given up (0: no such bound); for long uploads whose total is large.
    std::chrono::seconds stall{0};
    // The answer's body is refused beyond this.
    size_t maxBody = 1024 * 1024;
};

// HTTP Digest credentials. libcurl sends the first request of a Digest
// exchange with an empty body, to be challenged, and the whole request with
// the answer to the challenge; so they are for a server known to ask for
// Digest (Reply::digestAsked). Views: the caller keeps the texts alive and
// NUL-terminated for the call, so that the client makes no copy of its own
// (libcurl keeps one for the request's life).
struct DigestLogin {
    const char* user;
    const char* password;
};

enum class Failure {
    None,
    NoConnection,  // refused, unreachable, or no connection within `connect`
    TimedOut,      // connected, but no whole answer within `total` or `stall`
    Stopped,       // the stop token was requested
    TooLarge,      // the answer's body is over `maxBody`
    FileUnreadable,
    Other,
};

struct Reply {
    Failure failure = Failure::None;
    long status = 0;  // the HTTP status; 0 when there was no answer
    std::string body;
    std::string contentType;
    // A 401 whose WWW-Authenticate asks for HTTP Digest.
    bool digestAsked = false;
    std::string error;  // libcurl's text, when failed

    bool Answered() const { return failure == Failure::None; }
};

struct Request {
    std::string url;
    std::string contentType;
    std::string body;
};

// Progress of an upload: bytes sent so far of `total`. Called on the
// requesting thread, often; it must be quick.
using UploadProgress = std::function<void(uint64_t sent, uint64_t total)>;

// POSTs `request` and waits for the answer.
Reply Post(const Request& request, const Limits& limits,
           const std::optional<DigestLogin>& digest = std::nullopt, std::stop_token stop = {});

// POSTs every request at once, over connections of their own, and waits
// until each one is answered or failed; the replies in the requests' order.
// For many small exchanges with many devices on one thread.
std::vector<Reply> PostAll(const std::vector<Request>& requests, const Limits& limits,
                           std::stop_token stop = {});

// POSTs the file at `path` as the body, read from the disk as it is sent,
// never held in memory whole. With a Digest challenge the file is sent again
// from its start.
Reply PostFile(const std::string& url, const std::string& path, const std::string& contentType,
               const Limits& limits, const UploadProgress& progress,
               const std::optional<DigestLogin>& digest = std::nullopt, std::stop_token stop = {});

// A reason a person can read ("no connection", "no answer in time").
std::string FailureText(const Reply& reply);

}  // namespace lt::http
