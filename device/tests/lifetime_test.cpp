#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/staged_path.h"
#include "device/tests/emulated_lan.h"
#include "device/tests/observed_protocol.h"
#include "device/tests/recording_listener.h"
#include "device/tests/wait_until.h"
#include "device/upgrade_device.h"
#include "devsim/firmware_image.h"
#include "platform/module_directory.h"
#include "sdk/net_sdk.h"

namespace lt::testing {
namespace {

namespace fs = std::filesystem;

// A loopback port that nothing listens on once the returned socket is
// closed.
int ClosedPort(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// True when this network namespace has an established TCP connection to
// `port`: the client side of a login in progress.
bool ConnectedTo(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        size_t colon = remote.find(':');
        if (colon != std::string::npos && state == "01" &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

class LifetimeTest : public ::testing::Test {
protected:
    QuickSdk m_sdk;
    EmulatedLan m_lan;
    RecordingListener m_listener;

    int LinesStarting(int device, const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : m_lan.Emulator().Operations(device)) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

// A login that is held back past the destruction completes later; it must
// be logged out by the thread, and nothing may be reported. The device holds
// the login until the device object is gone, whatever the load.
TEST_F(LifetimeTest, LoginThatCompletesAfterDestructionIsLoggedOut) {
    // Far longer than the test takes, so that only the release ends the
    // login; a destructor that waited for it would wait this long and then
    // see the login fail.
    NET_SDK_SetConnectTime(static_cast<uint32_t>(WAIT_LIMIT.count()), 1);
    int emulated = m_lan.Add(DeviceAt("127.0.0.80"));
    ASSERT_GE(emulated, 0);
    m_lan.Emulator().SetFaults(emulated, {.holdLogins = true});

    auto device = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    CUpgradeDevice* address = device.get();
    ASSERT_TRUE(device->StartStatusThread());
    ASSERT_TRUE(m_lan.Emulator().WaitFor(
        emulated, [](const lt::devsim::DeviceSnapshot& s) { return s.heldLogins == 1; },
        WAIT_LIMIT));
    device.reset();
    m_listener.MarkDestroyed(address);
    EXPECT_EQ(m_lan.Sessions(emulated), 0) << "the destructor waited for the login";
    m_lan.Emulator().SetFaults(emulated, {});

    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(emulated, "Logout") == 1; }, WAIT_LIMIT));
    EXPECT_TRUE(m_lan.WaitForSessions(emulated, 0, WAIT_LIMIT));
    EXPECT_TRUE(m_listener.Events().empty());
}

// Devices come and go faster than their logins complete; logins succeed,
// fail and are held back. Run under the address and thread sanitizers.
TEST_F(LifetimeTest, HundredDevicesAddedAndDestroyedWhileLoggingIn) {
    constexpr int EMULATED = 10;
    constexpr int DEVICES = 100;
    std::vector<int> emulated;
    for (int i = 0; i < EMULATED; ++i) {
        int index = m_lan.Add(DeviceAt("127.0.0." + std::to_string(100 + i)));
        ASSERT_GE(index, 0);
        lt::devsim::Faults faults;
        faults.loginDelayMs = static_cast<uint32_t>(i * 40);
        faults.rejectCredentials = i % 5 == 4;
        m_lan.Emulator().SetFaults(index, faults);
        emulated.push_back(index);
    }

    std::deque<std::unique_ptr<CUpgradeDevice>> alive;
    auto destroyOldest = [&] {
        CUpgradeDevice* address = alive.front().get();
        alive.pop_front();
        m_listener.MarkDestroyed(address);
    };
    // A new device may take a destroyed one's address: its own reports are
    // those made after it was created.
    auto wentOnline = [&](const CUpgradeDevice* device, size_t since) {
        return m_listener.WaitFor(
            [&](const std::vector<ListenerEvent>& events) {
                return std::any_of(events.begin() + static_cast<long>(since), events.end(),
                                   [&](const ListenerEvent& e) {
                                       return e.device == device && e.report == Report::Status &&
                                              e.value == 1;
                                   });
            },
            WAIT_LIMIT);
    };
    for (int n = 0; n < DEVICES; ++n) {
        const size_t reportsBefore = m_listener.Events().size();
        auto device =
            MakeConnection(m_lan.SearchRecord(emulated[n % EMULATED]), &m_listener, m_lan.Search());
        m_listener.MarkCreated(device.get());
        ASSERT_TRUE(device->StartStatusThread());
        alive.push_back(std::move(device));
        if (n % 3 == 0) {
            // Some devices are changed by the UI thread while their thread
            // logs in, and some once they are online.
            const bool refused = n % EMULATED % 5 == 4;
            if (n % 6 == 0 && !refused) {
                ASSERT_TRUE(wentOnline(alive.back().get(), reportsBefore)) << "device " << n;
            }
            alive.back()->SetCredentials("admin", "");
            alive.back()->MarkOffline();
        }
        if (alive.size() > 8) {
            destroyOldest();
        }
    }
    while (!alive.empty()) {
        destroyOldest();
    }

    // Every thread ends, and every session that a late login opened is closed.
    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT));
    for (int index : emulated) {
        EXPECT_TRUE(m_lan.WaitForSessions(index, 0, WAIT_LIMIT)) << "device " << index;
    }
    EXPECT_EQ(m_listener.StrayReports(), 0);
}

TEST_F(LifetimeTest, StopAllEndsEveryThreadLogsOutAndSilencesReports) {
    NET_SDK_SetConnectTime(3000, 1);
    std::vector<std::unique_ptr<CUpgradeDevice>> devices;
    std::vector<int> emulated;
    for (int i = 0; i < 3; ++i) {
        int index = m_lan.Add(DeviceAt("127.0.0." + std::to_string(90 + i)));
        ASSERT_GE(index, 0);
        emulated.push_back(index);
        devices.push_back(MakeConnection(m_lan.SearchRecord(index), &m_listener, m_lan.Search()));
        ASSERT_TRUE(devices.back()->StartStatusThread());
        ASSERT_TRUE(m_listener.WaitForStatus(devices.back().get(), {1}, WAIT_LIMIT));
    }
    // One more whose login is in flight at the stop.
    int slow = m_lan.Add(DeviceAt("127.0.0.93"));
    ASSERT_GE(slow, 0);
    m_lan.Emulator().SetFaults(slow, {.loginDelayMs = 500});
    emulated.push_back(slow);
    devices.push_back(MakeConnection(m_lan.SearchRecord(slow), &m_listener, m_lan.Search()));
    ASSERT_TRUE(devices.back()->StartStatusThread());
    uint16_t slowPort = m_lan.Emulator().DataPort(slow);
    ASSERT_TRUE(WaitUntil([&] { return ConnectedTo(slowPort); }, WAIT_LIMIT));

    size_t reportsBefore = m_listener.Events().size();
    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT));
    for (size_t i = 0; i < emulated.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_lan.WaitForSessions(emulated[i], 0, WAIT_LIMIT));
        EXPECT_EQ(devices[i]->LoginHandle(), 0);
        EXPECT_EQ(devices[i]->Online(), 0);
    }
    for (int index : emulated) {
        m_lan.Emulator().ClearOperations(index);
    }
    // Destroying them afterwards makes no SDK call.
    devices.clear();
    for (int index : emulated) {
        EXPECT_TRUE(m_lan.Emulator().Operations(index).empty());
    }
    EXPECT_EQ(m_listener.Events().size(), reportsBefore);
}

// A listening socket on loopback whose accept queue is full, so that a
// further connect to it stays in progress (its SYNs are dropped).
class FullListener {
public:
    FullListener() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 0);
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        }
        EXPECT_TRUE(WaitUntil([this] { return Full(); }, WAIT_LIMIT));
    }
    ~FullListener() {
        for (int filler : m_fillers) {
            close(filler);
        }
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }

private:
    // For a listening socket the kernel reports the accept queue's length
    // and its limit in these two fields.
    bool Full() const {
        tcp_info info{};
        socklen_t length = sizeof(info);
        return getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_unacked > info.tcpi_sacked;
    }

    int m_listener;
    int m_fillers[3];
    uint16_t m_port = 0;
};

// The end of the program abandons every login in flight, wherever it waits,
// instead of waiting out the connect time: here each wait alone is longer
// than the stop's limit. Nothing is reported and no session is left.
TEST_F(LifetimeTest, StopEndsEveryLoginInFlightAtOnce) {
    NET_SDK_SetConnectTime(static_cast<uint32_t>(2 * WAIT_LIMIT.count()), 3);
    // Never destroyed: a status thread may use its protocol until it ends.
    static CObservedProtocol& protocol = *new CObservedProtocol(lt::device::DefaultProtocol());
    std::vector<std::unique_ptr<CUpgradeDevice>> devices;
    auto connect = [&](const DeviceRecord& record) {
        devices.push_back(MakeConnection(record, &m_listener, m_lan.Search(), protocol));
        ASSERT_TRUE(devices.back()->StartStatusThread());
    };

    // A device that holds its login reply back.
    int slow = m_lan.Add(DeviceAt("127.0.0.95"));
    ASSERT_GE(slow, 0);
    m_lan.Emulator().SetFaults(slow, {.loginDelayMs = 3 * static_cast<uint32_t>(WAIT_LIMIT.count())});
    connect(m_lan.SearchRecord(slow));
    // A device whose connect never completes.
    FullListener full;
    DeviceRecord unanswered = m_lan.SearchRecord(slow);
    lt::discovery::SetFieldText(unanswered.ip, "127.0.0.1");
    unanswered.dataPort = full.Port();
    connect(unanswered);
    // A device that refuses: its login pauses out the connect slot.
    DeviceRecord refusing = unanswered;
    uint16_t closedPort;
    close(ClosedPort(&closedPort));
    refusing.dataPort = closedPort;
    connect(refusing);

    // Every thread is inside its login.
    uint16_t port = m_lan.Emulator().DataPort(slow);
    ASSERT_TRUE(WaitUntil([&] { return ConnectedTo(port); }, WAIT_LIMIT));
    ASSERT_TRUE(protocol.WaitForLogins(full.Port(), 1, WAIT_LIMIT));
    ASSERT_TRUE(protocol.WaitForLogins(closedPort, 1, WAIT_LIMIT));

    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT)) << "a login was waited out";
    EXPECT_TRUE(m_listener.Events().empty());
    for (const auto& device : devices) {
        EXPECT_EQ(device->LoginHandle(), 0);
    }
    EXPECT_TRUE(m_lan.WaitForSessions(slow, 0, WAIT_LIMIT));
}

// A recorder that never comes back after its upgrade keeps its progress
// thread waiting; destroying the device ends it without a report.
TEST_F(LifetimeTest, DestructionEndsAnUpgradeThatWaitsForTheDevice) {
    // Staged beside the test binary, as in the build tree.
    fs::create_directories(lt::ModuleDirectory() + "/TMP");
    fs::path file = fs::path(lt::ModuleDirectory()) / "lifetime-test.fw";
    std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(DEV_TYPE_DVR, "V9", 4096);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));

    lt::devsim::DeviceConfig config = DeviceAt("127.0.0.96", DEV_TYPE_DVR);
    config.faults.neverReturnAfterUpgrade = true;
    int emulated = m_lan.Add(config);
    ASSERT_GE(emulated, 0);
    auto device = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    CUpgradeDevice* address = device.get();
    ASSERT_TRUE(device->StartStatusThread());
    ASSERT_TRUE(m_listener.WaitForStatus(address, {1}, WAIT_LIMIT));
    ASSERT_TRUE(device->StartUpgrade(file.c_str()));
    ASSERT_TRUE(WaitUntil([&] { return device->LastProgress() >= 100; }, WAIT_LIMIT));

    size_t reports = m_listener.Events().size();
    device.reset();
    m_listener.MarkDestroyed(address);
    EXPECT_TRUE(StopAllConnections(WAIT_LIMIT)) << "a thread did not end";
    EXPECT_EQ(m_listener.Events().size(), reports);
    EXPECT_EQ(m_listener.StrayReports(), 0);
}

}  // namespace
}  // namespace lt::testing
