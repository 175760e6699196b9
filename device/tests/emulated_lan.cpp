#include "device/tests/emulated_lan.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sdk/net_sdk.h"

using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace lt::testing {

QuickSdk::QuickSdk() {
    // An EXPECT, since a constructor cannot use the ASSERT macros, which return from the function.
    EXPECT_NE(NET_SDK_Init(), 0);
    NET_SDK_SetConnectTime(TEST_CONNECT_WAIT_MS, 1);
    NET_SDK_SetReconnect(TEST_LIVENESS_MS, 1);
}

QuickSdk::~QuickSdk() {
    // A thread still inside the SDK would run on freed state after Cleanup.
    if (!StopAllConnections(WAIT_LIMIT)) {
        ADD_FAILURE() << "a device thread did not end";
        return;
    }
    NET_SDK_Cleanup();
}

namespace {

lt::devsim::EmulatorOptions LoopbackOptions() {
    lt::devsim::EmulatorOptions options;
    options.discovery.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free one, so test processes do not compete for a fixed port;
    // Endpoints asks for the real one.
    options.discovery.port = 0;
    options.discovery.replyMode = lt::devsim::ReplyMode::Unicast;
    return options;
}

}  // namespace

EmulatedLan::EmulatedLan() : m_emulator(LoopbackOptions()) {
    m_emulator.Start();
}

int EmulatedLan::Add(lt::devsim::DeviceConfig config) {
    return m_emulator.AddDevice(config);
}

DeviceRecord EmulatedLan::SearchRecord(int device) const {
    return m_emulator.Snapshot(device).record;
}

DeviceRecord EmulatedLan::TypedRecord(int device) const {
    lt::devsim::DeviceSnapshot snapshot = m_emulator.Snapshot(device);
    // Zeroed, so the mac stays empty. That is what makes the status loop ask for the device's
    // details.
    DeviceRecord record{};
    SetFieldText(record.ip, snapshot.config.ip);
    // The port actually bound, not the configured one.
    record.dataPort = snapshot.boundDataPort;
    record.httpPort = snapshot.config.httpPort;
    record.devType = snapshot.config.kind;
    return record;
}

SearchEndpoints EmulatedLan::Endpoints() const {
    return SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, m_emulator.DiscoveryPort(), false};
}

DetailsSearch EmulatedLan::Search() const {
    SearchEndpoints endpoints = Endpoints();
    // Captured by value: the function holds no reference to this object and can run on a status
    // thread.
    return [endpoints](DeviceRecord* results, int idleSeconds) {
        return SearchDevices(results, idleSeconds, endpoints);
    };
}

std::vector<std::string> EmulatedLan::Commands(int device) const {
    std::vector<std::string> commands;
    for (const std::string& line : m_emulator.Operations(device)) {
        // rfind from position 0 matches only at the start of the line, so a command that merely
        // contains "Status" further on is kept.
        if (line.rfind("Login", 0) != 0 && line.rfind("Logout", 0) != 0 &&
            line.rfind("Status", 0) != 0) {
            commands.push_back(line);
        }
    }
    return commands;
}

int EmulatedLan::Sessions(int device) const {
    return m_emulator.Snapshot(device).sessions;
}

bool EmulatedLan::WaitForSessions(int device, int sessions,
                                  std::chrono::milliseconds timeout) const {
    return m_emulator.WaitFor(
        device, [sessions](const lt::devsim::DeviceSnapshot& s) { return s.sessions == sessions; },
        timeout);
}

lt::devsim::DeviceConfig DeviceAt(const std::string& ip, uint32_t kind) {
    lt::devsim::DeviceConfig config;
    config.ip = ip;
    config.kind = kind;
    config.rebootMs = 200;
    return config;
}

std::unique_ptr<CUpgradeDevice> MakeConnection(const DeviceRecord& record, CListener* listener,
                                               DetailsSearch search,
                                               lt::device::CDeviceProtocol& protocol) {
    auto device = std::make_unique<CUpgradeDevice>(protocol);
    device->SetRecord(record);
    device->SetListener(listener);
    device->SetDetailsSearch(std::move(search));
    return device;
}

HeldLoopbackPort::HeldLoopbackPort() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        m_port = ntohs(local.sin_port);
    }
}

HeldLoopbackPort::~HeldLoopbackPort() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

}  // namespace lt::testing
