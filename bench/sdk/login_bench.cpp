// Logs in to many emulated devices at once and prints how long it took and
// what it cost; optionally polls every login once a second afterwards.
//
//   sdk_login_bench [logins=256] [poll seconds=0]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/sdk/emulator_process.h"
#include "sdk/net_sdk.h"

using namespace lt::sdkbench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 256;
    int pollSeconds = argc > 2 ? std::atoi(argv[2]) : 0;
    // Text that is not a number becomes 0 in atoi and ends up here as well. The largest count
    // still gives a valid address: index 4095 becomes 127.0.17.96.
    if (count < 1 || count > 4096) {
        std::fprintf(stderr, "usage: sdk_login_bench [logins] [poll seconds]\n");
        return 2;
    }
    std::vector<lt::devsim::DeviceConfig> configs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Kinds repeat in threes: device 0 is an IPC, 1 a DVR, 2 an NVR, 3 an IPC again.
        configs[i].kind = i % 3 == 0 ? DEV_TYPE_IPC : (i % 3 == 1 ? DEV_TYPE_DVR : DEV_TYPE_NVR);
        configs[i].ip = LoopbackAddress(i);
        configs[i].password = "bench";
    }
    CEmulatorProcess devices;
    // Start() forks, so it comes before the SDK is initialised and before any thread exists; the
    // child then inherits neither.
    if (!devices.Start(configs)) {
        std::fprintf(stderr, "the emulator could not start its devices\n");
        return 1;
    }
    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return 1;
    }
    NET_SDK_SetConnectTime(5000, 3);
    NET_SDK_SetReconnect(15000, 1);
    // Read after NET_SDK_Init, so the growth printed later leaves out the SDK's own start-up.
    long rssBefore = ResidentKiB();

    std::vector<int32_t> handles(static_cast<size_t>(count), 0);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            // Every thread spins here until the flag is set, which keeps most of the cost of
            // creating threads out of the login time.
            while (!go.load()) {
                std::this_thread::yield();
            }
            const auto& device = devices.Devices()[static_cast<size_t>(i)];
            // Each thread writes only its own element of a vector that is never resized, so no
            // lock is needed; the joins below make the results visible to main.
            handles[static_cast<size_t>(i)] =
                NET_SDK_Login(device.ip.c_str(), device.port, "admin", "bench", nullptr);
        });
    }
    auto start = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    double loginMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int ok = 0;
    for (int32_t handle : handles) {
        ok += handle > 0 ? 1 : 0;
    }
    long rssAfter = ResidentKiB();
    std::printf("%d logins at once: %d logged in after %.1f ms\n", count, ok, loginMs);
    std::printf("SDK process resident memory: %.1f MiB before, %.1f MiB with %d logins\n",
                rssBefore / 1024.0, rssAfter / 1024.0, ok);
    std::printf("emulator process resident memory: %.1f MiB\n",
                ResidentKiB(devices.Pid()) / 1024.0);
    // For scripts/bench: key, this program, the baseline (none here).
    std::printf("figure logins %.1f -\n", ok == count ? loginMs : -1.0);

    if (pollSeconds > 0) {
        double cpuStart = CpuSeconds();
        auto pollStart = Clock::now();
        long online = 0;
        for (int second = 0; second < pollSeconds; ++second) {
            // Deadlines count from pollStart, not from the last wake-up, so small delays do not
            // add up over the run.
            auto next = pollStart + std::chrono::seconds(second + 1);
            for (int32_t handle : handles) {
                online += NET_SDK_GetDeviceStatus(handle);
            }
            std::this_thread::sleep_until(next);
        }
        double wall = std::chrono::duration<double>(Clock::now() - pollStart).count();
        double cpu = CpuSeconds() - cpuStart;
        // CPU time is set against wall time: 0.05 s used in 10 s prints as 0.50%.
        std::printf(
            "polling %d logins once a second for %d s: %.2f%% of one core, "
            "%ld of %ld polls online, resident %.1f MiB\n",
            ok, pollSeconds, 100.0 * cpu / wall, online, static_cast<long>(ok) * pollSeconds,
            ResidentKiB() / 1024.0);
    }
    // Logouts and cleanup run while the emulator is still up; it is stopped only afterwards.
    for (int32_t handle : handles) {
        if (handle > 0) {
            NET_SDK_Logout(handle);
        }
    }
    NET_SDK_Cleanup();
    devices.Stop();
    return ok == count ? 0 : 1;
}
