/*
 * Records the UDP traffic of one interface in another network namespace on a thread of its own.
 * The constructor returns at once, so a caller waits on Ready before causing traffic and then
 * copies the list with Datagrams. The thread reports its start through m_state, appends under
 * m_mutex and runs until the destructor sets m_stop.
 */
#include "cli/tests/wire_capture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace lt::cli::testing {

// The names are captured by value because the thread may outlive the caller's strings. m_thread is
// the last member declared, so the others exist before Run uses them.
WireCapture::WireCapture(const std::string& netns, const std::string& interface)
    : m_thread([this, netns, interface] { Run(netns, interface); }) {}

WireCapture::~WireCapture() {
    m_stop = true;
    m_thread.join();
}

// Blocks until Run has left state 0, which it does on success and on each failure path.
bool WireCapture::Ready() {
    while (m_state.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_state.load() == 1;
}

std::vector<CapturedDatagram> WireCapture::Datagrams() {
    std::lock_guard lock(m_mutex);
    return m_datagrams;
}

void WireCapture::Run(const std::string& netns, const std::string& interface) {
    const int nsFd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    // A network namespace joined by setns belongs to this thread alone.
    if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
        if (nsFd >= 0) {
            close(nsFd);
        }
        m_state = -1;
        return;
    }
    close(nsFd);
    // SOCK_DGRAM removes the link-layer header, so a packet starts at its IP header.
    const int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    if (s < 0 || where.sll_ifindex == 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (s >= 0) {
            close(s);
        }
        m_state = -1;
        return;
    }
    m_state = 1;
    while (!m_stop) {
        pollfd ready{s, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stop on a quiet interface, so the destructor's
        // join does not hang.
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        uint8_t packet[2048];
        const ssize_t size = recv(s, packet, sizeof packet, 0);
        if (size < static_cast<ssize_t>(sizeof(iphdr))) {
            continue;
        }
        const auto* ip = reinterpret_cast<const iphdr*>(packet);
        // ihl counts 32-bit words: 5 means a 20-byte header, and more means IP options that must
        // be skipped.
        const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
        if (ip->protocol != IPPROTO_UDP || static_cast<size_t>(size) < ipLength + sizeof(udphdr)) {
            continue;
        }
        const auto* udp = reinterpret_cast<const udphdr*>(packet + ipLength);
        CapturedDatagram datagram;
        datagram.destinationPort = ntohs(udp->dest);
        datagram.payload.assign(packet + ipLength + sizeof(udphdr), packet + size);
        std::lock_guard lock(m_mutex);
        m_datagrams.push_back(std::move(datagram));
    }
    close(s);
}

}  // namespace lt::cli::testing
