#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/network_exchange.h"
#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/tests/wait_until.h"
#include "discovery/address_text.h"
#include "sdk/protocol/network_blocks.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

// Starts from zeroes because the tests compare whole structs with memcmp, which also looks at the
// bytes behind the end of a short address text.
NetworkParams Params(const char* ip, const char* mask, const char* gateway, const char* dns,
                     uint16_t dataPort, uint16_t httpPort) {
    NetworkParams params{};
    params.httpPort = httpPort;
    params.dataPort = dataPort;
    SetFieldText(params.ip, ip);
    SetFieldText(params.subMask, mask);
    SetFieldText(params.gateway, gateway);
    SetFieldText(params.dnsServer, dns);
    return params;
}

// A TCP port on loopback that nothing listens on right now.
uint16_t FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zeroed address, so the system picks a free one, and getsockname
    // below reads back which it was.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

// Counts the lines that begin with the prefix, since rfind from position 0 can match only there.
// "Set" therefore counts SetIPCConfig and SetDVRConfig lines alike, whatever command and size
// follow.
int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class NetworkExchangeTest : public LanTest {};

// Gives the emulated device settings that the read test can recognise one by one, each different
// from the others.
lt::devsim::DeviceConfig Configured(const std::string& ip, uint32_t kind) {
    lt::devsim::DeviceConfig config = DeviceAt(ip, kind);
    config.mask = "255.255.0.0";
    config.gateway = "127.0.0.254";
    config.dns = "9.9.9.9";
    config.httpPort = 8080;
    return config;
}

TEST_F(NetworkExchangeTest, ReadFillsTheCacheFromTheDevice) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool ipFromRecord;
    } cases[] = {
        {"IPC: every value from the device", DEV_TYPE_IPC, false},
        {"DVR: the ip from the record", DEV_TYPE_DVR, true},
        {"NVR: the ip from the record", DEV_TYPE_NVR, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(Configured("127.0.0." + std::to_string(10 + index++), c.kind), &emulated);
        // The login is live; only the next one would use the record's ip.
        device->UpdateRecord([](DeviceRecord& record) { SetFieldText(record.ip, "10.20.30.40"); });

        const NetworkParams* params = ReadNetworkParams(device);
        ASSERT_EQ(params, &device->NetParams());
        lt::devsim::DeviceSnapshot snapshot = m_lan.Emulator().Snapshot(emulated);
        EXPECT_EQ(FieldText(params->ip), c.ipFromRecord ? "10.20.30.40" : snapshot.config.ip);
        EXPECT_EQ(FieldText(params->subMask), "255.255.0.0");
        EXPECT_EQ(FieldText(params->gateway), "127.0.0.254");
        EXPECT_EQ(FieldText(params->dnsServer), "9.9.9.9");
        EXPECT_EQ(params->httpPort, 8080);
        EXPECT_EQ(params->dataPort, snapshot.boundDataPort);
        std::vector<std::string> commands = m_lan.Commands(emulated);
        if (c.kind != DEV_TYPE_IPC) {
            EXPECT_EQ(Count(commands, "EnterDVRConfig"), 1);
            EXPECT_EQ(Count(commands, "ExitDVRConfig"), 1);
            EXPECT_EQ(commands.back().rfind("ExitDVRConfig", 0), 0u);
        }
    }
}

TEST_F(NetworkExchangeTest, NothingHappensWithoutLoginOrWithAnUnknownKind) {
    int emulated;
    CUpgradeDevice* online =
        ConnectOnline(Configured("127.0.0.20", DEV_TYPE_IPC), &emulated, 0x48510009);
    auto notLoggedIn = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    auto failedLogin = MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search());
    CDeviceInternals::SetLoginHandle(*failedLogin, -1);
    NetworkParams params = Params("127.0.0.21", "255.0.0.0", "127.0.0.1", "1.1.1.1", 9000, 81);
    struct Case {
        const char* name;
        CUpgradeDevice* device;
    } cases[] = {
        {"unknown kind", online},
        {"login handle 0", notLoggedIn.get()},
        {"failed login result", failedLogin.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord before = c.device->RecordCopy();
        EXPECT_EQ(ReadNetworkParams(c.device), nullptr);
        EXPECT_FALSE(WriteNetworkParams(c.device, params));
        DeviceRecord after = c.device->RecordCopy();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    }
    EXPECT_TRUE(m_lan.Commands(emulated).empty());
    EXPECT_EQ(online->Online(), 1);
    EXPECT_EQ(m_listener.Count(Report::Network, online), 0);
}

TEST_F(NetworkExchangeTest, FailedReadOfTheCurrentConfigurationChangesNothing) {
    struct Case {
        const char* name;
        uint32_t deviceKind;
        uint32_t recordKind;
    } cases[] = {
        {"camera block asked of a recorder", DEV_TYPE_DVR, DEV_TYPE_IPC},
        {"recorder items asked of a camera", DEV_TYPE_IPC, DEV_TYPE_NVR},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(Configured("127.0.0." + std::to_string(30 + index++), c.deviceKind),
                          &emulated, c.recordKind);
        NetworkParams marked;
        std::memset(&marked, 0x5A, sizeof(marked));
        device->SetNetParams(marked);
        NetworkParams cacheBefore = device->NetParams();
        DeviceRecord recordBefore = device->RecordCopy();

        EXPECT_EQ(ReadNetworkParams(device), nullptr);
        EXPECT_FALSE(WriteNetworkParams(
            device, Params("127.0.0.99", "255.0.0.0", "127.0.0.1", "1.1.1.1", 9000, 81)));

        EXPECT_EQ(std::memcmp(&device->NetParams(), &cacheBefore, sizeof(cacheBefore)), 0);
        DeviceRecord recordAfter = device->RecordCopy();
        EXPECT_EQ(std::memcmp(&recordAfter, &recordBefore, sizeof(recordBefore)), 0);
        EXPECT_EQ(device->Online(), 1);
        EXPECT_EQ(m_listener.Count(Report::Network, device), 0);
        std::vector<std::string> commands = m_lan.Commands(emulated);
        EXPECT_EQ(Count(commands, "Set"), 0);
    }
}

// The bytes a write must leave: the block as read, with only the six
// parameters replaced.
std::vector<uint8_t> PatchedIpcBlock(std::vector<uint8_t> block, const NetworkParams& p) {
    // The block arrives by value, so the patch changes a copy and the caller's snapshot stays as
    // it was read.
    auto* config = reinterpret_cast<IpcNetworkConfig*>(block.data());
    // All 16 bytes of a text field are replaced, so nothing of a longer old address remains behind
    // a shorter new one.
    std::memcpy(config->ip, p.ip, 16);
    std::memcpy(config->subMask, p.subMask, 16);
    std::memcpy(config->gateway, p.gateway, 16);
    std::memcpy(config->dnsServer, p.dnsServer, 16);
    config->dataPort = p.dataPort;
    config->httpPort = p.httpPort;
    return block;
}

std::vector<uint8_t> PatchedPortReply(std::vector<uint8_t> reply, const NetworkParams& p) {
    // The item starts 12 bytes into the reply; the bytes before it have to come through a write
    // unchanged, and the comparison includes them.
    auto* item = reinterpret_cast<DvrPortSection*>(reply.data() + 12);
    item->httpPort = p.httpPort;
    item->dataPort = p.dataPort;
    return reply;
}

std::vector<uint8_t> PatchedAddressReply(std::vector<uint8_t> reply, const NetworkParams& p) {
    auto* item = reinterpret_cast<DvrAddressSection*>(reply.data() + 12);
    // Unlike the other untouched fields, this one is expected to be 0 after a write whatever the
    // device held before.
    item->cleared = 0;
    // Recorders hold addresses as numbers and not as text, so the four parameters are converted
    // before they are compared.
    item->ip = TextToIpv4(p.ip);
    item->subMask = TextToIpv4(p.subMask);
    item->gateway = TextToIpv4(p.gateway);
    item->dnsServer = TextToIpv4(p.dnsServer);
    return reply;
}

TEST_F(NetworkExchangeTest, WriteKeepsEveryOtherByteAndMovesTheLogin) {
    uint32_t kinds[] = {DEV_TYPE_IPC, DEV_TYPE_DVR, DEV_TYPE_NVR};
    int index = 0;
    for (uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(Configured("127.0.0." + std::to_string(40 + index), kind), &emulated);
        lt::devsim::DeviceSnapshot before = m_lan.Emulator().Snapshot(emulated);
        if (kind != DEV_TYPE_IPC) {
            // The field that every write clears holds something else before.
            uint32_t field;
            std::memcpy(&field, before.addressReply.data() + 12 + 4, 4);
            EXPECT_NE(field, 0u);
        }
        std::string newIp = "127.0.0." + std::to_string(140 + index++);
        uint16_t newPort = FreePort();
        NetworkParams params =
            Params(newIp.c_str(), "255.255.255.128", "127.0.0.129", "1.0.0.1", newPort, 8181);

        EXPECT_TRUE(WriteNetworkParams(device, params));

        // What this side now holds, and the order of the hand-over.
        EXPECT_EQ(std::memcmp(&device->NetParams(), &params, sizeof(params)), 0);
        DeviceRecord record = device->RecordCopy();
        EXPECT_EQ(FieldText(record.ip), newIp);
        EXPECT_EQ(record.dataPort, newPort);
        EXPECT_EQ(record.httpPort, 8181);
        std::vector<ListenerEvent> events = m_listener.Events();
        ASSERT_EQ(m_listener.Count(Report::Network, device), 1);
        auto network = std::find_if(events.begin(), events.end(), [&](const ListenerEvent& e) {
            return e.report == Report::Network && e.device == device;
        });
        EXPECT_EQ(network->value, 1) << "m_online was cleared before the report";

        // What the device received: every other byte as it was read.
        lt::devsim::DeviceSnapshot after = m_lan.Emulator().Snapshot(emulated);
        std::vector<std::string> commands = m_lan.Commands(emulated);
        if (kind == DEV_TYPE_IPC) {
            EXPECT_EQ(after.ipcNetworkBlock, PatchedIpcBlock(before.ipcNetworkBlock, params));
            EXPECT_EQ(Count(commands, "SetIPCConfig"), 1);
        } else {
            EXPECT_EQ(after.portReply, PatchedPortReply(before.portReply, params));
            EXPECT_EQ(after.addressReply, PatchedAddressReply(before.addressReply, params));
            EXPECT_EQ(Count(commands, "SetDVRConfig"), 1);
            EXPECT_EQ(Count(commands, "EnterDVRConfig"), 1);
            EXPECT_EQ(Count(commands, "ExitDVRConfig"), 1);
            EXPECT_EQ(commands.back().rfind("ExitDVRConfig", 0), 0u);
        }

        // The status thread logs out and logs in again at the new place.
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1, 0, 1}, WAIT_LIMIT));
        ASSERT_TRUE(m_lan.WaitForSessions(emulated, 1, WAIT_LIMIT));
        lt::devsim::DeviceSnapshot moved = m_lan.Emulator().Snapshot(emulated);
        EXPECT_EQ(moved.config.ip, newIp);
        EXPECT_EQ(moved.boundDataPort, newPort);
        EXPECT_GT(device->LoginHandle(), 0);
    }
}

TEST_F(NetworkExchangeTest, WriteThatTheDeviceRefusesStillCountsAsDone) {
    uint32_t kinds[] = {DEV_TYPE_IPC, DEV_TYPE_DVR};
    int index = 0;
    for (uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(Configured("127.0.0." + std::to_string(50 + index++), kind), &emulated);
        // A data port of 0 is refused by the device.
        NetworkParams params =
            Params("127.0.0.150", "255.255.255.0", "127.0.0.1", "1.0.0.1", 0, 8181);

        EXPECT_TRUE(WriteNetworkParams(device, params));

        EXPECT_EQ(std::memcmp(&device->NetParams(), &params, sizeof(params)), 0);
        DeviceRecord record = device->RecordCopy();
        EXPECT_EQ(FieldText(record.ip), "127.0.0.150");
        EXPECT_EQ(record.dataPort, 0u);
        EXPECT_EQ(m_listener.Count(Report::Network, device), 1);
        // Offline: the thread logged out and cannot log in at port 0.
        EXPECT_TRUE(m_listener.WaitForStatus(device, {1, 0}, WAIT_LIMIT));
        EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).config.ip,
                  "127.0.0." + std::to_string(50 + index - 1));
    }
}

}  // namespace
}  // namespace lt::testing
