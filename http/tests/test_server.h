/*
 * Lets a test see what a client really put on the wire. The constructor opens the listening socket
 * and starts a thread in Serve, which accepts a connection and passes it to Talk. The two record
 * whole requests, body bytes and ended connections under one mutex and notify one condition
 * variable, on which the test's thread waits for a count. An eventfd is polled beside the socket
 * before each accept or read, so the destructor can end a wait that has no time limit.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for the client's tests: one thread, one
// connection at a time, each request answered as the test says, or held
// unanswered until the server stops.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lt::http::testing {

struct SeenRequest {
    std::string head;  // request line and headers
    std::string body;
};

class CTestServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "application/soap+xml";
        std::string body;
        bool silent = false;  // read the request, answer nothing
    };

    explicit CTestServer(Answer answer) : m_answer(std::move(answer)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0, so the system picks a free one and several servers can run side
        // by side.
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Listening starts before the constructor returns, so a client may connect at once;
        // connections queue in the kernel while Serve is busy with another.
        listen(m_listen, 16);
        // Asks which port was picked; it comes in network byte order.
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_quit = eventfd(0, EFD_CLOEXEC);
        // Started last, since Serve uses both descriptors from its first step.
        m_thread = std::thread([this] { Serve(); });
    }
    ~CTestServer() {
        // Nobody reads the eventfd, so it stays readable and every later Wait fails as well. The
        // descriptors are closed only after the join, because the thread polls them until then.
        uint64_t one = 1;
        (void)!write(m_quit, &one, sizeof one);
        m_thread.join();
        close(m_listen);
        close(m_quit);
    }
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Waits until `count` requests have arrived whole (bounded: a watchdog).
    bool WaitRequests(size_t count) {
        // The condition is tested before waiting, so a count reached earlier returns at once;
        // false means that 20 s passed without it.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_seen.size() >= count; });
    }
    // Waits until this many body bytes have arrived in all.
    bool WaitBodyBytes(uint64_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_bodyBytes >= count; });
    }
    std::vector<SeenRequest> Seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    uint64_t BodyBytes() {
        std::lock_guard lock(m_mutex);
        return m_bodyBytes;
    }
    // Ended connections, also those cut by the client.
    size_t Closed() {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    bool WaitClosed(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_closed >= count; });
    }

private:
    // Readable data on `fd`, or false when the server stops first.
    bool Wait(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_quit, POLLIN, 0}};
        // The quit event wins when both are ready. A hang-up or error on `fd` also counts as
        // ready, and the read that follows then reports it.
        return poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0;
    }

    void Serve() {
        while (Wait(m_listen)) {
            int connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            Talk(connection);
            // Closed before it is counted, so a test woken by WaitClosed finds the server's end
            // already closed.
            close(connection);
            std::lock_guard lock(m_mutex);
            ++m_closed;
            m_changed.notify_all();
        }
    }

    // Serves requests on one connection until the peer closes it.
    void Talk(int connection) {
        // Lives across requests: bytes read beyond one request are the start of the next on the
        // same connection.
        std::string buffer;
        char chunk[65536];
        for (;;) {
            size_t end;
            // Searches the whole buffer after each read, so an empty line split between two reads
            // is still found.
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!Wait(connection)) return;
                ssize_t got = read(connection, chunk, sizeof chunk);
                if (got <= 0) return;
                buffer.append(chunk, static_cast<size_t>(got));
            }
            SeenRequest request;
            request.head = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            size_t length = 0;
            const size_t field = Lower(request.head).find("content-length:");
            if (field != std::string::npos) {
                // 15 is the length of "content-length:". Lower keeps every position, so the offset
                // fits the original head too; for "Content-Length: 42" stoul skips the space and
                // stops at the line end. Without the header the body is taken as empty.
                length = std::stoul(request.head.substr(field + 15));
            }
            // A client that sends this header may hold its body back until the interim answer
            // comes, so that goes out before the body is read.
            if (Lower(request.head).find("expect: 100-continue") != std::string::npos) {
                const char* go = "HTTP/1.1 100 Continue\r\n\r\n";
                (void)!write(connection, go, std::strlen(go));
            }
            auto count = [&](size_t bytes) {
                std::lock_guard lock(m_mutex);
                m_bodyBytes += bytes;
                m_changed.notify_all();
            };
            // Counts the body bytes that arrived together with the head, but none of a following
            // request: with 50 bytes buffered and a length of 40, it adds 40.
            count(std::min(buffer.size(), length));
            while (buffer.size() < length) {
                if (!Wait(connection)) return;
                ssize_t got = read(connection, chunk, sizeof chunk);
                if (got <= 0) return;
                // Counted per read, so BodyBytes also tells how much of a cut upload arrived. The
                // cap uses the buffer's size before the append: 90 of 100 bytes held and 30 read
                // add 10.
                count(std::min(static_cast<size_t>(got), length - buffer.size()));
                buffer.append(chunk, static_cast<size_t>(got));
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                // Recorded before the answer is written, so a client that has its answer finds its
                // request in Seen.
                std::lock_guard lock(m_mutex);
                m_seen.push_back(request);
                m_changed.notify_all();
            }
            if (m_answer.silent) {
                // Holds the connection until the client closes it or the
                // server stops.
                while (Wait(connection)) {
                    if (read(connection, chunk, sizeof chunk) <= 0) return;
                }
                return;
            }
            // The Content-Length shows the client where the answer ends, as the connection stays
            // open for another request.
            std::string reply = "HTTP/1.1 " + std::to_string(m_answer.status) + " Answer\r\n" +
                                "Content-Type: " + m_answer.contentType + "\r\n" +
                                "Content-Length: " + std::to_string(m_answer.body.size()) +
                                "\r\n\r\n" + m_answer.body;
            size_t sent = 0;
            // A write may take only part of the reply, so it goes on from where the last one
            // ended.
            while (sent < reply.size()) {
                ssize_t put = write(connection, reply.data() + sent, reply.size() - sent);
                if (put <= 0) return;
                sent += static_cast<size_t>(put);
            }
        }
    }

    static std::string Lower(std::string text) {
        // The cast to unsigned char is needed: tolower is undefined for negative values other than
        // EOF.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Set before the thread starts and not changed after, so Talk reads it without the lock.
    Answer m_answer;
    int m_listen = -1;
    int m_quit = -1;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SeenRequest> m_seen;
    uint64_t m_bodyBytes = 0;
    size_t m_closed = 0;
    std::thread m_thread;
};

}  // namespace lt::http::testing
