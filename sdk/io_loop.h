#pragma once

// The SDK's one I/O thread: an epoll loop over every control connection.
// It reads replies, flushes what callers could not send at once, sends
// heartbeats and closes lost connections, so a thousand logins cost one
// thread and no polling per login.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace lt::sdk {

class CControlConnection;

class CIoLoop {
public:
    CIoLoop() = default;
    ~CIoLoop();
    CIoLoop(const CIoLoop&) = delete;
    CIoLoop& operator=(const CIoLoop&) = delete;

    bool Start();
    // Closes every connection and ends the thread.
    void Stop();

    bool Add(const std::shared_ptr<CControlConnection>& connection);
    // Turns write readiness on or off for a connection's socket.
    void WatchWrites(CControlConnection* connection, bool on);
    void Wake();
    size_t ConnectionCount() const;

private:
    void Run();
    void Sweep(std::chrono::steady_clock::time_point now);

    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::unordered_map<CControlConnection*, std::shared_ptr<CControlConnection>> m_connections;
};

}  // namespace lt::sdk
