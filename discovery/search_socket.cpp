#include "discovery/search_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lt::discovery {

int OpenSearchSocket(const SearchEndpoints& endpoints) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(endpoints.bindAddress);
    local.sin_port = htons(endpoints.bindPort);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const int failure = errno;
        close(s);
        errno = failure;
        return -1;
    }
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return s;
}

int EnlargeReceiveBuffer(int socket) {
    int wanted = SEARCH_RECEIVE_BUFFER_BYTES;
    // SO_RCVBUFFORCE passes net.core.rmem_max when the process may (root in
    // its network namespace); otherwise SO_RCVBUF is capped at rmem_max.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
    // Read back because the kernel may grant less than was asked without reporting an error; stays
    // 0 if the query fails.
    int granted = 0;
    socklen_t length = sizeof granted;
    getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    return granted;
}

bool SearchReceiveBufferShort() {
    // A socket of its own, never bound: it takes no port and sends nothing.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // With no socket there is nothing to measure, and the answer is the same as for a sufficient
    // buffer.
    if (s < 0) {
        return false;
    }
    // With net.core.rmem_max at 212992 and no privilege to pass it, the reported size is 425984,
    // well below the 8388608 of a full grant.
    int granted = EnlargeReceiveBuffer(s);
    close(s);
    // The kernel reports twice what it granted to the request.
    return granted < 2 * SEARCH_RECEIVE_BUFFER_BYTES;
}

namespace {

struct BroadcastInterface {
    unsigned index;
    in_addr address;
};

// Every IPv4 interface that is up, can broadcast (or, for a multicast
// destination, send multicast) and is not loopback, once each (an interface
// with several addresses sends from its first).
std::vector<BroadcastInterface> BroadcastInterfaces(unsigned needed) {
    std::vector<BroadcastInterface> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return found;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & needed) || (flags & IFF_LOOPBACK)) {
            continue;
        }
        unsigned index = if_nametoindex(entry->ifa_name);
        if (index == 0) {
            continue;
        }
        bool known = false;
        for (const BroadcastInterface& i : found) {
            known = known || i.index == index;
        }
        if (!known) {
            found.push_back({index, reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr});
        }
    }
    freeifaddrs(list);
    return found;
}

// Sends one copy through `via` by attaching an IP_PKTINFO control message, which picks the
// outgoing interface for this datagram alone and leaves the socket's settings as they were. True
// only when the whole datagram was accepted for sending.
bool SendOnInterface(int socket, const sockaddr_in& to, const BroadcastInterface& via,
                     const uint8_t* data, size_t size) {
    iovec payload{const_cast<uint8_t*>(data), size};
    // Aligned for cmsghdr because the header is written in place inside these bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both must be set before this.
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(via.index);
    // On sending, ipi_spec_dst sets the local source address, not the destination.
    info.ipi_spec_dst = via.address;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return sendmsg(socket, &message, 0) == static_cast<ssize_t>(size);
}

}  // namespace

int SendToDestination(int socket, const SearchEndpoints& endpoints, const uint8_t* data,
                      size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(endpoints.destination);
    to.sin_port = htons(endpoints.destinationPort);

    const bool multicast = IN_MULTICAST(endpoints.destination);
    if (endpoints.everyInterface && (endpoints.destination == INADDR_BROADCAST || multicast)) {
        bool sent = false;
        for (const BroadcastInterface& via :
             BroadcastInterfaces(multicast ? IFF_MULTICAST : IFF_BROADCAST)) {
            sent = SendOnInterface(socket, to, via, data, size) || sent;
        }
        if (sent) {
            return 0;
        }
    }
    if (sendto(socket, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        return errno;
    }
    return 0;
}

}  // namespace lt::discovery
