// Upgrades emulated devices with a large firmware file and, in the same run,
// copies the same bytes over as many plain TCP connections on loopback at
// once; prints both rates and their ratio.
//
//   sdk_upgrade_bench [MiB=64] [rounds=3] [devices=1] [trace]
//
// With several devices every upgrade starts at once, beside as many plain
// copies at once; the figure is the time until the last one is through.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/sdk/emulator_process.h"
#include "bench/sdk/plain_copy.h"
#include "devsim/firmware_image.h"
#include "sdk/net_sdk.h"

using namespace lt::sdkbench;
using Clock = std::chrono::steady_clock;

namespace {

// Progress is read at this interval, as a window's progress bar would; often
// enough that the figure is a millisecond off at most, seldom enough that
// the reading costs the transfer nothing measurable.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(2);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Upgrade {
    int32_t login = 0;
    int32_t handle = 0;
    int32_t progress = 0;
    double transferred = -1;
};

// Logs in to a device and starts its upgrade. The device restarts after
// every upgrade: log in once it is back, and again when the login caught it
// just before it went.
bool StartUpgrade(const EmulatedDevice& device, const std::string& path, Upgrade* upgrade) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        upgrade->login = NET_SDK_Login(device.ip.c_str(), device.port, "admin", "bench", nullptr);
        if (upgrade->login <= 0) {
            continue;
        }
        upgrade->handle = NET_SDK_Upgrade(1, upgrade->login, path.c_str());
        if (upgrade->handle > 0) {
            return true;
        }
        NET_SDK_Logout(upgrade->login);
    }
    return false;
}

struct RoundFigures {
    double transfer = -1;  // until every device confirmed every byte
    double done = -1;      // until every device finished its install
};

// Upgrades every device at once; false when one failed.
bool UpgradeRound(const std::vector<EmulatedDevice>& devices, const std::string& path, bool trace,
                  RoundFigures* figures) {
    std::vector<Upgrade> upgrades(devices.size());
    auto start = Clock::now();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!StartUpgrade(devices[i], path, &upgrades[i])) {
            std::fprintf(stderr, "no login to start the upgrade on\n");
            return false;
        }
        if (i == 0) {
            start = Clock::now();
        }
    }
    size_t running = upgrades.size();
    while (running > 0) {
        std::this_thread::sleep_for(POLL_INTERVAL);
        running = 0;
        for (auto& upgrade : upgrades) {
            if (upgrade.progress == -1 || upgrade.progress >= 100) {
                continue;
            }
            int32_t before = upgrade.progress;
            upgrade.progress = NET_SDK_GetUpgradeProgress(upgrade.handle);
            if (trace && upgrade.progress != before) {
                std::printf("%8.3f ms  %d\n", SecondsSince(start) * 1000, upgrade.progress);
            }
            if (upgrade.progress >= 80 && upgrade.transferred < 0) {
                upgrade.transferred = SecondsSince(start);
            }
            running += upgrade.progress != -1 && upgrade.progress < 100;
        }
    }
    figures->done = SecondsSince(start);
    bool ok = true;
    for (auto& upgrade : upgrades) {
        NET_SDK_CloseUpgradeHandle(upgrade.handle);
        ok = ok && upgrade.progress == 100;
        figures->transfer = std::max(figures->transfer, upgrade.transferred);
    }
    // The devices restart after the install; the next round logs in to the
    // restarted devices, not to the ones about to go.
    auto gone = Clock::now() + std::chrono::seconds(5);
    for (auto& upgrade : upgrades) {
        while (NET_SDK_GetDeviceStatus(upgrade.login) != 0 && Clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        NET_SDK_Logout(upgrade.login);
    }
    if (!ok) {
        std::fprintf(stderr, "an upgrade failed\n");
    }
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    int count = argc > 3 ? std::atoi(argv[3]) : 1;
    bool trace = argc > 4 && std::string(argv[4]) == "trace";
    if (mib < 1 || mib > 4096 || rounds < 1 || count < 1 || count > 1000) {
        std::fprintf(stderr, "usage: sdk_upgrade_bench [MiB] [rounds] [devices] [trace]\n");
        return 2;
    }
    uint64_t size = mib << 20;
    // A folder of its own under $TMPDIR (or /tmp).
    std::string scratch =
        (std::filesystem::temp_directory_path() / "lt-upgrade-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string path = scratch + "/firmware.img";
    {
        auto bytes = lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V2.0.0",
                                               size - lt::devsim::FIRMWARE_HEADER_SIZE);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(out);
    }
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);

    std::vector<lt::devsim::DeviceConfig> configs;
    for (int i = 0; i < count; ++i) {
        lt::devsim::DeviceConfig config;
        config.kind = DEV_TYPE_IPC;
        config.ip = count == 1 ? "127.0.0.2" : LoopbackAddress(i);
        config.password = "bench";
        config.installMs = 5;
        config.rebootMs = 100;
        configs.push_back(config);
    }
    CEmulatorProcess devices;
    if (!devices.Start(configs)) {
        std::fprintf(stderr, "the emulator could not start\n");
        return 1;
    }
    uint16_t sinkPort = 0;
    pid_t sink = StartSink(&sinkPort, rounds * count);

    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return 1;
    }
    NET_SDK_SetConnectTime(500, 3);
    std::vector<double> plain, transfer, done;
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        plain.push_back(PlainCopiesSeconds(sinkPort, file, size, count));
        RoundFigures figures;
        if (!UpgradeRound(devices.Devices(), path, trace, &figures)) {
            status = 1;
        }
        transfer.push_back(figures.transfer);
        done.push_back(figures.done);
    }
    NET_SDK_Cleanup();
    devices.Stop();
    if (status != 0) {
        kill(sink, SIGKILL);
    }
    waitpid(sink, nullptr, 0);
    close(file);
    std::filesystem::remove_all(scratch);
    if (status != 0) {
        return status;
    }

    double total = static_cast<double>(mib) * count;
    double plainRate = total / Median(plain);
    double sdkRate = total / Median(transfer);
    std::printf("%d x %llu MiB over loopback, median of %d rounds\n", count,
                static_cast<unsigned long long>(mib), rounds);
    std::printf("plain TCP copy:        %8.1f MiB/s (%.3f s)\n", plainRate, Median(plain));
    std::printf("SDK upgrade transfer:  %8.1f MiB/s (%.3f s until every byte was confirmed)\n",
                sdkRate, Median(transfer));
    std::printf("SDK upgrade to done:   %.3f s (with the device's install phase)\n", Median(done));
    std::printf("ratio SDK / plain: %.2f\n", sdkRate / plainRate);
    // For scripts/bench: key, this program, the baseline.
    std::printf("figure transfer %.1f %.1f\n", sdkRate, plainRate);
    return 0;
}
