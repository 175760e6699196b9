// devsim's ONVIF cameras against ONVIF software no one here wrote, on a LAN
// of network namespaces of the test's own: `onvif-util` (onvif-tools) as
// the client, `wsdd` as a foreign WS-Discovery responder beside the
// cameras. What each command does is checked on the device's side. Needs
// root with working `ip netns`; skipped otherwise.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "devsim/emulator.h"
#include "devsim/tests/namespace_lan.h"
#include "onvif/discovery_messages.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::devsim::testing {
namespace {

using namespace std::chrono_literals;
using namespace lt::onvif;

// What `command` printed, standard error included.
std::string Output(const std::string& command) {
    // In a pipeline or list the redirection applies to the last command only. For Session that is
    // onvif-util, whose error messages are the part worth seeing when a check fails.
    return CommandOutput(command + " 2>&1");
}

// Compares whole lines, so a log line with more text after the operation's name does not count.
// The checks for refused logins depend on this.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Puts the emulator, the client and wsdd on three hosts of a private LAN. The emulator runs inside
// the test process with its sockets in the "cam" namespace, while onvif-util and wsdd are started
// as programs in theirs. Tests therefore act from outside through Session and ListCameras, and
// read the effect directly from the emulator through Snapshot, Operations and WaitFor.
class OnvifPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !m_lan.Available()) {
            // The skip leaves SetUp before anything is built. TearDown still runs, so it has to
            // cope with a missing emulator and no wsdd.
            GTEST_SKIP() << "needs root with working ip netns";
        }
        for (const char* peer : {"onvif-util", "wsdd"}) {
            // A missing program fails the test and does not skip it, so a machine that could run
            // these tests cannot pass over them unnoticed.
            ASSERT_EQ(RunQuietly(std::string("command -v ") + peer), 0)
                << peer << " is missing (scripts/install-deps installs it)";
        }
        // On each host a route that lets multicast out of its interface: the
        // default route on the client's, which onvif-util needs (it crashes
        // on a host whose first route is not the default one).
        std::vector<NamespaceLan::Host> hosts;
        for (const auto& [host, address] : HOSTS) {
            hosts.push_back({host, address, std::string(host) == "pc" ? "default" : "224.0.0.0/4"});
        }
        ASSERT_TRUE(m_lan.Build(hosts));
        StartCameras();
    }

    // The emulator goes first, while the namespace that holds its sockets and addresses still
    // exists; the LAN is removed last.
    void TearDown() override {
        if (m_emulator) {
            m_emulator.reset();
        }
        StopWsdd();
        m_lan.Remove();
    }

    std::string Ns(const std::string& host) const { return m_lan.Ns(host); }

    void StartCameras() {
        EmulatorOptions options;
        // Switches off only the native discovery. The ONVIF one keeps its default settings, so
        // foreign clients can find it at the standard group and port.
        options.discovery.enabled = false;
        options.manageAddresses = true;
        // A socket belongs to the network namespace its thread is in when it is created, so the
        // emulator is both built and started inside this call.
        InNamespace(Ns("cam"), [&] {
            m_emulator = std::make_unique<Emulator>(options);
            auto camera = [](const std::string& ip, const std::string& name,
                             const std::string& hardware, int64_t offset) {
                DeviceConfig config;
                config.protocols = Protocols::Onvif;
                config.ip = ip;
                // Every camera can use port 80, as each has an address of its own. Session passes
                // onvif-util the bare address, with no port.
                config.httpPort = 80;
                config.password = "secret";
                config.rebootMs = 300;
                config.onvif.name = name;
                config.onvif.hardware = hardware;
                config.onvif.clockOffsetSeconds = offset;
                return config;
            };
            // The clocks are wrong on purpose, one behind and one ahead, so that reading and
            // syncing the time have something to show.
            m_gate = m_emulator->AddDevice(camera("10.56.0.11", "GateCam", "TC100", -600));
            m_yard = m_emulator->AddDevice(camera("10.56.0.12", "YardCam", "TC200", 900));
            DeviceConfig dual = camera("10.56.0.13", "DualCam", "TC300", 0);
            dual.protocols = Protocols::Both;
            m_dual = m_emulator->AddDevice(dual);
            DeviceConfig native;
            native.ip = "10.56.0.20";
            m_native = m_emulator->AddDevice(native);
            std::string error;
            m_started = m_emulator->Start(&error);
        });
        // Checked out here because a fatal assertion inside the lambda would leave only the
        // lambda, not this method.
        ASSERT_TRUE(m_started);
        // A refused device has a negative index, so the smallest of the four speaks for all.
        ASSERT_GE(std::min({m_gate, m_yard, m_dual, m_native}), 0);
    }

    // One onvif-util session with a login, its commands on standard input.
    std::string Session(const std::string& ip, const std::string& commands,
                        const std::string& password = "secret") {
        // The commands are a printf format inside single quotes: the "\\n" of the C++ literal
        // reaches the shell as \n and printf makes it a newline. Commands must therefore hold no %
        // or single quote. The final quit ends the session, and timeout bounds one that hangs.
        return Output("printf '" + commands + "quit\\n' | ip netns exec " + Ns("pc") +
                      " timeout 60 onvif-util -u admin -p " + password + " " + ip);
    }

    std::string ListCameras() {
        return Output("ip netns exec " + Ns("pc") + " timeout 60 onvif-util -a");
    }

    void StartWsdd() {
        // The shell leaves wsdd running in the background and prints its process id, which is all
        // that Output reads. As `ip netns exec` replaces itself with the program, that id is
        // wsdd's own and can be signalled directly.
        std::string command = "ip netns exec " + Ns("wsdd") +
                              " wsdd -4 -i wsdd0 -n PEERHOST >/dev/null 2>&1 & echo $!";
        m_wsdd = std::atoi(Output(command).c_str());
    }

    void StopWsdd() {
        // kill with 0 would signal the test's own process group, hence the check. Clearing the id
        // lets TearDown call this again after a test has already stopped wsdd.
        if (m_wsdd > 0) {
            kill(m_wsdd, SIGTERM);
            m_wsdd = 0;
        }
    }

    bool WaitFor(int device, const std::function<bool(const DeviceSnapshot&)>& condition) {
        // Longer than in the loopback tests, since a real reboot of the camera and an outside
        // program may both lie in between.
        return m_emulator->WaitFor(device, condition, 30s);
    }

    static constexpr std::pair<const char*, const char*> HOSTS[] = {
        {"cam", "10.56.0.2"}, {"pc", "10.56.0.100"}, {"wsdd", "10.56.0.50"}};

    // The process id keeps the namespaces of parallel runs apart, and the modulo limits it to five
    // digits: 1234567 gives "ltp34567".
    NamespaceLan m_lan{"ltp" + std::to_string(getpid() % 100000)};
    bool m_started = false;
    std::unique_ptr<Emulator> m_emulator;
    int m_gate = -1, m_yard = -1, m_dual = -1, m_native = -1;
    pid_t m_wsdd = 0;
};

TEST_F(OnvifPeersTest, ListingFindsEveryCameraByName) {
    // Started before the listing, so that a responder that is no camera is on the LAN while
    // onvif-util searches.
    StartWsdd();
    std::string listing = ListCameras();
    // The gate, yard and dual cameras; the two checks at the end name the devices that must not be
    // counted.
    EXPECT_NE(listing.find("Found 3 cameras"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10.56.0.11 (GateCam TC100)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10.56.0.12 (YardCam TC200)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10.56.0.13 (DualCam TC300)"), std::string::npos) << listing;
    // Neither the native-only device nor the computer that wsdd announces.
    EXPECT_EQ(listing.find("10.56.0.20"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("10.56.0.50"), std::string::npos) << listing;
}

TEST_F(OnvifPeersTest, SessionReadsTimeAndNetworkOnTheDevice) {
    // Drops earlier log lines, so the operations found below come from this session.
    m_emulator->ClearOperations(m_gate);
    const auto started = std::chrono::steady_clock::now();
    std::string output = Session("10.56.0.11", "get time\\nget network\\n");
    const auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    // The camera's clock runs 600 s behind. onvif-util reads its own clock
    // and the camera's at two moments of the session, in whole seconds: on a
    // busy machine the offset it shows is off by up to the session's length,
    // give or take a second of rounding.
    const size_t offsetAt = output.find("Time Offset: ");
    ASSERT_NE(offsetAt, std::string::npos) << output;
    // 13 is the length of "Time Offset: ". strtol reads the sign and digits and stops at whatever
    // follows.
    const long offset = std::strtol(output.c_str() + offsetAt + 13, nullptr, 10);
    // For a session of 2 s the accepted range is -603 to -597.
    EXPECT_GE(offset, -601 - took) << output;
    EXPECT_LE(offset, -599 + took) << output;
    EXPECT_NE(output.find("IP Address: 10.56.0.11"), std::string::npos) << output;
    std::vector<std::string> operations = m_emulator->Operations(m_gate);
    for (const char* seen : {"ONVIF GetSystemDateAndTime", "ONVIF GetDeviceInformation",
                             "ONVIF GetNetworkInterfaces", "ONVIF GetNetworkDefaultGateway",
                             "ONVIF GetDNS"}) {
        EXPECT_TRUE(Has(operations, seen)) << seen;
    }
}

TEST_F(OnvifPeersTest, WrongLoginIsRefusedOnTheDevice) {
    m_emulator->ClearOperations(m_gate);
    // The output is ignored: what counts is whether the device let the operation through.
    Session("10.56.0.11", "get network\\n", "wrong");
    std::vector<std::string> operations = m_emulator->Operations(m_gate);
    // Holds because a refused request is not logged as the bare operation name, which is the line
    // Has looks for.
    EXPECT_FALSE(Has(operations, "ONVIF GetNetworkInterfaces"));
    EXPECT_TRUE(std::any_of(operations.begin(), operations.end(), [](const std::string& line) {
        return line.find("refused: not authorized") != std::string::npos;
    }));
}

TEST_F(OnvifPeersTest, SyncTimeSetsTheClock) {
    // Makes sure the clock is wrong to begin with; otherwise the check below would pass without
    // any sync.
    ASSERT_EQ(m_emulator->Snapshot(m_yard).clockOffsetSeconds, 900);
    Session("10.56.0.12", "sync_time\\n");
    ASSERT_TRUE(WaitFor(m_yard, [](const DeviceSnapshot& s) {
        // The sync may land on either side of zero, so the size of the offset is compared.
        return std::llabs(s.clockOffsetSeconds) <= 5;
    })) << m_emulator->Snapshot(m_yard).clockOffsetSeconds;
}

TEST_F(OnvifPeersTest, SetPasswordChangesTheLogin) {
    std::string output = Session("10.56.0.12", "set password Yard-2027\\n");
    ASSERT_TRUE(WaitFor(m_yard, [](const DeviceSnapshot& s) {
        return s.config.password == "Yard-2027";
    })) << output;
    // The old login no longer opens a session; the new one does.
    m_emulator->ClearOperations(m_yard);
    Session("10.56.0.12", "get network\\n");
    // Has to be checked before the next session, which writes this very line to the same log.
    EXPECT_FALSE(Has(m_emulator->Operations(m_yard), "ONVIF GetNetworkInterfaces"));
    Session("10.56.0.12", "get network\\n", "Yard-2027");
    EXPECT_TRUE(Has(m_emulator->Operations(m_yard), "ONVIF GetNetworkInterfaces"));
}

TEST_F(OnvifPeersTest, SetIpAddressMovesTheCamera) {
    std::string output = Session("10.56.0.11", "set ip_address 10.56.0.31\\n");
    ASSERT_TRUE(WaitFor(m_gate, [](const DeviceSnapshot& s) {
        // The address alone is not enough: the camera must be running with its HTTP port bound
        // again before the listing can find it.
        return s.status == DeviceStatus::Running && s.config.ip == "10.56.0.31" &&
               s.boundHttpPort == 80;
    })) << output;
    EXPECT_TRUE(Has(m_emulator->Operations(m_gate), "ONVIF SetNetworkInterfaces 10.56.0.31/24"));
    // Found again at its new address.
    std::string listing = ListCameras();
    EXPECT_NE(listing.find("10.56.0.31 (GateCam TC100)"), std::string::npos) << listing;
}

TEST_F(OnvifPeersTest, RebootRestartsTheCamera) {
    // Taken before the session, so that the wait needs one more reboot than there had been.
    int before = m_emulator->Snapshot(m_dual).rebootCount;
    // The "yes" answers the question onvif-util asks before it reboots a camera.
    std::string output = Session("10.56.0.13", "reboot\\nyes\\n");
    ASSERT_TRUE(WaitFor(m_dual, [before](const DeviceSnapshot& s) {
        return s.rebootCount > before && s.status == DeviceStatus::Running;
    })) << output;
    EXPECT_TRUE(Has(m_emulator->Operations(m_dual), "ONVIF SystemReboot"));
    EXPECT_EQ(m_emulator->Snapshot(m_dual).config.ip, "10.56.0.13");
}

// wsdd announces a computer: its Hello, its ProbeMatches and its Bye must
// read as well-formed WS-Discovery that is no camera.
TEST_F(OnvifPeersTest, WsddBesideTheCamerasIsNoCamera) {
    int listener = -1;
    int prober = -1;
    // The sockets stay in the pc's namespace after this call, so the rest of the test can use them
    // from its own. The listener is opened before wsdd starts, as the Hello is sent at startup and
    // would be missed otherwise.
    InNamespace(Ns("pc"), [&] {
        listener = OpenDiscoveryListener("10.56.0.100");
        prober = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    });
    ASSERT_GE(listener, 0);
    ASSERT_GE(prober, 0);
    auto receive = [](int fd, std::chrono::milliseconds watchdog) -> std::optional<std::string> {
        pollfd wait{fd, POLLIN, 0};
        // Silence for the whole time and a failed poll both give nullopt.
        if (poll(&wait, 1, static_cast<int>(watchdog.count())) != 1) {
            return std::nullopt;
        }
        // One recv takes one datagram, and whatever does not fit the buffer is lost, so it has the
        // full size allowed for a datagram.
        std::string datagram(MAX_DATAGRAM_BYTES, '\0');
        ssize_t size = recv(fd, datagram.data(), datagram.size(), 0);
        if (size < 0) {
            return std::nullopt;
        }
        datagram.resize(static_cast<size_t>(size));
        return datagram;
    };

    StartWsdd();
    std::optional<Hello> hello;
    // The group carries other messages too, so whatever does not parse as a Hello is passed over.
    // The 20 s apply to each datagram, not to the whole loop.
    while (!hello) {
        std::optional<std::string> datagram = receive(listener, 20s);
        ASSERT_TRUE(datagram) << "no Hello from wsdd";
        hello = ParseHello(*datagram);
        if (hello) {
            std::printf("wsdd Hello: %s\n", datagram->c_str());
        }
    }
    for (const QualifiedName& type : hello->target.types) {
        EXPECT_NE(type, NetworkVideoTransmitterType());
        std::printf("wsdd type {%s}%s\n", type.ns.c_str(), type.name.c_str());
    }

    // A camera Probe, then the Probe Windows sends for computers. Every
    // answer to either is kept by the Probe it answers, until wsdd has
    // answered the second and every camera the first.
    std::set<std::pair<std::string, std::string>> answers;  // RelatesTo, endpoint
    auto send = [&](const Probe& message) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(DISCOVERY_PORT);
        inet_pton(AF_INET, DISCOVERY_GROUP, &group.sin_addr);
        std::string datagram = WriteProbe(message);
        sendto(prober, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group);
    };
    Probe cameras = MakeCameraProbe();
    Probe computers{NewMessageId(), {{NS_DEVICES_PROFILE, "Device"}}, {}};
    send(cameras);
    send(computers);
    const std::string wsddEndpoint = hello->target.endpoint;
    // Four pairs have to arrive: wsdd for the computer Probe and three cameras for their own.
    // Keeping the Probe's id with the endpoint tells apart answers by the same responder to
    // different Probes.
    std::set<std::pair<std::string, std::string>> wanted = {{computers.messageId, wsddEndpoint}};
    for (int device : {m_gate, m_yard, m_dual}) {
        wanted.insert({cameras.messageId, m_emulator->Snapshot(device).onvifEndpoint});
    }
    // Answers may come in any order and more than once; the set drops repeats, and answers nobody
    // asked for here do no harm.
    auto answered = [&] {
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const auto& answer) { return answers.count(answer) != 0; });
    };
    while (!answered()) {
        std::optional<std::string> reply = receive(prober, 20s);
        ASSERT_TRUE(reply) << "not every Probe was answered";
        std::optional<ProbeMatches> matches = ParseProbeMatches(*reply);
        ASSERT_TRUE(matches) << *reply;
        for (const DiscoveryTarget& target : matches->matches) {
            answers.insert({matches->relatesTo, target.endpoint});
            if (target.endpoint == wsddEndpoint) {
                std::printf("wsdd ProbeMatches: %s\n", reply->c_str());
                EXPECT_EQ(std::count(target.types.begin(), target.types.end(),
                                     NetworkVideoTransmitterType()),
                          0);
            }
        }
    }
    // Looked at only after wsdd has answered the Probe that was sent second, so it has
    // demonstrably been listening and replying.
    EXPECT_EQ(answers.count({cameras.messageId, wsddEndpoint}), 0u);

    // SIGTERM lets wsdd take its leave with a Bye. The listener may have queued other messages in
    // the meantime, which the loop skips.
    StopWsdd();
    std::optional<Bye> bye;
    while (!bye) {
        std::optional<std::string> datagram = receive(listener, 20s);
        ASSERT_TRUE(datagram) << "no Bye from wsdd";
        bye = ParseBye(*datagram);
        if (bye) {
            std::printf("wsdd Bye: %s\n", datagram->c_str());
        }
    }
    // The same endpoint as in the Hello shows that this Bye is wsdd's and not some camera's.
    EXPECT_EQ(bye->endpoint, hello->target.endpoint);
    close(listener);
    close(prober);
}

}  // namespace
}  // namespace lt::devsim::testing
