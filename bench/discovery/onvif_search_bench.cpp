// The search of 1024 emulated cameras by WS-Discovery beside the native
// search of the same 1024 devices (each speaks both), taken in turn: how
// many each finds, and how long from its start until the last device is
// stored, and until the search has ended (its idle time included). The
// emulator runs on its own thread and answers on loopback, so run it in a
// namespace of its own:
//
//   scripts/netns-run build/bench/discovery/onvif_search_bench [rounds=9] [devices=1024]

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devsim/emulator.h"
#include "discovery/search_engine.h"
#include "onvifsearch/camera_search.h"

using Clock = std::chrono::steady_clock;

namespace {

// The idle end of both searches: long enough that no answer of a burst of
// 1024 is left behind, as in the native burst bench.
constexpr std::chrono::milliseconds IDLE{500};

struct Round {
    int found = 0;
    double lastFoundMs = 0;  // from the start until the last device was stored
    double endedMs = 0;      // from the start until the search returned
};

double Since(Clock::time_point start, Clock::time_point then) {
    return std::chrono::duration<double, std::milli>(then - start).count();
}

Round NativeRound(uint16_t port) {
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    const lt::discovery::SearchEndpoints endpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, port,
                                                   false};
    Round round;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    round.found = lt::discovery::SearchDevicesFor(results.data(), IDLE, endpoints,
                                                  [&](int) { last = Clock::now(); });
    round.endedMs = Since(start, Clock::now());
    round.lastFoundMs = Since(start, last);
    return round;
}

Round CameraRound(uint16_t port) {
    const lt::discovery::SearchEndpoints endpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, port,
                                                   false};
    Round round;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    const lt::onvifsearch::CameraSearchRun run =
        lt::onvifsearch::RunCameraSearch(IDLE, endpoints, [&](int) { last = Clock::now(); });
    round.endedMs = Since(start, Clock::now());
    round.lastFoundMs = Since(start, last);
    round.found = static_cast<int>(run.cameras.size());
    if (!run.notSent.empty()) {
        std::fprintf(stderr, "the Probe was not sent: %s\n", run.notSent.c_str());
    }
    if (run.malformed + run.oversized + run.otherProbe + run.notCamera > 0) {
        std::fprintf(stderr, "dropped: %d malformed, %d oversized, %d for another Probe, %d no camera\n",
                     run.malformed, run.oversized, run.otherProbe, run.notCamera);
    }
    return round;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of one of a round's times, and the fewest found.
struct Summary {
    int fewest = 0;
    double lastFoundMs = 0;
    double endedMs = 0;
};

Summary Summarise(const std::vector<Round>& rounds) {
    Summary summary{rounds.front().found, 0, 0};
    std::vector<double> last, ended;
    for (const Round& round : rounds) {
        summary.fewest = std::min(summary.fewest, round.found);
        last.push_back(round.lastFoundMs);
        ended.push_back(round.endedMs);
    }
    summary.lastFoundMs = Median(last);
    summary.endedMs = Median(ended);
    return summary;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const int count = argc > 2 ? std::atoi(argv[2]) : MAX_SEARCH_RESULTS;
    if (rounds < 1 || count < 1 || count > MAX_SEARCH_RESULTS) {
        std::fprintf(stderr, "usage: onvif_search_bench [rounds] [devices, at most %d]\n",
                     MAX_SEARCH_RESULTS);
        return 2;
    }
    lt::devsim::EmulatorOptions options;
    options.discovery.bindAddress = "127.0.0.1";
    options.discovery.port = 0;
    options.discovery.replyMode = lt::devsim::ReplyMode::Unicast;
    options.onvifDiscovery.bindAddress = "127.0.0.1";
    options.onvifDiscovery.port = 0;
    // Hello and Bye go to a loopback port no one reads.
    options.onvifDiscovery.announceAddress = "127.0.0.1";
    options.onvifDiscovery.announcePort = 9;
    lt::devsim::Emulator emulator(options);
    for (int i = 0; i < count; ++i) {
        lt::devsim::DeviceConfig config;
        config.protocols = lt::devsim::Protocols::Both;
        config.ip = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        config.dataPort = 0;
        config.httpPort = 0;
        std::string error;
        if (emulator.AddDevice(config, &error) < 0) {
            std::fprintf(stderr, "device %d: %s\n", i, error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "the emulator did not start: %s\n", error.c_str());
        return 1;
    }
    std::vector<Round> native;
    std::vector<Round> cameras;
    for (int round = 0; round < rounds; ++round) {
        native.push_back(NativeRound(emulator.DiscoveryPort()));
        cameras.push_back(CameraRound(emulator.OnvifDiscoveryPort()));
        std::printf("round %d: native %d found, last after %.1f ms, ended after %.1f ms; "
                    "ONVIF %d found, last after %.1f ms, ended after %.1f ms\n",
                    round + 1, native.back().found, native.back().lastFoundMs,
                    native.back().endedMs, cameras.back().found, cameras.back().lastFoundMs,
                    cameras.back().endedMs);
    }
    emulator.Stop();
    const Summary n = Summarise(native);
    const Summary c = Summarise(cameras);
    std::printf("search of %d emulated devices, %d rounds, medians (idle end %lld ms)\n", count,
                rounds, static_cast<long long>(IDLE.count()));
    std::printf("  native broadcast: %4d/%d found (worst round), last stored after %.1f ms, "
                "ended after %.1f ms\n",
                n.fewest, count, n.lastFoundMs, n.endedMs);
    std::printf("  ONVIF Probe     : %4d/%d found (worst round), last stored after %.1f ms, "
                "ended after %.1f ms\n",
                c.fewest, count, c.lastFoundMs, c.endedMs);
    // For scripts/bench: key, this program, the baseline.
    std::printf("figure onvif-search-found %d %d\n", c.fewest, n.fewest);
    std::printf("figure onvif-search-last %.3f %.3f\n", c.lastFoundMs, n.lastFoundMs);
    std::printf("figure onvif-search-ended %.3f %.3f\n", c.endedMs, n.endedMs);
    return c.fewest == count && n.fewest == count ? 0 : 1;
}
