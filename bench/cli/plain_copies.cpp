// The baseline of the CLI's upgrade benchmark: the same bytes as plain TCP
// copies over the same link, sent with sendfile, into a sink that reads every
// connection on one thread as the emulator does.
//
//   plain_copies sink ADDRESS PORT                  until SIGTERM
//   plain_copies send ADDRESS PORT FILE COUNT JOBS  prints the seconds taken
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs one of two halves chosen by the first argument: a sink that polls its listener and
// connections and throws away what it reads, and a sender whose worker threads open one connection
// per copy. A copy ends when the sink closes its side, so the printed time covers the reading as
// well as the sending. The workers share one open file and two atomic counters. The sink has to be
// listening first, as a refused connect counts as a failed copy and is not tried again.
sockaddr_in AddressOf(const char* ip, const char* port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

int Sink(const sockaddr_in& address) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1024) != 0) {
        std::perror("sink");
        return 1;
    }
    // Printed after listen(), when connects already succeed. Without the flush, a script reading
    // through a pipe would not see the line, as stdout is then fully buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<pollfd> open{{listener, POLLIN, 0}};
    std::vector<char> buffer(256 * 1024);
    while (true) {
        if (poll(open.data(), open.size(), -1) < 0 && errno != EINTR) {
            return 1;
        }
        // Slot 0 stays the listener. Going backwards, an erase moves only slots already visited;
        // forwards, the next connection would be skipped.
        for (size_t i = open.size(); i-- > 1;) {
            if (open[i].revents == 0) {
                continue;
            }
            ssize_t got;
            do {
                got = recv(open[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            } while (got > 0);
            // Zero is the sender's shutdown, and the close here is what ends the wait in Copy.
            // EAGAIN only means the socket is drained for now.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(open[i].fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // One accept per pass is enough: poll reports the listener again while more connections
        // are queued.
        if ((open[0].revents & POLLIN) != 0) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                open.push_back({fd, POLLIN, 0});
            }
        }
    }
}

bool Copy(const sockaddr_in& address, int file, off_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    off_t offset = 0;
    while (offset < size) {
        // sendfile reads at `offset` and advances it, leaving the shared descriptor's own position
        // alone, so workers don't disturb each other. It may send less than asked, hence the loop.
        if (sendfile(fd, file, &offset, static_cast<size_t>(size - offset)) <= 0) {
            close(fd);
            return false;
        }
    }
    // Through once the sink has read everything and closed its side.
    shutdown(fd, SHUT_WR);
    char byte;
    while (recv(fd, &byte, 1, 0) > 0) {
    }
    close(fd);
    return true;
}

int Send(const sockaddr_in& address, const char* path, int count, int jobs) {
    int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0) {
        std::perror(path);
        return 1;
    }
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            // fetch_add returns the old value, so with COUNT 3 and JOBS 2 tickets 0 to 2 are
            // copied, and 3 and 4 end the two workers.
            while (next.fetch_add(1) < count) {
                if (!Copy(address, file, info.st_size)) {
                    failed.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed.load() != 0) {
        std::fprintf(stderr, "%d copies failed\n", failed.load());
        return 1;
    }
    std::printf("%.4f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sink" && argc == 4) {
        return Sink(AddressOf(argv[2], argv[3]));
    }
    if (mode == "send" && argc == 7) {
        return Send(AddressOf(argv[2], argv[3]), argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
    }
    std::fprintf(stderr, "usage: plain_copies sink ADDRESS PORT | send ADDRESS PORT FILE COUNT JOBS\n");
    return 2;
}
