// Upgrades one emulated device with a large firmware file and, in the same
// run, copies the same bytes over a plain TCP connection on loopback; prints
// both rates and their ratio.
//
//   sdk_upgrade_bench [MiB=64] [rounds=3] [trace]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/sdk/emulator_process.h"
#include "devsim/firmware_image.h"
#include "sdk/net_sdk.h"

using namespace lt::sdkbench;
using Clock = std::chrono::steady_clock;

namespace {

// A child process that accepts one connection per round and reads it to the
// end, answering one byte once everything is in.
pid_t StartSink(uint16_t* port, int rounds) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 4);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    pid_t child = fork();
    if (child == 0) {
        std::vector<uint8_t> buffer(64 * 1024);
        for (int round = 0; round < rounds; ++round) {
            int fd = accept(listener, nullptr, nullptr);
            while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            }
            close(fd);
        }
        _exit(0);
    }
    close(listener);
    return child;
}

// Sends the file as the SDK does (64 KiB reads) and waits until the peer has
// read all of it.
double PlainCopySeconds(uint16_t port, int file, uint64_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto start = Clock::now();
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    std::vector<uint8_t> buffer(64 * 1024);
    for (uint64_t sent = 0; sent < size;) {
        ssize_t got = pread(file, buffer.data(), buffer.size(), static_cast<off_t>(sent));
        if (got <= 0) {
            return -1;
        }
        for (ssize_t at = 0; at < got;) {
            ssize_t n = send(fd, buffer.data() + at, static_cast<size_t>(got - at), MSG_NOSIGNAL);
            if (n <= 0) {
                return -1;
            }
            at += n;
        }
        sent += static_cast<uint64_t>(got);
    }
    // The peer has everything once it closes its side after our shutdown.
    shutdown(fd, SHUT_WR);
    char byte;
    while (recv(fd, &byte, 1, 0) > 0) {
    }
    close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    bool trace = argc > 3 && std::string(argv[3]) == "trace";
    if (mib < 1 || mib > 4096 || rounds < 1) {
        std::fprintf(stderr, "usage: sdk_upgrade_bench [MiB] [rounds]\n");
        return 2;
    }
    uint64_t size = mib << 20;
    std::string path = "/tmp/lt-sdk-upgrade-bench.img";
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

    lt::devsim::DeviceConfig config;
    config.kind = DEV_TYPE_IPC;
    config.ip = "127.0.0.2";
    config.password = "bench";
    config.installMs = 5;
    config.rebootMs = 100;
    CEmulatorProcess devices;
    if (!devices.Start({config})) {
        std::fprintf(stderr, "the emulator could not start\n");
        return 1;
    }
    uint16_t sinkPort = 0;
    pid_t sink = StartSink(&sinkPort, rounds);

    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return 1;
    }
    NET_SDK_SetConnectTime(500, 3);
    std::vector<double> plain, transfer, done;
    const auto& device = devices.Devices()[0];
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(PlainCopySeconds(sinkPort, file, size));

        // The device restarts after every upgrade: log in once it is back,
        // and again when the login caught it just before it went.
        int32_t login = 0;
        int32_t upgrade = 0;
        auto start = Clock::now();
        auto until = start + std::chrono::seconds(10);
        while (upgrade <= 0 && Clock::now() < until) {
            login = NET_SDK_Login(device.ip.c_str(), device.port, "admin", "bench", nullptr);
            start = Clock::now();
            upgrade = login > 0 ? NET_SDK_Upgrade(1, login, path.c_str()) : 0;
            if (upgrade <= 0 && login > 0) {
                NET_SDK_Logout(login);
            }
        }
        if (upgrade <= 0) {
            std::fprintf(stderr, "no login to start the upgrade on\n");
            return 1;
        }
        double transferred = -1;
        int32_t progress = 0;
        while (upgrade > 0) {
            int32_t before = progress;
            progress = NET_SDK_GetUpgradeProgress(upgrade);
            if (trace && progress != before) {
                std::printf("%8.3f ms  %d\n",
                            std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                            progress);
            }
            if (progress >= 80 && transferred < 0) {
                transferred = std::chrono::duration<double>(Clock::now() - start).count();
            }
            if (progress == -1 || progress >= 100) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        transfer.push_back(transferred);
        NET_SDK_CloseUpgradeHandle(upgrade);
        // The device restarts after the install; the next round logs in to
        // the restarted device, not to the one about to go.
        auto gone = Clock::now() + std::chrono::seconds(5);
        while (NET_SDK_GetDeviceStatus(login) != 0 && Clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        NET_SDK_Logout(login);
        if (progress != 100) {
            std::fprintf(stderr, "upgrade failed (%d)\n", progress);
            return 1;
        }
    }
    NET_SDK_Cleanup();
    devices.Stop();
    waitpid(sink, nullptr, 0);
    close(file);
    unlink(path.c_str());

    std::sort(plain.begin(), plain.end());
    std::sort(transfer.begin(), transfer.end());
    std::sort(done.begin(), done.end());
    double plainRate = static_cast<double>(mib) / plain[plain.size() / 2];
    double sdkRate = static_cast<double>(mib) / transfer[transfer.size() / 2];
    std::printf("%llu MiB over loopback, median of %d rounds\n",
                static_cast<unsigned long long>(mib), rounds);
    std::printf("plain TCP copy:        %8.1f MiB/s (%.3f s)\n", plainRate,
                plain[plain.size() / 2]);
    std::printf("SDK upgrade transfer:  %8.1f MiB/s (%.3f s until every byte was confirmed)\n",
                sdkRate, transfer[transfer.size() / 2]);
    std::printf("SDK upgrade to done:   %.3f s (with the device's install phase)\n",
                done[done.size() / 2]);
    std::printf("ratio SDK / plain: %.2f\n", sdkRate / plainRate);
    return 0;
}
