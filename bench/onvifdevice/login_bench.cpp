// Logs in to many emulated ONVIF cameras at once through the ONVIF protocol
// and prints how long it took, then what its keep-alive costs while every
// session stays online.
//
//   onvif_login_bench [cameras=256] [keep-alive seconds=30]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/sdk/emulator_process.h"
#include "onvifdevice/onvif_protocol.h"

using namespace lt::sdkbench;
using Clock = std::chrono::steady_clock;

// Logs in to every emulated camera from a thread of its own through one shared COnvifProtocol,
// then measures CPU while main only sleeps and the sessions stay open. Each camera's index also
// picks its configuration and its slot in `sessions`, where 0 stands for a failed login. The
// emulator is started before the first login and stopped after the last logout. The exit code
// tells only whether every login worked, not whether sessions were lost later.
int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 256;
    const int keepSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    if (count < 1 || count > 2048 || keepSeconds < 0) {
        std::fprintf(stderr, "usage: onvif_login_bench [cameras] [keep-alive seconds]\n");
        return 2;
    }
    std::vector<lt::devsim::DeviceConfig> configs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        configs[i].protocols = lt::devsim::Protocols::Onvif;
        configs[i].ip = LoopbackAddress(i);
        configs[i].httpPort = 0;
        configs[i].password = "bench";
        // Every other camera's clock is 7 minutes behind.
        configs[i].onvif.clockOffsetSeconds = i % 2 == 0 ? 0 : -420;
    }
    CEmulatorProcess cameras;
    if (!cameras.Start(configs)) {
        std::fprintf(stderr, "the emulator could not start its cameras\n");
        return 1;
    }
    lt::onvifdevice::COnvifProtocol protocol;
    const long rssBefore = ResidentKiB();

    std::vector<lt::device::SessionId> sessions(static_cast<size_t>(count), 0);
    std::vector<std::thread> threads;
    // Holds the threads back until all exist, so that creating them isn't timed and the logins
    // start nearly together.
    std::atomic<bool> go{false};
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // The port comes from the running emulator, since the configurations ask for port 0.
            const auto& camera = cameras.Devices()[static_cast<size_t>(i)];
            auto session = protocol.Login({camera.ip.c_str(), camera.port, "admin", "bench"});
            // No lock is needed: the vector has its full size already, each thread writes its own
            // element, and main reads them after the joins.
            sessions[static_cast<size_t>(i)] = session ? session.value->id : 0;
        });
    }
    const auto start = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    const double loginMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int ok = 0;
    for (auto session : sessions) {
        ok += session > 0 ? 1 : 0;
    }
    std::printf("%d ONVIF logins at once (clock, device information, interfaces each): "
                "%d logged in after %.1f ms\n",
                count, ok, loginMs);
    // With even one login failed the figure is -1, as a time for fewer cameras would not compare.
    std::printf("figure onvif-logins %.1f -\n", ok == count ? loginMs : -1.0);

    if (keepSeconds > 0) {
        const double cpuStart = CpuSeconds();
        const auto keepStart = Clock::now();
        std::this_thread::sleep_until(keepStart + std::chrono::seconds(keepSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - keepStart).count();
        // Taken before the status checks below, so their cost stays out. 0.6 s of CPU over 30 s is
        // printed as 2%.
        const double cpu = CpuSeconds() - cpuStart;
        int online = 0;
        for (auto session : sessions) {
            online += session > 0 && protocol.CheckStatus(session) ? 1 : 0;
        }
        std::printf("keep-alive of %d sessions for %d s (every 3 s, all at once): %.2f%% of one "
                    "core, %d still online, resident %.1f MiB (%.1f MiB before the logins)\n",
                    ok, keepSeconds, 100.0 * cpu / wall, online, ResidentKiB() / 1024.0,
                    rssBefore / 1024.0);
        std::printf("figure onvif-keepalive-cpu %.2f -\n", 100.0 * cpu / wall);
    }
    for (auto session : sessions) {
        if (session > 0) {
            (void)protocol.Logout(session);
        }
    }
    cameras.Stop();
    return ok == count ? 0 : 1;
}
