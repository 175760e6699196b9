/*
 * Sends single HTTP requests and collects their answers, and exchanges UDP datagrams with ports on
 * 127.0.0.1. Post uses a new libcurl handle for each call, and the two Collect callbacks fill the
 * strings of the HttpReply it returns. DatagramSocket works apart from that: its constructor
 * binds, so Port is known before anything is sent. A failed post leaves status 0 and a failed wait
 * gives an empty optional, so the calling test decides what that means.
 */
#pragma once

// The test's side of an ONVIF device: SOAP posts through libcurl (with HTTP
// Digest when asked) and WS-Discovery datagrams on a loopback socket.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "onvif/device_requests.h"
#include "onvif/limits.h"
#include "onvif/username_token.h"

namespace lt::devsim::testing {

struct HttpReply {
    long status = 0;  // 0: no answer at all
    std::string body;
    std::string authenticate;  // the WWW-Authenticate header
};

struct DigestLogin {
    std::string user;
    std::string password;
};

inline size_t CollectBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * count;
}

inline size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    // libcurl passes one header line per call. The match is exact in case, and the whole line is
    // kept, with its name and line end; a later match replaces an earlier one.
    if (line.rfind("WWW-Authenticate:", 0) == 0) {
        *static_cast<std::string*>(out) = line;
    }
    return size * count;
}

inline HttpReply Post(const std::string& url, const std::string& body,
                      const std::optional<DigestLogin>& digest = std::nullopt,
                      const std::string& method = "POST") {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return reply;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Only the verb changes; the body is still sent as for a POST.
    if (method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // libcurl keeps the pointer and does not copy the body, so `body` has to outlive the perform
    // call. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.authenticate);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A bound for a hung device; the watchdog of the test, not a figure.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (digest) {
        // With Digest as the only method, libcurl gets the device's challenge first and repeats
        // the request with the answer within the same perform. `authenticate` can therefore hold
        // the challenge although the final status is 200.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
        curl_easy_setopt(curl, CURLOPT_USERNAME, digest->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, digest->password.c_str());
    }
    // The code is read only after a complete transfer, so a timeout gives status 0 even when part
    // of the body has arrived.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// A UDP socket on 127.0.0.1 with a port of its own.
class DatagramSocket {
public:
    DatagramSocket() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        // The bind asked for port 0, which lets the system pick a free one; this reads back which
        // it was.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~DatagramSocket() { close(m_fd); }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    uint16_t Port() const { return m_port; }

    void SendTo(uint16_t port, const std::string& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }

    // The next datagram and its sender's address; none when `timeout` (a
    // watchdog) passes first.
    std::optional<std::string> Receive(std::string* from = nullptr,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        // The wait happens here, so the recvfrom below finds a datagram ready.
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        std::string datagram(lt::onvif::MAX_DATAGRAM_BYTES, '\0');
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        ssize_t size = recvfrom(m_fd, datagram.data(), datagram.size(), 0,
                                reinterpret_cast<sockaddr*>(&sender), &length);
        if (size < 0) {
            return std::nullopt;
        }
        if (from != nullptr) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
            *from = text;
        }
        // Cuts the buffer to what arrived. An empty datagram gives an empty string, not nullopt,
        // and one longer than MAX_DATAGRAM_BYTES has lost its end.
        datagram.resize(static_cast<size_t>(size));
        return datagram;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

}  // namespace lt::devsim::testing
