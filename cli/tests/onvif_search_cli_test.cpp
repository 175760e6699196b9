// lan-trevisk-cli's search on a LAN of network namespaces of the test's own,
// with real multicast and broadcast across a bridge: devsim's native and
// ONVIF devices, one that speaks both, and `wsdd` announcing a computer
// beside them. Needs root with working `ip netns` and wsdd; skipped
// otherwise.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <string>

#include "devsim/emulator.h"
#include "devsim/tests/namespace_lan.h"
#include "onvif/discovery_messages.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace {

using lt::devsim::DeviceConfig;
using lt::devsim::Emulator;
using lt::devsim::EmulatorOptions;
using lt::devsim::Protocols;
using lt::devsim::testing::CommandOutput;
using lt::devsim::testing::InNamespace;
using lt::devsim::testing::NamespaceLan;
using lt::devsim::testing::OpenDiscoveryListener;
using lt::devsim::testing::RunQuietly;

// Rows are keyed by their "ip" text, so two rows with one address collapse into the later one, and
// the map's size counts addresses, not rows. Text that is not a JSON object gives an empty map,
// which is how a failed run of the CLI shows up in the tests.
std::map<std::string, QJsonObject> DevicesByAddress(const std::string& json) {
    std::map<std::string, QJsonObject> devices;
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value.toObject()["ip"].toString().toStdString()] = value.toObject();
    }
    return devices;
}

// Each test gets three namespaces on one LAN: "cam" holds the emulated devices, which run inside
// the test process, "wsdd" holds the computer, a process of its own, and "pc" is where the CLI
// runs. SetUp brings up the devices first, then wsdd.
class OnvifSearchCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // gtest calls TearDown even after a skip or a failed assertion here, so TearDown has to
        // cope with an emulator and a wsdd that were never started.
        if (geteuid() != 0 || !m_lan.Available()) {
            GTEST_SKIP() << "needs root with working ip netns";
        }
        ASSERT_EQ(RunQuietly("command -v wsdd"), 0)
            << "wsdd is missing (scripts/install-deps installs it)";
        // The PC's default route lets its broadcast and multicast out; the
        // others route only multicast, their answers going back unicast.
        ASSERT_TRUE(m_lan.Build({{"cam", "10.57.0.2", "224.0.0.0/4"},
                                 {"pc", "10.57.0.100", "default"},
                                 {"wsdd", "10.57.0.50", "224.0.0.0/4"}}));
        StartDevices();
        StartWsdd();
    }

    void TearDown() override {
        m_emulator.reset();
        // The pid stays 0 when wsdd was not started or its pid could not be read; kill(0, ...)
        // would signal the test's own process group.
        if (m_wsdd > 0) {
            kill(m_wsdd, SIGTERM);
        }
        // The namespaces go last, after the emulator in them has ended and wsdd has been told to.
        m_lan.Remove();
    }

    std::string Ns(const std::string& host) const { return m_lan.Ns(host); }

    void StartDevices() {
        EmulatorOptions options;
        options.discovery.replyMode = lt::devsim::ReplyMode::Unicast;
        options.manageAddresses = true;
        // Carried out of the lambda because a failed ASSERT inside it would return from the lambda
        // only, and SetUp would go on.
        bool started = false;
        // A socket belongs to the namespace its thread is in when it is opened, so the emulator is
        // both created and started in here.
        InNamespace(Ns("cam"), [&] {
            m_emulator = std::make_unique<Emulator>(options);
            auto device = [](const std::string& ip, Protocols protocols, uint32_t kind,
                             uint16_t httpPort) {
                DeviceConfig config;
                config.protocols = protocols;
                config.kind = kind;
                config.ip = ip;
                config.httpPort = httpPort;
                config.onvif.name = "Cam " + ip;
                return config;
            };
            // The kinds, ports and protocols of these four come back in the expected rows of the
            // test below; change them together.
            m_emulator->AddDevice(device("10.57.0.11", Protocols::Onvif, DEV_TYPE_IPC, 80));
            m_emulator->AddDevice(device("10.57.0.12", Protocols::Onvif, DEV_TYPE_NVR, 8000));
            m_emulator->AddDevice(device("10.57.0.13", Protocols::Both, DEV_TYPE_IPC, 8080));
            m_emulator->AddDevice(device("10.57.0.20", Protocols::Native, DEV_TYPE_IPC, 80));
            started = m_emulator->Start();
        });
        ASSERT_TRUE(started);
    }

    // Starts wsdd and waits for its Hello, so that it is up and answering
    // before the search runs.
    void StartWsdd() {
        int listener = -1;
        // Opened before wsdd starts, so that its first Hello cannot be missed. The socket stays in
        // the "pc" namespace, so the poll and recv below work from the test's own.
        InNamespace(Ns("pc"), [&] {
            listener = OpenDiscoveryListener("10.57.0.100");
        });
        ASSERT_GE(listener, 0);
        // The shell leaves wsdd in the background and prints its pid, which atoi reads. wsdd's own
        // output goes to /dev/null, so that it neither mixes with the pid nor holds the command's
        // output open.
        m_wsdd = std::atoi(CommandOutput("ip netns exec " + Ns("wsdd") +
                                  " wsdd -4 -i wsdd0 -n PEERHOST >/dev/null 2>&1 & echo $!")
                               .c_str());
        bool computerHello = false;
        std::string datagram(lt::onvif::MAX_DATAGRAM_BYTES, '\0');
        while (!computerHello) {
            pollfd wait{listener, POLLIN, 0};
            // A watchdog, not a timing: wsdd says Hello at once.
            ASSERT_EQ(poll(&wait, 1, 30000), 1) << "no Hello from wsdd";
            ssize_t size = recv(listener, datagram.data(), datagram.size(), 0);
            ASSERT_GE(size, 0);
            auto hello = lt::onvif::ParseHello(std::string_view(datagram.data(), size_t(size)));
            // Only a Hello without the ONVIF camera type ends the wait. One from an emulated
            // camera, or a datagram that does not parse as a Hello, is passed over, and the next
            // poll starts a fresh 30 seconds.
            computerHello = hello && std::find(hello->target.types.begin(),
                                               hello->target.types.end(),
                                               lt::onvif::NetworkVideoTransmitterType()) ==
                                         hello->target.types.end();
        }
        close(listener);
    }

    // Gives standard output alone: error text is dropped and the exit status is not seen, so
    // callers judge a run by its output.
    std::string Cli(const std::string& args) {
        return CommandOutput("ip netns exec " + Ns("pc") + " " + LT_CLI_PATH + " " + args +
                      " 2>/dev/null");
    }

    // The remainder keeps the prefix to eight characters at most while runs side by side get
    // different ones: pid 123456 gives "lto23456".
    NamespaceLan m_lan{"lto" + std::to_string(getpid() % 100000)};
    std::unique_ptr<Emulator> m_emulator;
    pid_t m_wsdd = 0;
};

// Both searches in one list: the ONVIF cameras as rows of their own, the
// device that answers both once as native, and wsdd's computer nowhere.
TEST_F(OnvifSearchCliTest, ListsOnvifCamerasBesideNativeDevices) {
    auto all = DevicesByAddress(Cli("search --json --idle 2"));
    ASSERT_EQ(all.size(), 4u);
    struct Row {
        const char* ip;
        const char* protocol;
        bool alsoOnvif;
        const char* kind;
        int httpPort;
        const char* mac;  // nullptr: any, as the device sent it
    } rows[] = {
        {"10.57.0.11", "onvif", false, "IPC", 80, ""},
        {"10.57.0.12", "onvif", false, "NVR", 8000, ""},
        {"10.57.0.13", "native", true, "IPC", 8080, nullptr},
        {"10.57.0.20", "native", false, "IPC", 80, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ip);
        // Stops here when the address is missing, as operator[] below would otherwise add an empty
        // object and bury the cause under failed comparisons.
        ASSERT_EQ(all.count(row.ip), 1u);
        const QJsonObject& device = all[row.ip];
        EXPECT_EQ(device["protocol"].toString(), row.protocol);
        EXPECT_EQ(device["alsoOnvif"].toBool(), row.alsoOnvif);
        EXPECT_EQ(device["kind"].toString(), row.kind);
        EXPECT_EQ(device["httpPort"].toInt(), row.httpPort);
        // A row with a MAC given is an ONVIF one, whose version must be empty too; nullptr marks a
        // device that answered the native search.
        if (row.mac != nullptr) {
            EXPECT_EQ(device["mac"].toString(), row.mac);
            EXPECT_EQ(device["version"].toString(), "");
        } else {
            EXPECT_NE(device["mac"].toString(), "");
        }
    }
    EXPECT_EQ(all.count("10.57.0.50"), 0u);

    // The device at .13 is in both lists, each time under the protocol asked for and without
    // alsoOnvif. Whole maps are compared, so an extra device fails as well as a missing one.
    struct Filter {
        const char* name;
        std::map<std::string, std::string> protocols;  // ip -> protocol
    } filters[] = {
        {"onvif", {{"10.57.0.11", "onvif"}, {"10.57.0.12", "onvif"}, {"10.57.0.13", "onvif"}}},
        {"native", {{"10.57.0.13", "native"}, {"10.57.0.20", "native"}}},
    };
    for (const Filter& filter : filters) {
        SCOPED_TRACE(filter.name);
        std::map<std::string, std::string> got;
        for (const auto& [ip, device] :
             DevicesByAddress(Cli(std::string("search --json --idle 2 --protocol ") + filter.name))) {
            got[ip] = device["protocol"].toString().toStdString();
            EXPECT_FALSE(device["alsoOnvif"].toBool()) << ip;
        }
        EXPECT_EQ(got, filter.protocols);
    }

    const std::string text = Cli("search --idle 2");
    // The protocol column is 12 characters wide, the length of "native+onvif", plus a space:
    // "onvif" is followed by eight spaces.
    EXPECT_NE(text.find("onvif        10.57.0.11"), std::string::npos) << text;
    EXPECT_NE(text.find("native+onvif 10.57.0.13"), std::string::npos) << text;
    // This count also catches a device listed twice, which the map keyed by address would hide.
    EXPECT_NE(text.find("4 device(s) found"), std::string::npos) << text;
    const std::string csv = Cli("search --csv --idle 2");
    // The leading newline ties the match to the start of a row, and the empty cell after the
    // address is part of it. Port 8000 in the next check belongs to the same device alone.
    EXPECT_NE(csv.find("\nNVR,10.57.0.12,,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",8000,,,onvif,false\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",native,true\n"), std::string::npos) << csv;
}

}  // namespace
