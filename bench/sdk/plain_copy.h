#pragma once
// The baseline of the upgrade benchmarks: the same bytes over plain TCP
// connections on loopback, into a sink that reads them on one thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace lt::sdkbench {

// A child process that accepts `connections` connections and reads them to
// the end on one thread, as the emulator serves all its devices on one.
inline pid_t StartSink(uint16_t* port, int connections) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 128);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    pid_t child = fork();
    if (child == 0) {
        std::vector<pollfd> open{{listener, POLLIN, 0}};
        std::vector<uint8_t> buffer(256 * 1024);
        int accepted = 0;
        while (accepted < connections || open.size() > 1) {
            if (poll(open.data(), open.size(), -1) < 0) {
                _exit(1);
            }
            for (size_t i = open.size(); i-- > 1;) {
                if (open[i].revents == 0) {
                    continue;
                }
                // Drained before the next poll: no more system calls than a
                // blocking read loop when one connection is open.
                ssize_t got;
                do {
                    got = recv(open[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                } while (got > 0);
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    close(open[i].fd);
                    open.erase(open.begin() + static_cast<ptrdiff_t>(i));
                }
            }
            if ((open[0].revents & POLLIN) != 0 && accepted < connections) {
                open.push_back({accept(listener, nullptr, nullptr), POLLIN, 0});
                ++accepted;
            }
        }
        _exit(0);
    }
    close(listener);
    return child;
}

// Sends the file with sendfile, the fastest plain copy the kernel offers
// (no copy through user space), and waits until the peer has read all of it.
inline bool PlainCopy(uint16_t port, int file, uint64_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < size) {
        ssize_t n = sendfile(fd, file, &offset, static_cast<size_t>(size - static_cast<uint64_t>(offset)));
        if (n <= 0) {
            close(fd);
            return false;
        }
    }
    // The peer has everything once it closes its side after our shutdown.
    shutdown(fd, SHUT_WR);
    char byte;
    while (recv(fd, &byte, 1, 0) > 0) {
    }
    close(fd);
    return true;
}

// Seconds until every one of `count` plain copies at once is through.
inline double PlainCopiesSeconds(uint16_t port, int file, uint64_t size, int count) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> copies;
    std::vector<char> ok(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        copies.emplace_back([&, i] { ok[static_cast<size_t>(i)] = PlainCopy(port, file, size); });
    }
    for (auto& copy : copies) {
        copy.join();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::count(ok.begin(), ok.end(), 0) == 0 ? seconds : -1;
}

}  // namespace lt::sdkbench
