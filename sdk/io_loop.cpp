/*
 * Drives the connections from one epoll thread. Sockets carry their connection pointer as event
 * data, while the wake eventfd carries null, which is how Run tells them apart. Each pass handles
 * socket events first, then sweeps with Tick when a period has passed or someone called Wake, and
 * finally closes what either step gave up. m_connections owns the connections behind those raw
 * pointers. Locks nest in one order: the loop's mutex first, then a connection's.
 */
#include "sdk/io_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "sdk/control_connection.h"

namespace lt::sdk {

using std::chrono::steady_clock;

namespace {
// Serves as both the epoll timeout and the sweep interval, so heartbeats and liveness are checked
// about ten times a second even without traffic.
constexpr auto SWEEP_PERIOD = std::chrono::milliseconds(100);
}

CIoLoop::~CIoLoop() {
    Stop();
}

// On failure, descriptors already opened stay in the members for Stop to close.
bool CIoLoop::Start() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, because Wake is called by threads holding a connection's mutex and must not
    // stall on a full counter.
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0) {
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Joins the thread before touching the connections, so CloseNow can't race with OnReadable. A
// repeated call finds nothing left to do, which lets the destructor call it too. m_stopping stays
// set, so a loop stopped after running can't be started again.
void CIoLoop::Stop() {
    if (m_thread.joinable()) {
        m_stopping.store(true);
        Wake();
        m_thread.join();
    }
    std::unordered_map<CControlConnection*, std::shared_ptr<CControlConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& [raw, connection] : connections) {
        connection->CloseNow();
    }
    if (m_epoll >= 0) {
        close(m_epoll);
        m_epoll = -1;
    }
    if (m_wake >= 0) {
        close(m_wake);
        m_wake = -1;
    }
}

bool CIoLoop::Add(const std::shared_ptr<CControlConnection>& connection) {
    std::lock_guard lock(m_mutex);
    // Stop sets m_stopping before it empties the map under this mutex, so a late Add is refused
    // instead of leaving a connection nobody closes.
    if (m_stopping.load() || m_epoll < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = connection.get();
    // Stored before registering with epoll, since events may arrive at once and carry only the raw
    // pointer.
    m_connections.emplace(connection.get(), connection);
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, connection->Fd(), &event) != 0) {
        m_connections.erase(connection.get());
        return false;
    }
    return true;
}

// Takes no lock: during a sweep, Run holds m_mutex while Tick sends a heartbeat that may end up
// here, so locking it again would deadlock.
void CIoLoop::WatchWrites(CControlConnection* connection, bool on) {
    epoll_event event{};
    // EPOLL_CTL_MOD replaces the whole mask, so the read events have to be repeated.
    event.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
    event.data.ptr = connection;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->Fd(), &event);
}

void CIoLoop::Wake() {
    uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof(one));
    (void)written;  // a full counter already wakes the loop
}

size_t CIoLoop::ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

void CIoLoop::Run() {
    std::vector<epoll_event> events(256);
    auto lastSweep = steady_clock::now();
    std::vector<CControlConnection*> closing;
    while (!m_stopping.load()) {
        int count = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(SWEEP_PERIOD.count()));
        if (count < 0 && errno != EINTR) {
            break;
        }
        closing.clear();
        bool woken = false;
        for (int i = 0; i < count; ++i) {
            auto* connection = static_cast<CControlConnection*>(events[i].data.ptr);
            if (connection == nullptr) {
                uint64_t value = 0;
                // One read resets the counter, so several Wake calls collapse into one sweep.
                ssize_t drained = read(m_wake, &value, sizeof(value));
                (void)drained;
                woken = true;
                continue;
            }
            // The map keeps every connection alive until this thread erases it.
            if ((events[i].events & EPOLLOUT) != 0) {
                connection->OnWritable();
            }
            // Hang-ups and errors also go to OnReadable, where recv returns the end of stream or
            // the error and requests the close.
            if ((events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
                connection->OnReadable();
            }
            if (connection->CloseRequested()) {
                closing.push_back(connection);
            }
        }
        auto now = steady_clock::now();
        bool sweep = now - lastSweep >= SWEEP_PERIOD;
        if (sweep) {
            lastSweep = now;
        }
        // A wake-up forces a sweep because Shutdown and failed sends only set a flag, possibly on
        // a socket that has no event of its own.
        sweep = sweep || woken || count == 0;
        // Holds references so that erasing from the map doesn't destroy a connection before it is
        // closed, which happens after m_mutex is released.
        std::vector<std::shared_ptr<CControlConnection>> toClose;
        {
            std::lock_guard lock(m_mutex);
            for (auto* raw : closing) {
                auto it = m_connections.find(raw);
                if (it != m_connections.end()) {
                    toClose.push_back(it->second);
                    m_connections.erase(it);
                }
            }
            if (sweep) {
                for (auto it = m_connections.begin(); it != m_connections.end();) {
                    if (it->second->Tick(now)) {
                        toClose.push_back(it->second);
                        it = m_connections.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        for (auto& connection : toClose) {
            if (connection->Fd() >= 0) {
                // Must come before CloseNow, which closes the descriptor and sets it to -1.
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->Fd(), nullptr);
            }
            connection->CloseNow();
        }
    }
}

}  // namespace lt::sdk
