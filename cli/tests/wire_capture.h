#pragma once

// Captures the discovery datagrams crossing a bridge inside a network
// namespace: a thread joins the namespace (only that thread) and reads every
// IPv4 packet of the bridge from a packet socket. Needs root.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lt::cli::testing {

struct CapturedDatagram {
    uint16_t destinationPort = 0;
    std::vector<uint8_t> payload;
};

class WireCapture {
public:
    // `netns` names a namespace under /run/netns, `interface` the bridge.
    WireCapture(const std::string& netns, const std::string& interface);
    ~WireCapture();

    // False when the thread could not join the namespace or open its socket.
    bool Ready();
    // The UDP datagrams seen so far, in order.
    std::vector<CapturedDatagram> Datagrams();

private:
    void Run(const std::string& netns, const std::string& interface);

    std::mutex m_mutex;
    std::vector<CapturedDatagram> m_datagrams;
    std::atomic<int> m_state{0};  // 0 starting, 1 capturing, -1 failed
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace lt::cli::testing
