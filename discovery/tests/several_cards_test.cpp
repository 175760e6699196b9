// A PC with two network cards, a device behind each, in network namespaces
// made by the test and joined by bridges that have no physical interface.
// Needs root (as in CI); skipped otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/search_engine.h"
#include "discovery/tests/loopback_responder.h"

using lt::discovery::DefaultSearchEndpoints;
using lt::discovery::FieldText;
using lt::discovery::SearchDevicesFor;
using lt::discovery::SearchEndpoints;

namespace {

// Five namespaces stand for a PC ("pc"), two LANs ("la", "lb") and a device on each ("da", "db").
// The PC has one virtual cable into each LAN's bridge and the device has another, so a broadcast
// on one card reaches only the device behind that card.
class TwoCardLab {
public:
    // The process id keeps test runs that overlap from using each other's names. Removing first
    // clears what a run with the same id may have left behind.
    TwoCardLab() : m_prefix("ltc" + std::to_string(getpid() % 100000)) {
        RemoveAll();
        m_ready = Build();
    }
    ~TwoCardLab() { RemoveAll(); }

    bool Ready() const { return m_ready; }
    std::string Ns(const char* role) const { return m_prefix + role; }

    // Runs `work` on a thread that has joined the namespace; false when it
    // could not join (then `work` does not run).
    bool RunIn(const std::string& ns, const std::function<void()>& work) const {
        bool joined = false;
        // setns moves only the calling thread, so a short-lived thread does the work and the
        // test's own thread stays in its namespace.
        std::thread t([&] {
            int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            joined = setns(fd, CLONE_NEWNET) == 0;
            close(fd);
            if (joined) {
                work();
            }
        });
        // Joining makes it sound to read `joined` and whatever `work` wrote through references.
        t.join();
        return joined;
    }

private:
    bool Run(const std::string& command) const {
        // The output is dropped because some commands are expected to fail, such as deleting a
        // namespace that does not exist.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Collects the commands first and stops at the first that fails. The test is then skipped, and
    // the destructor removes what was already built.
    bool Build() {
        const std::string pc = Ns("pc"), lanA = Ns("la"), lanB = Ns("lb");
        const std::string devA = Ns("da"), devB = Ns("db");
        std::vector<std::string> steps;
        for (const std::string& ns : {pc, lanA, lanB, devA, devB}) {
            steps.push_back("ip netns add " + ns);
            steps.push_back("ip -n " + ns + " link set lo up");
        }
        auto card = [&](const std::string& lan, const char* pcIf, const std::string& dev,
                        const char* subnet) {
            steps.push_back("ip -n " + lan + " link add br0 type bridge");
            steps.push_back("ip -n " + lan + " link set br0 up");
            // Creates both ends of the cable at once: one stays in the PC's namespace, and the
            // other, p0, appears in the LAN's.
            steps.push_back("ip -n " + pc + " link add " + pcIf + " type veth peer name p0 netns " +
                            lan);
            steps.push_back("ip -n " + dev + " link add eth0 type veth peer name d0 netns " + lan);
            steps.push_back("ip -n " + lan + " link set p0 master br0 up");
            steps.push_back("ip -n " + lan + " link set d0 master br0 up");
            steps.push_back("ip -n " + pc + " addr add " + subnet + ".1/24 dev " + pcIf);
            steps.push_back("ip -n " + pc + " link set " + pcIf + " up");
            steps.push_back("ip -n " + dev + " addr add " + subnet + ".2/24 dev eth0");
            steps.push_back("ip -n " + dev + " link set eth0 up");
            // The device has no default route, so without this route its broadcast reply would
            // fail as unreachable.
            steps.push_back("ip -n " + dev + " route add 255.255.255.255/32 dev eth0");
        };
        card(lanA, "etha", devA, "10.77.1");
        card(lanB, "ethb", devB, "10.77.2");
        // The default route leaves by the first card only, as on a laptop
        // whose second card is cabled to the camera switch.
        steps.push_back("ip -n " + pc + " route add default dev etha");
        for (const std::string& step : steps) {
            if (!Run(step)) {
                return false;
            }
        }
        return true;
    }

    // Deleting a namespace also takes its bridge and cable ends. Results are ignored, since a role
    // may never have been created.
    void RemoveAll() const {
        for (const char* role : {"pc", "la", "lb", "da", "db"}) {
            Run("ip netns del " + Ns(role));
        }
    }

    std::string m_prefix;
    bool m_ready = false;
};

// Answers one search request with a broadcast reply, as devices do;
// counts `bound` down once its socket listens (or could not).
void AnswerOneSearch(const char* mac, bool& answered, std::latch& bound) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(SEARCH_DEVICE_PORT);
    const bool listening = bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    // Counted down even when the bind failed, or the searching side would wait forever.
    bound.count_down();
    if (!listening) {
        close(s);
        return;
    }
    pollfd wait{s, POLLIN, 0};
    uint8_t request[64];
    // The buffer is larger than the 16-byte request, so a longer datagram is not cut down to 16
    // and mistaken for one. The 2 s limit lets a device that hears nothing finish.
    if (poll(&wait, 1, 2000) == 1 && recv(s, request, sizeof request, 0) == 16) {
        std::vector<uint8_t> reply = lt::testing::MakeReply(lt::testing::MakeRecord(mac));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        to.sin_port = htons(SEARCH_LOCAL_PORT);
        answered = sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to),
                          sizeof to) == static_cast<ssize_t>(reply.size());
    }
    close(s);
}

std::set<std::string> SearchFromPc(const TwoCardLab& lab, bool everyInterface,
                                   bool& bothAnswered) {
    bool answeredA = false, answeredB = false;
    // Both devices must be listening before the request goes out, because a datagram sent to an
    // unbound port is lost.
    std::latch bound(2);
    auto device = [&](const char* role, const char* mac, bool& answered) {
        if (!lab.RunIn(lab.Ns(role), [&] { AnswerOneSearch(mac, answered, bound); })) {
            // When the namespace could not be joined, AnswerOneSearch never ran, so its count is
            // made up here. Each device counts down exactly once either way.
            bound.count_down();
        }
    };
    // std::ref is needed because std::thread copies its arguments, while the lambda takes the flag
    // by reference.
    std::thread deviceA(device, "da", "card-a", std::ref(answeredA));
    std::thread deviceB(device, "db", "card-b", std::ref(answeredB));
    bound.wait();

    std::set<std::string> macs;
    lab.RunIn(lab.Ns("pc"), [&] {
        // The default ports can be used here, as each namespace has its own set of ports.
        SearchEndpoints endpoints = DefaultSearchEndpoints();
        endpoints.everyInterface = everyInterface;
        std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
        int count = SearchDevicesFor(results.data(), std::chrono::milliseconds(700), endpoints);
        for (int i = 0; i < count; ++i) {
            macs.insert(std::string(FieldText(results[i].mac)));
        }
    });
    // The flags are written on the device threads, so they are read only after both joins.
    deviceA.join();
    deviceB.join();
    bothAnswered = answeredA && answeredB;
    return macs;
}

}  // namespace

// Searches the same lab twice, first on every interface and then by the routing table. In the
// second search "db" waits out its 2 s unanswered, so only the MACs found are compared.
TEST(SeveralCards, SearchReachesDevicesBehindEveryCard) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to build network namespaces";
    }
    TwoCardLab lab;
    if (!lab.Ready()) {
        GTEST_SKIP() << "network namespaces are not available here";
    }

    bool bothAnswered = false;
    std::set<std::string> found = SearchFromPc(lab, true, bothAnswered);
    EXPECT_TRUE(bothAnswered);
    EXPECT_EQ(found, (std::set<std::string>{"card-a", "card-b"}));

    // By the routing table alone only the first card's device hears it.
    std::set<std::string> routed = SearchFromPc(lab, false, bothAnswered);
    EXPECT_EQ(routed, (std::set<std::string>{"card-a"}));

    std::optional<std::string> local;
    ASSERT_TRUE(lab.RunIn(lab.Ns("pc"), [&] { local = GetLocalIpText(); }));
    // This is the PC's address on etha, the card that carries the default route.
    EXPECT_EQ(local, "10.77.1.1");
}
