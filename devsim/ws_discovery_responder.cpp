/*
 * Speaks discovery for all emulated devices over one non-blocking UDP socket. Open binds it and
 * registers it with the event loop; the rest depends on what Open leaves behind, the descriptor
 * and the flag that says whether multicast is contained. The loop calls OnEvents, which passes
 * each datagram of acceptable size to Answer, and Answer walks the device list and gives Send one
 * reply per match. Hello and Bye also leave through Send, but go to the configured announce
 * address and are dropped silently when MayAnnounce refuses. Join does nothing until the socket is
 * open.
 */
#include "devsim/ws_discovery_responder.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/local_address.h"
#include "devsim/onvif_identity.h"
#include "onvif/discovery_messages.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::devsim {

using namespace lt::onvif;

namespace {

// Shared by probe replies and Hello, so a device that is not running or is set to be silent shows
// up in neither. Bye tests SpeaksOnvif alone, which lets a device that has already left Running
// still be announced as gone.
bool Answers(const Device& device) {
    return device.config.SpeaksOnvif() && device.status == DeviceStatus::Running &&
           !device.config.faults.silentToSearch;
}

}  // namespace

WsDiscoveryResponder::~WsDiscoveryResponder() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool WsDiscoveryResponder::Open(std::string* error) {
    const OnvifDiscoveryOptions& options = m_impl.Options().onvifDiscovery;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        // The error text is built before this close, since close may overwrite errno. Resetting
        // m_fd makes Join and MayAnnounce treat the responder as not open, and keeps the
        // destructor from closing the descriptor a second time.
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    m_announce.sin_family = AF_INET;
    m_announce.sin_port = htons(options.announcePort);
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1 ||
        inet_pton(AF_INET, options.announceAddress.c_str(), &m_announce.sin_addr) != 1) {
        // inet_pton reports malformed text by returning 0 and leaves errno alone, so errno is set
        // here to give fail a fitting message.
        errno = EINVAL;
        return fail("ONVIF discovery address");
    }
    m_contained = BroadcastIsContained();
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return fail("ONVIF discovery socket");
    }
    // Has to be set before bind, which is where the kernel looks at it.
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A Probe to a thousand devices is a burst of a thousand answers.
    int buffer = 4 << 20;
    setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Inside the namespace's bridge the probes and announcements travel one
    // hop; a multicast TTL of 1 keeps them off any router.
    unsigned char ttl = 1;
    setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail("ONVIF discovery bind " + options.bindAddress + ":" +
                    std::to_string(options.port));
    }
    // With a configured port of 0 the kernel picks a free one at bind; reading the address back
    // gives Port() the real number in either case.
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (!m_impl.Loop().Watch(m_fd, EPOLLIN, this)) {
        return fail("ONVIF discovery watch");
    }
    return true;
}

bool WsDiscoveryResponder::MayAnnounce() const {
    // Multicast from a namespace with a physical interface would reach a
    // real network; a loopback destination never leaves the host.
    bool loopback = (ntohl(m_announce.sin_addr.s_addr) >> 24) == 127;
    return m_fd >= 0 && (loopback || m_contained);
}

void WsDiscoveryResponder::Join(const std::string& ip) {
    if (m_fd < 0 || !m_contained || m_joined.count(ip) != 0) {
        return;
    }
    ip_mreq membership{};
    inet_pton(AF_INET, DISCOVERY_GROUP, &membership.imr_multiaddr);
    if (inet_pton(AF_INET, ip.c_str(), &membership.imr_interface) != 1) {
        return;
    }
    // Two devices on one interface join once: the second gets EADDRINUSE.
    if (setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 ||
        errno == EADDRINUSE) {
        // Recorded only on success, so an address whose join failed is tried again at the next
        // call.
        m_joined.insert(ip);
    }
}

void WsDiscoveryResponder::OnEvents(uint32_t) {
    // Bounded, so a flood of datagrams cannot keep the loop from the rest.
    for (int i = 0; i < 64; ++i) {
        char datagram[MAX_DATAGRAM_BYTES + 1];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer is
        // shorter, which is how the check below recognises an oversized one. A negative result,
        // the usual sign of an empty queue, ends the round.
        ssize_t size = recvfrom(m_fd, datagram, sizeof datagram, MSG_DONTWAIT | MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) {
            return;
        }
        if (static_cast<size_t>(size) > MAX_DATAGRAM_BYTES) {
            continue;  // over the bound: dropped unread
        }
        Answer(std::string(datagram, static_cast<size_t>(size)), from);
    }
}

void WsDiscoveryResponder::Answer(const std::string& datagram, const sockaddr_in& from) {
    std::optional<Probe> probe = ParseProbe(datagram);
    if (!probe) {
        return;  // Hello, Bye, ProbeMatches of others, or malformed
    }
    for (const auto& device : m_impl.Devices()) {
        if (!Answers(*device)) {
            continue;
        }
        DiscoveryTarget target = MakeDiscoveryTarget(*device);
        if (!Matches(*probe, target)) {
            continue;
        }
        // Each match gets a message id of its own and carries the Probe's id, so the sender can
        // tell what is being answered. Three matching devices produce three datagrams. The target
        // is moved from here, so it must not be used after this line.
        ProbeMatches matches{NewMessageId(), probe->messageId, {std::move(target)}};
        Send(WriteProbeMatches(matches), from, device->config.ip);
    }
}

void WsDiscoveryResponder::Hello(const Device& device) {
    if (MayAnnounce() && Answers(device)) {
        Send(WriteHello({NewMessageId(), MakeDiscoveryTarget(device)}), m_announce,
             device.config.ip);
    }
}

void WsDiscoveryResponder::Bye(const Device& device) {
    if (MayAnnounce() && device.config.SpeaksOnvif()) {
        Send(WriteBye({NewMessageId(), device.onvif.endpoint}), m_announce, device.config.ip);
    }
}

void WsDiscoveryResponder::Send(const std::string& datagram, const sockaddr_in& to,
                                const std::string& fromIp) {
    // Sent from the device's own address, as a camera of its own would.
    in_addr source{};
    inet_pton(AF_INET, fromIp.c_str(), &source);
    // The outgoing multicast interface is a setting of the shared socket and outlasts the call, so
    // it is set anew before each multicast send; otherwise the previous device's choice would
    // apply.
    if (IN_MULTICAST(ntohl(to.sin_addr.s_addr))) {
        setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof source);
    }
    char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec part{const_cast<char*>(datagram.data()), datagram.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counted for the buffer.
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst sets the source address for this one datagram, so a single socket can speak for
    // many devices without being bound again.
    info.ipi_spec_dst = source;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    sendmsg(m_fd, &message, 0);
}

}  // namespace lt::devsim
