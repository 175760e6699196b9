#include "devsim/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace lt::devsim {

namespace {

// The interface holding `ip`, or the first IPv4 interface that is up and not
// loopback when `ip` is nowhere; empty when there is neither.
std::string InterfaceFor(const std::string& ip) {
    in_addr wanted{};
    bool haveWanted = inet_pton(AF_INET, ip.c_str(), &wanted) == 1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string exact;
    std::string fallback;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        auto* address = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        if (haveWanted && address->sin_addr.s_addr == wanted.s_addr && exact.empty()) {
            exact = it->ifa_name;
        }
        if (fallback.empty() && (it->ifa_flags & IFF_UP) && !(it->ifa_flags & IFF_LOOPBACK)) {
            fallback = it->ifa_name;
        }
    }
    freeifaddrs(list);
    return exact.empty() ? fallback : exact;
}

// Runs a program found on PATH and waits for it; spawned rather than forked,
// since the caller is one thread of a process with several.
bool RunCommand(const char* const argv[]) {
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool IsLocalAddress(const std::string& ip) {
    in_addr wanted{};
    if (inet_pton(AF_INET, ip.c_str(), &wanted) != 1) {
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) {
            found = reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
        }
    }
    freeifaddrs(list);
    return found;
}

namespace {

// An interface is physical when sysfs places it outside the virtual devices.
// A name that sysfs does not know (a sysfs of another namespace) is none of
// that namespace's devices, so it counts as virtual.
bool IsPhysicalInterface(const char* name) {
    std::string path = std::string("/sys/class/net/") + name;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return false;
    }
    return std::strstr(resolved, "/devices/virtual/") == nullptr;
}

}  // namespace

bool BroadcastIsContained() {
    struct stat own {};
    struct stat root {};
    // The calling thread's namespace, which its sockets live in: a thread
    // may have entered another one than the process's first thread.
    if (stat("/proc/thread-self/ns/net", &own) == 0 && stat("/proc/1/ns/net", &root) == 0 &&
        own.st_ino == root.st_ino && own.st_dev == root.st_dev) {
        return false;  // the root namespace
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool contained = true;
    for (ifaddrs* it = list; it != nullptr && contained; it = it->ifa_next) {
        if (!(it->ifa_flags & IFF_LOOPBACK) && IsPhysicalInterface(it->ifa_name)) {
            contained = false;
        }
    }
    freeifaddrs(list);
    return contained;
}

bool AddLocalAddress(const std::string& ip, const std::string& mask, const std::string& nearIp,
                     std::string* error) {
    if (IsLocalAddress(ip)) {
        return true;
    }
    std::string device = InterfaceFor(nearIp);
    if (device.empty()) {
        if (error != nullptr) {
            *error = "no interface to put " + ip + " on";
        }
        return false;
    }
    in_addr maskValue{};
    int prefix = 24;
    if (inet_pton(AF_INET, mask.c_str(), &maskValue) == 1) {
        prefix = std::popcount(static_cast<uint32_t>(maskValue.s_addr));
    }
    std::string address = ip + "/" + std::to_string(prefix);
    const char* argv[] = {"ip", "addr", "add", address.c_str(), "dev", device.c_str(), nullptr};
    if (!RunCommand(argv) && !IsLocalAddress(ip)) {
        if (error != nullptr) {
            *error = "cannot add " + address + " to " + device;
        }
        return false;
    }
    return true;
}

}  // namespace lt::devsim
