/*
 * Drives emulated devices over loopback sockets and checks how they answer searches, apply network
 * changes and come back from reboots. Datagrams go to the emulator's discovery port, and what
 * returns is compared with the emulator's own snapshots of its devices. Where a frame must have no
 * effect, a valid search is sent after it from the same socket: once that search is answered, the
 * earlier frame has been handled too. Tests that involve a reboot also hold a TCP connection to
 * the device, to see it drop and to log in again afterwards.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "devsim/discovery_frames.h"
#include "devsim/tests/emulator_fixture.h"
#include "devsim/tests/protocol_client.h"
#include "discovery/discovery_frame.h"
#include "discovery/search_engine.h"

using lt::discovery::BuildNetworkChange;
using lt::discovery::BuildSearchRequest;
using lt::discovery::FieldText;
using lt::discovery::NETWORK_CHANGE_SIZE;
using lt::discovery::SEARCH_REQUEST_SIZE;
using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace lt::devsim::testing {
namespace {

// A UDP peer on 127.0.0.1 that talks to the emulator's discovery port.
class Searcher {
public:
    // The local port stays zero, so the system picks a free one and searchers in parallel test
    // runs don't collide. Replies come back to that port.
    explicit Searcher(uint16_t devicePort) : m_devicePort(devicePort) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~Searcher() { close(m_fd); }

    void Send(const std::vector<uint8_t>& frame) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_devicePort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void Search() {
        std::vector<uint8_t> request(SEARCH_REQUEST_SIZE);
        BuildSearchRequest(request.data());
        Send(request);
    }

    // Datagrams until `count` have arrived or `idle` passes without one.
    std::vector<std::vector<uint8_t>> Receive(size_t count, std::chrono::milliseconds idle = 2s) {
        // The idle time starts again for each datagram, so it bounds the gap between replies and
        // not the whole wait. Asking for more than should come is how a test shows that nothing
        // extra arrives: the call then returns short after one idle period.
        std::vector<std::vector<uint8_t>> got;
        while (got.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(idle.count())) <= 0) {
                break;
            }
            // The buffer is far larger than a 292-byte reply, so an oversized answer would show
            // its real length, up to 4096 bytes, once the vector is cut to what was received.
            std::vector<uint8_t> datagram(4096);
            ssize_t n = recv(m_fd, datagram.data(), datagram.size(), 0);
            if (n >= 0) {
                datagram.resize(static_cast<size_t>(n));
                got.push_back(std::move(datagram));
            }
        }
        return got;
    }

    // The records of one search, expecting `count` replies.
    std::vector<DeviceRecord> Records(size_t count, std::chrono::milliseconds idle = 2s) {
        // May return fewer than `count` records when devices stay silent, so callers check the
        // size. The record is copied out from behind the frame header because the bytes in the
        // datagram need not be aligned for it.
        Search();
        std::vector<DeviceRecord> records;
        for (const auto& datagram : Receive(count, idle)) {
            EXPECT_TRUE(IsAcceptableReply(datagram.data(), datagram.size()));
            DeviceRecord record;
            std::memcpy(&record, datagram.data() + sizeof(FrameHeader), sizeof record);
            records.push_back(record);
        }
        return records;
    }

private:
    int m_fd;
    uint16_t m_devicePort;
};

// Builds the complete datagram that asks a device to take over the network settings in `record`.
// The device is picked by the MAC in the record, so tests start from a snapshot of the device they
// mean to change.
std::vector<uint8_t> ChangeFrame(const DeviceRecord& record) {
    std::vector<uint8_t> frame(NETWORK_CHANGE_SIZE);
    BuildNetworkChange(record, frame.data());
    return frame;
}

class DiscoveryTest : public EmulatorTest {
protected:
    // Each device gets a loopback address of its own. The reboot time of the DVR can be raised by
    // a test that has to observe the device while it is down.
    void AddThree(uint32_t dvrRebootMs = 200) {
        m_ipc = Add(Config(DEV_TYPE_IPC, "127.0.0.1"));
        DeviceConfig dvr = Config(DEV_TYPE_DVR, "127.0.0.2");
        dvr.rebootMs = dvrRebootMs;
        m_dvr = Add(dvr);
        m_nvr = Add(Config(DEV_TYPE_NVR, "127.0.0.3"));
    }
    // Emulator indexes of the devices, -1 until AddThree has run.
    int m_ipc = -1, m_dvr = -1, m_nvr = -1;
};

TEST_F(DiscoveryTest, SearchGetsOneReplyPerDeviceWithItsRecord) {
    AddThree();
    Searcher searcher(m_emulator->DiscoveryPort());
    searcher.Search();
    auto replies = searcher.Receive(3);
    ASSERT_EQ(replies.size(), 3u);
    std::set<std::string> macs;
    for (const auto& reply : replies) {
        // A reply is a 16-byte header followed by a 276-byte record, 292 bytes together. The
        // header's length field counts the record alone.
        ASSERT_EQ(reply.size(), 292u);
        FrameHeader header;
        std::memcpy(&header, reply.data(), sizeof header);
        EXPECT_EQ(header.command, CMD_SEARCH);
        EXPECT_EQ(header.length, 276u);
        DeviceRecord record;
        std::memcpy(&record, reply.data() + 16, sizeof record);
        // Replies may arrive in any order, so the MAC in the record decides which device to
        // compare with.
        int index = m_emulator->FindByMac(std::string(FieldText(record.mac)));
        ASSERT_GE(index, 0);
        DeviceSnapshot device = m_emulator->Snapshot(index);
        EXPECT_EQ(std::memcmp(&record, &device.record, sizeof record), 0);
        EXPECT_EQ(FieldText(record.ip), device.config.ip);
        EXPECT_EQ(record.dataPort, device.boundDataPort);
        EXPECT_EQ(record.devType, device.config.kind);
        macs.insert(std::string(FieldText(record.mac)));
    }
    // The set drops duplicates: one device answering twice in place of another would leave two
    // entries here.
    EXPECT_EQ(macs.size(), 3u);
}

TEST_F(DiscoveryTest, ReservedBytesAreStableForOneSeedAndDifferBetweenSeeds) {
    DeviceConfig config = Config(DEV_TYPE_IPC);
    config.seed = 42;
    config.mac = "00:11:22:33:44:55";
    int first = Add(config);
    // A second emulator holds the copy, so two devices with the same seed and MAC exist without
    // meeting in one emulator.
    Emulator other;
    int copy = other.AddDevice(config);
    config.seed = 43;
    config.mac = "00:11:22:33:44:56";
    int second = Add(config);
    DeviceRecord a = m_emulator->Snapshot(first).record;
    DeviceRecord b = other.Snapshot(copy).record;
    DeviceRecord c = m_emulator->Snapshot(second).record;
    EXPECT_EQ(std::memcmp(a.reserved204, b.reserved204, sizeof a.reserved204), 0);
    EXPECT_NE(std::memcmp(a.reserved204, c.reserved204, sizeof a.reserved204), 0);
    // Equal blocks would also result if the bytes were never filled in, so the first 72 must not
    // all be zero.
    uint8_t zeros[72] = {};
    EXPECT_NE(std::memcmp(a.reserved204, zeros, sizeof zeros), 0);
    // The two blocks differ only in the data port each one was given.
    auto blockA = m_emulator->Snapshot(first).ipcNetworkBlock;
    auto blockB = other.Snapshot(copy).ipcNetworkBlock;
    // Bytes 296 and 297 hold the data port and are left out: the comparison covers 0 to 295 and
    // then 298 to the end.
    EXPECT_TRUE(std::equal(blockA.begin(), blockA.begin() + 296, blockB.begin()));
    EXPECT_TRUE(std::equal(blockA.begin() + 298, blockA.end(), blockB.begin() + 298));
}

TEST_F(DiscoveryTest, TheSearchEngineFindsEveryDevice) {
    AddThree();
    SearchEndpoints endpoints{};
    // INADDR_LOOPBACK is in host byte order and is passed on without htonl, unlike in the socket
    // addresses above. Bind port 0 again lets the system choose.
    endpoints.bindAddress = INADDR_LOOPBACK;
    endpoints.bindPort = 0;
    endpoints.destination = INADDR_LOOPBACK;
    endpoints.destinationPort = m_emulator->DiscoveryPort();
    endpoints.everyInterface = false;
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    EXPECT_EQ(SearchDevices(results.data(), 1, endpoints), 3);
}

TEST_F(DiscoveryTest, FramesThatAreNoRequestGetNoAnswer) {
    AddThree();
    Searcher searcher(m_emulator->DiscoveryPort());
    std::vector<uint8_t> request(16);
    BuildSearchRequest(request.data());
    // As long as a real reply but starting with a search request, so the length alone has to rule
    // it out.
    std::vector<uint8_t> reply(292);
    std::memcpy(reply.data(), request.data(), 16);
    std::vector<uint8_t> longer = request;
    longer.push_back(0);
    std::vector<uint8_t> otherCommand = request;
    otherCommand[0] = 0x52;
    // One byte short of 292, with only its first two bytes set.
    std::vector<uint8_t> shortChange(291);
    std::memcpy(shortChange.data(), "\x61\xA8", 2);
    const std::vector<uint8_t> ignored[] = {
        std::vector<uint8_t>(request.begin(), request.begin() + 15),
        longer,
        otherCommand,
        reply,
        shortChange,
        std::vector<uint8_t>(3000, 0x51),
    };
    for (const auto& frame : ignored) {
        searcher.Send(frame);
    }
    // Loopback keeps the order: answers to the frames above would come first.
    searcher.Search();
    // Three answers belong to the valid search. Asking for four makes the call wait out the 500
    // ms, so an answer to an ignored frame would raise the count.
    EXPECT_EQ(searcher.Receive(4, 500ms).size(), 3u);
}

TEST_F(DiscoveryTest, NetworkChangeMovesTheDeviceAfterAReboot) {
    // The one-second reboot has to outlast the 300 ms of silence that is waited out below while
    // the DVR is down.
    AddThree(1000);
    Searcher searcher(m_emulator->DiscoveryPort());
    DeviceRecord record = m_emulator->Snapshot(m_dvr).record;
    SetFieldText(record.ip, "127.0.0.9");
    SetFieldText(record.subMask, "255.0.0.0");
    SetFieldText(record.gateway, "127.0.0.254");
    SetFieldText(record.dnsServer, "127.0.0.53");
    record.dataPort = 0;  // a port nobody holds, found below
    record.httpPort = 8080;
    {
        // A free port, taken and let go again.
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        // Binding with port zero makes the system assign one, which getsockname reads back. The
        // address is the one the device will move to, so the port is known to be free there.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.9", &address.sin_addr);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        record.dataPort = ntohs(address.sin_port);
        close(probe);
    }
    // Connected before the change is sent, so that the drop of an open connection can be seen.
    ProtocolClient client;
    ASSERT_TRUE(client.Connect("127.0.0.2", m_emulator->DataPort(m_dvr)));
    searcher.Send(ChangeFrame(record));
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_TRUE(m_emulator->WaitFor(
        m_dvr, [](auto& s) { return s.status == DeviceStatus::Rebooting; }, 5s));
    // Silent while it reboots: only the two others answer.
    EXPECT_EQ(searcher.Records(3, 300ms).size(), 2u);
    ASSERT_TRUE(WaitRunning(m_dvr, 1));

    DeviceSnapshot after = m_emulator->Snapshot(m_dvr);
    EXPECT_EQ(after.config.ip, "127.0.0.9");
    EXPECT_EQ(after.config.mask, "255.0.0.0");
    EXPECT_EQ(after.config.gateway, "127.0.0.254");
    EXPECT_EQ(after.config.dns, "127.0.0.53");
    EXPECT_EQ(after.config.httpPort, 8080);
    EXPECT_EQ(after.boundDataPort, record.dataPort);
    ASSERT_TRUE(client.Connect("127.0.0.9", static_cast<uint16_t>(record.dataPort)));
    auto login = client.Login("admin", "secret");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->header.status, protocol::ST_OK);
    EXPECT_EQ(searcher.Records(3).size(), 3u);
}

TEST_F(DiscoveryTest, NetworkChangesThatAreIgnored) {
    AddThree();
    Searcher searcher(m_emulator->DiscoveryPort());
    DeviceRecord base = m_emulator->Snapshot(m_ipc).record;
    struct Case {
        const char* name;
        // The edits capture nothing, so they convert to plain function pointers.
        void (*edit)(DeviceRecord&);
    } cases[] = {
        {"unknown mac", [](DeviceRecord& r) { SetFieldText(r.mac, "00:00:00:00:00:00"); }},
        {"mac in other case",
         [](DeviceRecord& r) {
             // Runs over the whole field. Digits, colons and zero padding have no lower case and
             // stay as they are. The cast to unsigned char is needed because tolower is undefined
             // for negative values other than EOF.
             for (char& c : r.mac) {
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             }
         }},
        {"address with leading zero", [](DeviceRecord& r) { SetFieldText(r.ip, "127.0.0.09"); }},
        {"address 0.0.0.0", [](DeviceRecord& r) { SetFieldText(r.ip, "0.0.0.0"); }},
        {"port above 65535", [](DeviceRecord& r) { r.dataPort = 70000; }},
        {"port 0", [](DeviceRecord& r) { r.dataPort = 0; }},
        {"bad mask", [](DeviceRecord& r) { SetFieldText(r.subMask, "255.255.255"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord record = base;
        SetFieldText(record.ip, "127.0.0.7");
        c.edit(record);
        searcher.Send(ChangeFrame(record));
    }
    // Answers come after the changes were handled.
    EXPECT_EQ(searcher.Records(3).size(), 3u);
    // An applied change reboots the device, so a count of zero shows that none took effect. All
    // three are checked, in case a frame reached a device it didn't name.
    for (int device : {m_ipc, m_dvr, m_nvr}) {
        EXPECT_EQ(m_emulator->Snapshot(device).rebootCount, 0);
    }
}

TEST_F(DiscoveryTest, RebootDropsConnectionsAndRefusesThemUntilBack) {
    DeviceConfig config = Config(DEV_TYPE_IPC);
    // Leaves half a second in which the status check and the refused connection below must both
    // fall.
    config.rebootMs = 500;
    int device = Add(config);
    uint16_t port = m_emulator->DataPort(device);
    ProtocolClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Login("admin", "secret"));
    m_emulator->Reboot(device);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(m_emulator->Snapshot(device).status, DeviceStatus::Rebooting);
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitRunning(device, 1));
    // The data port must survive the reboot, since clients reconnect to the one they know.
    EXPECT_EQ(m_emulator->DataPort(device), port);
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    auto login = client.Login("admin", "secret");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->header.status, protocol::ST_OK);
}

}  // namespace
}  // namespace lt::devsim::testing
