/*
 * Runs searches and single frames over real UDP sockets on loopback, against a responder that
 * plays the devices. A test scripts the datagrams and their delays, points the engine at the
 * responder's endpoints, and then checks the records, the elapsed time or the requests the
 * responder received. Those requests arrive on another thread, so tests that need one poll for it
 * before asserting. Time limits are real time, and the delays in a script must keep their relation
 * to the idle timeout for a test to prove anything.
 */
#include "discovery/search_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <unistd.h>
#include <string>
#include <vector>

#include "discovery/search_turn.h"
#include "discovery/tests/loopback_responder.h"

using lt::discovery::FieldText;
using lt::discovery::SEARCH_OVERRUN;
using lt::discovery::SearchDevicesFor;
using lt::discovery::SearchEndpoints;

using namespace std::chrono_literals;
using lt::testing::LoopbackResponder;
using lt::testing::MakeRecord;
using lt::testing::MakeReply;

namespace {

// Longer than the 100 ms and 200 ms gaps in the scripts below, so one gap never ends a search, yet
// shorter than two gaps of 200 ms.
constexpr auto kIdle = 300ms;

struct Search {
    // The engine gets a bare pointer without a size, so the table must have room for
    // MAX_SEARCH_RESULTS records.
    std::vector<DeviceRecord> results = std::vector<DeviceRecord>(MAX_SEARCH_RESULTS);
    int count = 0;
    std::chrono::milliseconds took{0};

    void Run(const SearchEndpoints& endpoints, std::chrono::milliseconds idle = kIdle,
             std::chrono::milliseconds overrun = SEARCH_OVERRUN) {
        auto start = std::chrono::steady_clock::now();
        count = SearchDevicesFor(results.data(), idle, endpoints, {}, overrun);
        // Measured on the steady clock, which a change of the system time does not move.
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    std::string Mac(int i) const { return std::string(FieldText(results[i].mac)); }
};

// The delay counts from the datagram before this one, so delays in a script add up.
LoopbackResponder::Datagram Reply(const char* mac, const char* ip = "10.0.0.2",
                                  std::chrono::milliseconds delay = 0ms) {
    return {MakeReply(MakeRecord(mac, ip)), delay};
}

}  // namespace

// A device that answers twice is listed once; a second device with its MAC
// at another address (a cloned MAC, or a made-up reply) is kept, so that the
// lists can show the conflict.
TEST(SearchDevices, KeepsTheFirstReplyOfEachMacAndAddress) {
    // Five replies give four records: only the second matches an earlier one in both MAC and
    // address. Records keep the order of arrival and the MAC text as it was sent.
    LoopbackResponder responder({
        Reply("00:11:22:33:44:55", "10.0.0.2"),
        Reply("00:11:22:33:44:55", "10.0.0.2"),  // the same device again
        Reply("00:11:22:33:44:55", "10.0.0.9"),  // another device, same MAC
        Reply("aa:bb:cc:dd:ee:ff", "10.0.0.3"),
        Reply("AA:BB:CC:DD:EE:FF", "10.0.0.4"),  // differs only in case
    });
    Search search;
    search.Run(responder.Endpoints());
    ASSERT_EQ(search.count, 4);
    EXPECT_EQ(search.Mac(0), "00:11:22:33:44:55");
    EXPECT_STREQ(search.results[0].ip, "10.0.0.2");
    EXPECT_EQ(search.Mac(1), "00:11:22:33:44:55");
    EXPECT_STREQ(search.results[1].ip, "10.0.0.9");
    EXPECT_EQ(search.Mac(2), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(search.Mac(3), "AA:BB:CC:DD:EE:FF");
    // The record after the last result must still be all zeros.
    DeviceRecord zero{};
    EXPECT_EQ(std::memcmp(&search.results[4], &zero, sizeof zero), 0);
}

TEST(SearchDevices, RequestIsTheSixteenByteSearchFrame) {
    LoopbackResponder responder({});
    Search search;
    search.Run(responder.Endpoints(), 100ms);
    EXPECT_EQ(search.count, 0);
    std::vector<std::vector<uint8_t>> requests = responder.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A search carries no record, so the length in bytes 4 to 7 is zero. Comparing whole vectors
    // checks the frame's size as well.
    std::vector<uint8_t> expected(16, 0);
    expected[0] = 0x51;
    expected[1] = 0xA8;
    EXPECT_EQ(requests[0], expected);
}

TEST(SearchDevices, RejectedDatagramsRestartTheIdleTimeout) {
    std::vector<uint8_t> garbage = {1, 2, 3};
    std::vector<uint8_t> wrongCommand = MakeReply(MakeRecord("x"));
    // This is the first byte of a network change frame, so the datagram is complete but is not a
    // search reply.
    wrongCommand[0] = 0x61;
    // The last reply comes 5 x 200 ms = 1 s after the first. If rejected datagrams did not restart
    // the 300 ms idle time, the search would end long before it.
    LoopbackResponder responder({
        Reply("first"),
        {garbage, 200ms},
        {wrongCommand, 200ms},
        {garbage, 200ms},
        {garbage, 200ms},
        Reply("last", "10.0.0.3", 200ms),  // a second after the first reply
    });
    Search search;
    search.Run(responder.Endpoints(), kIdle);
    ASSERT_EQ(search.count, 2);
    EXPECT_EQ(search.Mac(1), "last");
}

TEST(SearchDevices, DatagramsThatNeverStopEndTheSearchAtItsOverrun) {
    // A datagram every 100 ms for four seconds: each restarts the idle time.
    std::vector<uint8_t> garbage = {1, 2, 3};
    // "within" goes out about 300 ms into the script and "too late" about 2.1 s into it; the
    // search has to end between the two, although no gap ever reaches the idle time.
    std::vector<LoopbackResponder::Datagram> script = {Reply("early")};
    for (int i = 0; i < 40; ++i) {
        script.push_back({garbage, 100ms});
        if (i == 2) {
            script.push_back(Reply("within", "10.0.0.3"));
        }
        if (i == 20) {
            script.push_back(Reply("too late", "10.0.0.4"));
        }
    }
    LoopbackResponder responder(script);
    Search search;
    search.Run(responder.Endpoints(), kIdle, 500ms);
    EXPECT_LT(search.took, 3000ms) << "the stream of datagrams kept the search open";
    ASSERT_EQ(search.count, 2);
    EXPECT_EQ(search.Mac(0), "early");
    EXPECT_EQ(search.Mac(1), "within");
}

TEST(SearchDevices, ShortRepliesLeaveTheMissingTailZero) {
    DeviceRecord record = MakeRecord("short");
    std::vector<uint8_t> reply = MakeReply(record);
    // The header takes 16 bytes and the MAC starts at offset 36 of the record, so 37 record bytes
    // hold just one character of it.
    reply.resize(16 + 37);  // ends after the first character of the mac text
    // The header's length is changed to match the shortened datagram.
    uint32_t length = 37;
    std::memcpy(reply.data() + 4, &length, 4);
    reply[16 + 36] = 'm';  // first character of the mac
    // A bare header with length 0 still counts as a reply and gives a record of zeros.
    std::vector<uint8_t> headerOnly(16, 0);
    headerOnly[0] = 0x51;
    headerOnly[1] = 0xA8;
    // A full reply first: nothing of it may show through the short ones,
    // and nothing of what the caller's array held before either.
    DeviceRecord full = MakeRecord("full");
    // Nonzero values, so that anything carried over from this reply into the next records would
    // show.
    full.devType = 7;
    full.httpPort = 8080;
    LoopbackResponder responder({{MakeReply(full), 0ms}, {reply, 0ms}, {headerOnly, 0ms}});
    Search search;
    // Fills the table with a pattern, so that bytes the engine failed to write would not read as
    // zero.
    std::memset(search.results.data(), 0xAB, search.results.size() * sizeof(DeviceRecord));
    search.Run(responder.Endpoints());
    ASSERT_EQ(search.count, 3);
    EXPECT_EQ(search.results[0].httpPort, 8080);
    EXPECT_EQ(search.Mac(1), "m");  // rest of the record reads as zeros
    EXPECT_EQ(search.results[1].devType, 0u);
    EXPECT_EQ(search.results[1].httpPort, 0);
    EXPECT_EQ(search.Mac(2), "");
    EXPECT_EQ(search.results[2].httpPort, 0);
}

// Every reply has the same address and its own MAC, so none is dropped as a repeat. The first
// MAX_SEARCH_RESULTS are kept in order; the table has no room for the other ten.
TEST(SearchDevices, StopsAtTheCapOfABurstSentAtOnce) {
    std::vector<LoopbackResponder::Datagram> burst;
    for (int i = 0; i < MAX_SEARCH_RESULTS + 10; ++i) {
        burst.push_back(Reply(("mac-" + std::to_string(i)).c_str()));
    }
    LoopbackResponder responder(burst);
    Search search;
    // A long idle timeout: returning well before it shows the cap ended it.
    search.Run(responder.Endpoints(), 20s);
    ASSERT_EQ(search.count, MAX_SEARCH_RESULTS);
    EXPECT_LT(search.took, 15s);
    for (int i = 0; i < MAX_SEARCH_RESULTS; ++i) {
        ASSERT_EQ(search.Mac(i), "mac-" + std::to_string(i));
    }
}

TEST(SearchDevices, ASecondSearchOnTheHeldPortReturnsAtOnce) {
    LoopbackResponder responder({});
    uint16_t port = lt::testing::FreeUdpPort();
    SearchEndpoints endpoints = responder.Endpoints(port);
    // Neither thread opens a BackgroundSearchScope, so both searches count as the user's, and a
    // user's search does not wait for another user's. The port itself decides.
    auto first = std::async(std::launch::async, [&] {
        Search s;
        s.Run(endpoints, 2s);
        return s.count;
    });
    // Wait until the first search has its request out, so it holds the port.
    for (int i = 0; i < 200 && responder.Requests().empty(); ++i) {
        // Polls for about a second at most, which leaves the first search still inside its 2 s
        // idle time.
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(responder.Requests().size(), 1u);
    Search second;
    second.Run(endpoints, 2s);
    EXPECT_EQ(second.count, 0);
    // Had it got the port, it would have sat out its own idle time of 2 s.
    EXPECT_LT(second.took, 1s);
    EXPECT_EQ(responder.Requests().size(), 1u);  // the second never sent
    EXPECT_EQ(first.get(), 0);
}

// The program's own background search holds the port only until the user
// searches or changes a device's network: both wait for it to give way.
TEST(SearchDevices, TheUsersSearchAndNetworkChangeTakeThePortFromABackgroundSearch) {
    LoopbackResponder silent({});
    LoopbackResponder answering({Reply("00:11:22:33:44:01")});
    const uint16_t port = lt::testing::FreeUdpPort();
    auto startBackground = [&] {
        const size_t before = silent.Requests().size();
        auto search = std::async(std::launch::async, [&] {
            // Must be created on the searching thread, because the background mark is
            // thread-local.
            lt::discovery::BackgroundSearchScope background;
            std::vector<DeviceRecord> table(MAX_SEARCH_RESULTS);
            return SearchDevicesFor(table.data(), 5s, silent.Endpoints(port));
        });
        // The list of requests grows over both runs, so the new one is recognised by comparing
        // with the earlier size.
        for (int i = 0; i < 200 && silent.Requests().size() == before; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(silent.Requests().size(), before + 1) << "the background search did not start";
        return search;
    };

    auto background = startBackground();
    Search user;
    // Both responders' endpoints bind the same local port. The background search would idle for 5
    // s but a user's search waits only 2 s, so finding the device shows that the port was given up
    // early.
    user.Run(answering.Endpoints(port), 300ms);
    EXPECT_EQ(user.count, 1);
    EXPECT_EQ(background.wait_for(1s), std::future_status::ready) << "it did not give way";

    background = startBackground();
    DeviceRecord record = MakeRecord("00:11:22:33:44:01", "10.1.2.3");
    // A network change returns -1 even when it was sent, so the proof is the second request: the
    // first came from the user's search.
    EXPECT_EQ(SendDiscoveryFrame(CMD_SET_NETWORK, &record, answering.Endpoints(port)), -1);
    for (int i = 0; i < 200 && answering.Requests().size() < 2; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(answering.Requests().size(), 2u) << "the network change was not sent";
    background.wait();
}

TEST(SendDiscoveryFrame, NetworkChangeSendsTheWholeRecordAndCloses) {
    LoopbackResponder responder({});
    DeviceRecord record = MakeRecord("00:11:22:33:44:55", "10.1.2.3");
    // A byte in a reserved area shows that the record goes out whole, not field by field.
    record.reserved204[5] = 0x5A;
    EXPECT_EQ(SendDiscoveryFrame(CMD_SET_NETWORK, &record, responder.Endpoints()), -1);
    for (int i = 0; i < 200 && responder.Requests().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    std::vector<std::vector<uint8_t>> frames = responder.Requests();
    ASSERT_EQ(frames.size(), 1u);
    // 16 header bytes and 276 record bytes.
    ASSERT_EQ(frames[0].size(), 292u);
    EXPECT_EQ(frames[0][0], 0x61);
    EXPECT_EQ(frames[0][1], 0xA8);
    EXPECT_EQ(std::memcmp(frames[0].data() + 16, &record, sizeof record), 0);
}

// Unlike a network change, a search returns the open socket for reading the replies, and the
// caller has to close it.
TEST(SendDiscoveryFrame, SearchLeavesTheSocketOpenForTheCaller) {
    LoopbackResponder responder({});
    int s = SendDiscoveryFrame(CMD_SEARCH, nullptr, responder.Endpoints());
    ASSERT_GE(s, 0);
    close(s);
}
