/*
 * Plays devices over real UDP sockets on loopback, so a search can be tested without a network.
 * The constructor binds a socket and starts a thread; the thread stores a request under the mutex
 * and then sends the script to the address it came from. The destructor raises the stop flag,
 * joins the thread and closes the socket, in that order. The free functions build the records and
 * replies that scripts are made of.
 */
#include "discovery/tests/loopback_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "discovery/discovery_frame.h"

using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace lt::testing {

DeviceRecord MakeRecord(const char* mac, const char* ip) {
    DeviceRecord record{};
    SetFieldText(record.mac, mac);
    SetFieldText(record.ip, ip);
    record.devType = DEV_TYPE_IPC;
    record.httpPort = 80;
    return record;
}

std::vector<uint8_t> MakeReply(const DeviceRecord& record) {
    FrameHeader header{};
    header.command = CMD_SEARCH;
    // Counts the record alone, so the whole datagram is 16 bytes longer than this value.
    header.length = sizeof record;
    std::vector<uint8_t> bytes(sizeof header + sizeof record);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &record, sizeof record);
    return bytes;
}

int OpenLoopbackUdpSocket(uint16_t& port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, which makes the kernel choose a port; getsockname then reads
    // back which one it was.
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
    return s;
}

LoopbackResponder::LoopbackResponder(std::vector<Datagram> script) : m_script(std::move(script)) {
    m_socket = OpenLoopbackUdpSocket(m_port);
    // The thread uses m_socket without a lock, so it must start after the socket is stored.
    m_thread = std::thread([this] { Run(); });
}

LoopbackResponder::~LoopbackResponder() {
    m_stop = true;
    // The socket is closed after the join because the thread still polls and sends on it until
    // then. The join waits for at most the current poll or scripted delay.
    m_thread.join();
    close(m_socket);
}

SearchEndpoints LoopbackResponder::Endpoints(uint16_t bindPort) const {
    return SearchEndpoints{INADDR_LOOPBACK, bindPort, INADDR_LOOPBACK, m_port, false};
}

std::vector<std::vector<uint8_t>> LoopbackResponder::Requests() {
    std::lock_guard lock(m_mutex);
    // The copy is made while the lock is held, so the caller can read it while the thread goes on
    // adding requests.
    return m_requests;
}

void LoopbackResponder::Run() {
    while (!m_stop) {
        pollfd wait{m_socket, POLLIN, 0};
        // The 20 ms limit brings the loop back to m_stop when nothing arrives; blocking in
        // recvfrom would leave the destructor waiting in join.
        if (poll(&wait, 1, 20) <= 0) {
            continue;
        }
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
        if (n < 0) {
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            // Stored before the first answer goes out, so whoever has received a reply also finds
            // its request in Requests().
            m_requests.emplace_back(buffer, buffer + n);
        }
        for (const Datagram& d : m_script) {
            // Checked between datagrams so that the rest of a long script does not delay the
            // destructor.
            if (m_stop) {
                return;
            }
            if (d.delayBefore.count() > 0) {
                std::this_thread::sleep_for(d.delayBefore);
            }
            sendto(m_socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }
}

uint16_t FreeUdpPort() {
    uint16_t port = 0;
    close(OpenLoopbackUdpSocket(port));
    return port;
}

}  // namespace lt::testing
