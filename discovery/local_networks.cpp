/*
 * Lists address and mask for each IPv4 address of an interface that is up, loopback included; the
 * result is empty when the system's list cannot be read.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "discovery/address_plan.h"

namespace lt::discovery {

std::vector<Subnet> LocalNetworks() {
    std::vector<Subnet> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return networks;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
            entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        Subnet subnet;
        subnet.address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        subnet.mask = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        networks.push_back(subnet);
    }
    freeifaddrs(list);
    return networks;
}

}  // namespace lt::discovery
