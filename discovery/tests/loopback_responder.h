#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "discovery/device_record.h"
#include "discovery/search_engine.h"

namespace lt::testing {

// A record that answers as a device with this MAC text.
DeviceRecord MakeRecord(const char* mac, const char* ip = "10.0.0.2");

// The datagram a device sends back: header with CMD_SEARCH and `length`,
// then the record's bytes.
std::vector<uint8_t> MakeReply(const DeviceRecord& record);

// Plays devices on loopback: waits on 127.0.0.1 for a request and answers
// the sender with the scripted datagrams, in order, each after its delay.
class LoopbackResponder {
public:
    struct Datagram {
        std::vector<uint8_t> bytes;
        std::chrono::milliseconds delayBefore{0};
    };

    explicit LoopbackResponder(std::vector<Datagram> script);
    ~LoopbackResponder();

    // Endpoints that send to this responder and receive on any free port.
    lt::discovery::SearchEndpoints Endpoints(uint16_t bindPort = 0) const;
    // The requests received so far, as they arrived.
    std::vector<std::vector<uint8_t>> Requests();

private:
    void Run();

    int m_socket = -1;
    uint16_t m_port = 0;
    std::vector<Datagram> m_script;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_requests;
    std::thread m_thread;
};

// A UDP socket bound to 127.0.0.1 on a port the kernel picks; `port`
// receives that port.
int OpenLoopbackUdpSocket(uint16_t& port);

// A loopback UDP port that was free a moment ago.
uint16_t FreeUdpPort();

}  // namespace lt::testing
