/*
 * Walks the system's interface list once for this machine's IPv4 address text, remembering the
 * first loopback address in case the walk ends with nothing better.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "discovery/search_engine.h"

// Resolving the host name gives 127.0.1.1 on typical Linux hosts, so the
// interfaces are asked directly.
std::optional<std::string> GetLocalIpText() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> loopback;
    std::optional<std::string> found;
    // Stops at the first non-loopback hit, so with several network cards the list order decides.
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the pointer is tested before the family is
        // read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const in_addr& address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) {
            continue;
        }
        if (entry->ifa_flags & IFF_LOOPBACK) {
            if (!loopback) {
                loopback = text;
            }
        } else {
            found = text;
        }
    }
    freeifaddrs(list);
    return found ? found : loopback;
}
