/*
 * Gives non-blocking sockets calls that block until an absolute deadline. Sends and receives try
 * the socket first and wait in poll only when it would block, so a passed deadline does not stop
 * work that can go on at once. The cancel descriptor is polled but never read here, so a signal
 * left on it ends later waits too. ConnectWithin yields a descriptor its caller owns; a
 * CFrameChannel built on it closes it unless Release gave it away.
 */
#include "sdk/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lt::sdk {

namespace {

// A poll timeout: 2.7 ms left truncates to 2 and becomes 3, and a passed deadline gives 0, since a
// negative value would wait forever. The cap, about 12 days, keeps the result within int; callers
// loop, so longer waits go on.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    // Round up so a wait never ends just before its deadline and spins.
    return static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
}

// Polls `fd` for `events` and the cancel descriptor; 1 ready, 0 timeout,
// -1 cancelled or failed.
int PollWithCancel(int fd, short events, int cancelFd, Clock::time_point deadline) {
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        int count = cancelFd >= 0 ? 2 : 1;
        int ready = poll(fds, static_cast<nfds_t>(count), RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return -1;
        }
        // Checked before the socket, so a cancel wins when both are ready.
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            return -1;
        }
        if (ready == 0) {
            if (Clock::now() >= deadline) {
                return 0;
            }
            continue;
        }
        return 1;
    }
}

}  // namespace

// Sleeps until `deadline` unless cancelled first.
void WaitOut(int cancelFd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        pollfd cancel = {cancelFd, POLLIN, 0};
        // Without a cancel descriptor poll watches nothing and serves as a sleep; if a signal
        // interrupts it, the loop waits out the rest.
        int ready = poll(&cancel, cancelFd >= 0 ? 1 : 0, RemainingMs(deadline));
        if (ready > 0) {
            return;
        }
    }
}

bool MakeAddress(const char* ip, uint16_t port, sockaddr_in& address) {
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ip != nullptr && inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

int ConnectWithin(const sockaddr_in& address, std::chrono::milliseconds wait, uint32_t tries,
                  int cancelFd, bool* refused) {
    if (refused != nullptr) {
        *refused = false;
    }
    const auto firstSlotEnd = Clock::now() + wait;
    const auto quickUntil = Clock::now() + QUICK_REFUSED_SPAN;
    for (uint32_t attempt = 0; attempt < tries;) {
        auto deadline = Clock::now() + wait;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        bool connected = result == 0;
        int error = connected ? 0 : errno;
        // POLLOUT also comes when a connect fails, so SO_ERROR decides. After a timeout `error`
        // stays EINPROGRESS, which counts as a used attempt below.
        if (!connected && error == EINPROGRESS &&
            PollWithCancel(fd, POLLOUT, cancelFd, deadline) == 1) {
            socklen_t length = sizeof(error);
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (error == ECONNREFUSED && refused != nullptr) {
            *refused = true;
        }
        if (connected) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        close(fd);
        // An attempt that used up its slot gets no pause; one that failed at once does, so the
        // tries are not burnt in a burst.
        auto pauseEnd = std::min(deadline, Clock::now() + REFUSED_RETRY_GAP);
        if (error == ECONNREFUSED) {
            // A device that refuses may be restarting: the next try comes
            // soon, not a whole slot later, so that one back from its
            // restart is reached then; all within the first slot.
            const auto gap = Clock::now() < quickUntil ? QUICK_REFUSED_GAP : REFUSED_RETRY_GAP;
            // With a `wait` of 200 ms and instant refusals, tries start near 0, 40, 80, 120 and
            // 160 ms, then 160 + 40 reaches the slot's end. A refusal after the first slot ends
            // the call even with attempts left.
            if (Clock::now() + gap >= firstSlotEnd) {
                break;
            }
            pauseEnd = Clock::now() + gap;
        } else if (++attempt == tries) {
            break;
        }
        WaitOut(cancelFd, pauseEnd);
        // WaitOut does not tell why it returned, so the cancel is looked up again without
        // blocking.
        if (cancelFd >= 0) {
            pollfd cancel = {cancelFd, POLLIN, 0};
            if (poll(&cancel, 1, 0) > 0) {
                return -1;
            }
        }
    }
    return -1;
}

CFrameChannel::~CFrameChannel() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// Bytes already received stay in m_reader and do not travel with the socket.
int CFrameChannel::Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool CFrameChannel::WaitFor(short events, Clock::time_point deadline) {
    int ready = PollWithCancel(m_fd, events, m_cancelFd, deadline);
    if (ready == 0) {
        m_error = ChannelError::Timeout;
    } else if (ready < 0) {
        m_error = ChannelError::Cancelled;
    }
    return ready == 1;
}

// After a failure part of `bytes` may already be sent, so the peer could take a new frame for the
// rest of the old one. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool CFrameChannel::Send(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(POLLOUT, deadline)) {
                return false;
            }
            continue;
        }
        m_error = ChannelError::Closed;
        return false;
    }
    return true;
}

std::optional<protocol::Frame> CFrameChannel::Receive(Clock::time_point deadline) {
    uint8_t buffer[16384];
    while (true) {
        // Taken before the Broken check, so frames completed ahead of a bad header are still
        // delivered, and several frames from one recv go out over later calls.
        if (auto frame = m_reader.Take()) {
            return frame;
        }
        if (m_reader.Broken()) {
            m_error = ChannelError::Broken;
            return std::nullopt;
        }
        ssize_t received = recv(m_fd, buffer, sizeof(buffer), 0);
        if (received > 0) {
            m_reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
            continue;
        }
        if (received == 0) {
            m_error = ChannelError::Closed;
            return std::nullopt;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = ChannelError::Closed;
            return std::nullopt;
        }
        if (!WaitFor(POLLIN, deadline)) {
            return std::nullopt;
        }
    }
}

}  // namespace lt::sdk
