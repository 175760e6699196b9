// A burst of 1024 distinct replies on loopback, sent as fast as the sender
// can: how many the search stores and how long from the first reply to the
// last stored, beside a bare recvfrom loop receiving the same burst.
//
//   scripts/netns-run build/bench/discovery/search_burst_bench [rounds]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/search_engine.h"
#include "discovery/search_socket.h"
#include "discovery/tests/loopback_responder.h"

using lt::discovery::SEARCH_RECEIVE_BUFFER_SIZE;
using lt::discovery::SearchDevicesFor;
using lt::discovery::SearchEndpoints;

using Clock = std::chrono::steady_clock;

namespace {

// Sends the burst to whoever sends it a request; remembers when it began.
class BurstSender {
public:
    // The replies are built once here, so the sending loop in ServeOne() has nothing to do but
    // call sendto. Each record gets its own MAC string, from "00:00:00:00:0" upward, which keeps
    // all MAX_SEARCH_RESULTS replies distinct.
    BurstSender() {
        for (int i = 0; i < MAX_SEARCH_RESULTS; ++i) {
            std::string mac = "00:00:00:00:" + std::to_string(i);
            m_replies.push_back(lt::testing::MakeReply(lt::testing::MakeRecord(mac.c_str())));
        }
        m_socket = lt::testing::OpenLoopbackUdpSocket(m_port);
    }
    ~BurstSender() { close(m_socket); }

    uint16_t Port() const { return m_port; }

    // Serves one request on a thread of its own.
    std::thread ServeOne() {
        // The thread uses this object through the captured pointer, so the caller must join it
        // before the BurstSender goes away, and before the next ServeOne(), since both would read
        // the same socket.
        return std::thread([this] {
            uint8_t request[64];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // Blocks without a time limit until a request comes. The content is not looked at;
            // only the source address matters, because the burst goes back to it.
            recvfrom(m_socket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength);
            // Taken after the request is in and before the first sendto, so thread start-up and
            // the request's own trip stay out of the figures.
            m_start = Clock::now();
            for (const auto& reply : m_replies) {
                // The result is not checked: a reply that gets lost shows up as a lower count on
                // the receiving side.
                sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       fromLength);
            }
        });
    }
    // Written by the serving thread without a lock, so read it only after joining that thread.
    Clock::time_point Start() const { return m_start; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
    std::vector<std::vector<uint8_t>> m_replies;
    Clock::time_point m_start;
};

struct Round {
    int stored;
    double milliseconds;
};

Round SearchRound(BurstSender& sender) {
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    SearchEndpoints endpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, sender.Port(), false};
    // May run before or after the request is sent: the sender's socket is open since the
    // constructor, so an early request waits in its queue.
    std::thread serving = sender.ServeOne();
    int count = SearchDevicesFor(results.data(), std::chrono::milliseconds(500), endpoints);
    // The end is the moment the search returns, so anything it does after its last store counts
    // too.
    Clock::time_point end = Clock::now();
    // The join comes before Start() is read below; it makes the serving thread's write to m_start
    // visible here.
    serving.join();
    return {count, std::chrono::duration<double, std::milli>(end - sender.Start()).count()};
}

// The same burst with nothing but recvfrom; `enlarge` gives it the search
// socket's receive buffer.
Round BareRound(BurstSender& sender, bool enlarge) {
    uint16_t localPort = 0;
    int s = lt::testing::OpenLoopbackUdpSocket(localPort);
    if (enlarge) {
        lt::discovery::EnlargeReceiveBuffer(s);
    }
    std::thread serving = sender.ServeOne();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(sender.Port());
    // BurstSender ignores these bytes; any datagram would set off the burst.
    uint8_t request[16] = {0x51, 0xA8};
    sendto(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<uint8_t> buffer(SEARCH_RECEIVE_BUFFER_SIZE);
    int received = 0;
    Clock::time_point last = Clock::now();
    while (received < MAX_SEARCH_RESULTS) {
        pollfd wait{s, POLLIN, 0};
        // The 500 ms apply to each wait, not to the whole round. When replies are lost, the loop
        // ends after one silent interval; a poll error ends it as well.
        if (poll(&wait, 1, 500) <= 0) {
            break;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        if (recvfrom(s, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength) > 0) {
            ++received;
            // Moves only when a reply arrives, so a closing 500 ms timeout does not lengthen the
            // reported time.
            last = Clock::now();
        }
    }
    serving.join();
    close(s);
    return {received, std::chrono::duration<double, std::milli>(last - sender.Start()).count()};
}

// Takes a copy, so sorting leaves the caller's order alone. Of 15 values it returns index 7, the
// middle one; of an even number, the upper of the two middle ones, such as index 2 of 4.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    BurstSender sender;
    std::vector<double> searchTimes, bareTimes;
    // The worst counts start at the full burst and std::min only lowers them, so one bad round
    // stays visible whatever the others did.
    int searchWorst = MAX_SEARCH_RESULTS, bareWorst = MAX_SEARCH_RESULTS;
    int smallBufferWorst = MAX_SEARCH_RESULTS;
    for (int i = 0; i < rounds; ++i) {
        // The three variants take turns within each round, so a slow spell of the machine tends to
        // touch them all rather than one. Each joins its serving thread before returning, which
        // lets them share one sender.
        Round search = SearchRound(sender);
        Round bare = BareRound(sender, true);
        Round small = BareRound(sender, false);
        searchTimes.push_back(search.milliseconds);
        bareTimes.push_back(bare.milliseconds);
        searchWorst = std::min(searchWorst, search.stored);
        bareWorst = std::min(bareWorst, bare.stored);
        smallBufferWorst = std::min(smallBufferWorst, small.stored);
    }
    double searchMs = Median(searchTimes), bareMs = Median(bareTimes);
    std::printf("burst of %d replies, %d rounds, median times\n", MAX_SEARCH_RESULTS, rounds);
    std::printf("  search engine : %4d/%d stored (worst round), %.2f ms first reply to last stored\n",
                searchWorst, MAX_SEARCH_RESULTS, searchMs);
    std::printf("  bare recvfrom : %4d/%d received (worst round), %.2f ms\n", bareWorst,
                MAX_SEARCH_RESULTS, bareMs);
    std::printf("  ratio search/bare: %.2f\n", searchMs / bareMs);
    std::printf("  bare recvfrom with the default receive buffer: %d/%d received (worst round)\n",
                smallBufferWorst, MAX_SEARCH_RESULTS);
    // For scripts/bench: key, this program, the baseline.
    std::printf("figure burst %.3f %.3f\n", searchMs, bareMs);
    // Only the search decides the exit status: a single reply short in any round gives 1, while
    // losses in the bare loops are just printed.
    return searchWorst == MAX_SEARCH_RESULTS ? 0 : 1;
}
