// A LAN of network namespaces for one test: a bridge in a namespace of its
// own, one veth pair per host, each host with its address and the route that
// lets its broadcast or multicast out, all removed again. The caller runs as
// root with working `ip netns`.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devsim/tests/demo_lan_fixture.h"
#include "onvif/namespaces.h"

namespace lt::devsim::testing {

// What `command` printed on standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    pclose(pipe);
    return text;
}

// Runs `work` on a thread of its own inside the namespace `name`; what it
// opens there (sockets, threads) stays in that namespace.
template <typename Work>
bool InNamespace(const std::string& name, Work work) {
    bool entered = false;
    std::thread thread([&] {
        int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            return;
        }
        close(fd);
        entered = true;
        work();
    });
    thread.join();
    return entered;
}

// A socket in the calling thread's namespace that hears WS-Discovery's
// multicast (Hello, Bye, Probes) on the interface that holds `address`;
// -1 when it cannot be made.
inline int OpenDiscoveryListener(const char* address) {
    int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(lt::onvif::DISCOVERY_PORT);
    ip_mreq membership{};
    inet_pton(AF_INET, lt::onvif::DISCOVERY_GROUP, &membership.imr_multiaddr);
    inet_pton(AF_INET, address, &membership.imr_interface);
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(listener, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

class NamespaceLan {
public:
    struct Host {
        std::string name;     // the namespace is PREFIX-name, its interface name0
        std::string address;  // on a /24
        std::string route;    // "default" or a prefix such as 224.0.0.0/4
    };

    explicit NamespaceLan(std::string prefix) : m_prefix(std::move(prefix)) {}
    ~NamespaceLan() { Remove(); }
    NamespaceLan(const NamespaceLan&) = delete;
    NamespaceLan& operator=(const NamespaceLan&) = delete;

    // False when no namespace can be made here (no root, no `ip netns`).
    [[nodiscard]] bool Available() {
        m_made = RunQuietly("ip netns add " + Ns("lan")) == 0;
        return m_made;
    }

    // Each host's interface has a name of its own, which no interface of the
    // machine has: the emulator's check that its multicast stays inside
    // reads /sys, which shows the machine's interfaces.
    ::testing::AssertionResult Build(const std::vector<Host>& hosts) {
        m_hosts = hosts;
        const std::string lan = "ip -n " + Ns("lan");
        std::vector<std::string> commands = {lan + " link set lo up",
                                             lan + " link add br0 type bridge",
                                             lan + " link set br0 up"};
        for (const Host& host : hosts) {
            const std::string ns = Ns(host.name);
            const std::string eth = host.name + "0";
            for (const std::string& command :
                 {"ip netns add " + ns, "ip -n " + ns + " link set lo up",
                  lan + " link add " + host.name + " type veth peer name " + eth + " netns " + ns,
                  lan + " link set " + host.name + " master br0",
                  lan + " link set " + host.name + " up", "ip -n " + ns + " link set " + eth + " up",
                  "ip -n " + ns + " addr add " + host.address + "/24 dev " + eth,
                  "ip -n " + ns + " route add " + host.route + " dev " + eth}) {
                commands.push_back(command);
            }
        }
        for (const std::string& command : commands) {
            ::testing::AssertionResult done = Succeeds(command);
            if (!done) {
                return done;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Ends every process left in the hosts' namespaces and removes them.
    void Remove() {
        if (!m_made) {
            return;
        }
        for (const Host& host : m_hosts) {
            RunQuietly("ip netns pids " + Ns(host.name) + " | xargs -r kill -9");
            RunQuietly("ip netns del " + Ns(host.name));
        }
        RunQuietly("ip netns del " + Ns("lan"));
        m_made = false;
    }

    std::string Ns(const std::string& host) const { return m_prefix + "-" + host; }

private:
    std::string m_prefix;
    std::vector<Host> m_hosts;
    bool m_made = false;
};

}  // namespace lt::devsim::testing
