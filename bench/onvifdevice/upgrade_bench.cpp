// ONVIF firmware uploads to many emulated cameras at once through the ONVIF
// protocol, beside as many plain HTTP uploads of the same bytes at once
// with the same HTTP client into a sink that reads each connection on a
// thread of its own, as the emulator reads each camera's image. The figure is the rate until the last camera has taken its whole
// image. Beside it the bench prints where the time went: until the last
// StartFirmwareUpgrade was answered, and the CPU the emulator and the sink
// spent taking the bytes.
//
//   onvif_upgrade_bench [cameras=64] [MiB each=8] [rounds=5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sdk/emulator_process.h"
#include "devsim/firmware_image.h"
#include "http/http_client.h"
#include "onvifdevice/onvif_protocol.h"

using namespace lt::sdkbench;
using Clock = std::chrono::steady_clock;

namespace {

// The CPU time a live process has used so far, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's closing bracket; utime and stime are
    // the 14th and 15th of the whole line.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads one HTTP POST off `fd` to its Content-Length into a buffer of its
// own, then answers 200 and closes.
void SinkOne(int fd) {
    std::vector<char> buffer(256 * 1024);
    std::string head;
    long long left = -1;  // body bytes still to come; -1 until the head is read
    ssize_t got;
    while ((got = recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        if (left < 0) {
            head.append(buffer.data(), static_cast<size_t>(got));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                continue;
            }
            size_t at = head.find("Content-Length:");
            left = at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 15);
            left -= static_cast<long long>(head.size() - end - 4);
            // libcurl asks before a large body, as HTTP/1.1 lets it.
            if (head.find("Expect: 100-continue") < end) {
                static const char GO_ON[] = "HTTP/1.1 100 Continue\r\n\r\n";
                (void)!send(fd, GO_ON, sizeof GO_ON - 1, MSG_NOSIGNAL);
            }
        } else {
            left -= got;
        }
        if (left == 0) {
            static const char OK[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!send(fd, OK, sizeof OK - 1, MSG_NOSIGNAL);
            break;
        }
    }
    close(fd);
}

// A child process that answers `connections` HTTP POSTs, each read on a
// thread of its own, as the emulator reads each camera's image.
pid_t StartHttpSink(uint16_t* port, int connections) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 256);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    pid_t child = fork();
    if (child != 0) {
        close(listener);
        return child;
    }
    std::vector<std::thread> readers;
    for (int i = 0; i < connections; ++i) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            _exit(1);
        }
        readers.emplace_back(SinkOne, fd);
    }
    for (auto& reader : readers) {
        reader.join();
    }
    _exit(0);
}

struct Round {
    double seconds = -1;
    double startedSeconds = -1;  // ONVIF: until the last StartFirmwareUpgrade was answered
    double serverCpu = -1;       // the emulator's or the sink's CPU over the round
};

Round PlainUploads(const std::string& path, int count) {
    uint16_t port = 0;
    pid_t sink = StartHttpSink(&port, count);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
    lt::http::Limits limits;
    limits.total = std::chrono::milliseconds(0);
    limits.stall = std::chrono::seconds(30);
    std::vector<char> ok(static_cast<size_t>(count), 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            auto reply = lt::http::PostFile(url, path, "application/octet-stream", limits,
                                            [](uint64_t, uint64_t) {});
            ok[static_cast<size_t>(i)] = reply.Answered() && reply.status == 200;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    wait4(sink, nullptr, 0, &usage);
    Round round;
    round.seconds = std::count(ok.begin(), ok.end(), 0) == 0 ? seconds : -1;
    round.serverCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return round;
}

// From the start of every upgrade at once until every camera has its whole
// image (the transfer's 96); the cameras' restarts are not waited for.
Round OnvifUploads(lt::onvifdevice::COnvifProtocol& protocol,
                   const std::vector<lt::device::SessionId>& sessions, const std::string& path,
                   pid_t emulator) {
    std::vector<char> ok(sessions.size(), 0);
    std::vector<double> started(sessions.size(), 0);
    std::vector<std::thread> threads;
    const double cpuBefore = ProcessCpuSeconds(emulator);
    const auto start = Clock::now();
    for (size_t i = 0; i < sessions.size(); ++i) {
        threads.emplace_back([&, i] {
            DeviceRecord record{};
            auto transfer = protocol.StartUpgrade(sessions[i], record, path.c_str());
            started[i] = std::chrono::duration<double>(Clock::now() - start).count();
            if (!transfer) {
                std::fprintf(stderr, "start: %s\n", transfer.reason.c_str());
                return;
            }
            int seen = 0;
            while (seen < 96) {
                auto next = protocol.WaitUpgradeProgress(*transfer.value, seen,
                                                         std::chrono::seconds(30), {});
                if (!next || *next.value == seen) {
                    std::fprintf(stderr, "upload: %s\n", next.reason.c_str());
                    break;
                }
                seen = *next.value;
            }
            ok[i] = seen >= 96;
            (void)protocol.CloseUpgrade(*transfer.value);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Round round;
    round.seconds = std::count(ok.begin(), ok.end(), 0) == 0 ? seconds : -1;
    round.startedSeconds = *std::max_element(started.begin(), started.end());
    round.serverCpu = ProcessCpuSeconds(emulator) - cpuBefore;
    return round;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 64;
    const int mib = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (count < 1 || count > 1024 || mib < 1 || mib > 1024 || rounds < 1) {
        std::fprintf(stderr, "usage: onvif_upgrade_bench [cameras] [MiB each] [rounds]\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/onvif-bench-" +
                             std::to_string(getpid()) + ".img";
    {
        const auto image = lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V9.0.0",
                                                     static_cast<uint64_t>(mib) << 20);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    std::vector<lt::devsim::DeviceConfig> configs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        configs[i].protocols = lt::devsim::Protocols::Onvif;
        configs[i].ip = LoopbackAddress(i);
        configs[i].httpPort = 0;
        configs[i].password = "bench";
        // The cameras install and restart long after the round's uploads.
        configs[i].installMs = 600000;
    }
    std::vector<double> onvif;
    std::vector<double> plain;
    std::vector<double> started;
    std::vector<double> emulatorCpu;
    std::vector<double> sinkCpu;
    for (int round = 0; round < rounds; ++round) {
        // Fresh cameras each round: one that took an image is installing.
        CEmulatorProcess cameras;
        if (!cameras.Start(configs)) {
            std::fprintf(stderr, "the emulator could not start its cameras\n");
            return 1;
        }
        lt::onvifdevice::COnvifProtocol protocol;
        std::vector<lt::device::SessionId> sessions;
        for (const auto& camera : cameras.Devices()) {
            auto session = protocol.Login({camera.ip.c_str(), camera.port, "admin", "bench"});
            if (!session) {
                std::fprintf(stderr, "login: %s\n", session.reason.c_str());
                return 1;
            }
            sessions.push_back(session.value->id);
        }
        const Round ours = OnvifUploads(protocol, sessions, path, cameras.Pid());
        cameras.Stop();
        const Round theirs = PlainUploads(path, count);
        onvif.push_back(ours.seconds);
        plain.push_back(theirs.seconds);
        started.push_back(ours.startedSeconds);
        emulatorCpu.push_back(ours.serverCpu);
        sinkCpu.push_back(theirs.serverCpu);
        std::printf("round %d: ONVIF %.3f s (the last upload offered after %.3f s; emulator CPU "
                    "%.2f s), plain HTTP %.3f s (sink CPU %.2f s)\n",
                    round + 1, ours.seconds, ours.startedSeconds, ours.serverCpu, theirs.seconds,
                    theirs.serverCpu);
    }
    std::remove(path.c_str());
    const double bytes = static_cast<double>(count) * ((static_cast<uint64_t>(mib) << 20) + 48);
    const double onvifSeconds = Median(onvif);
    const double plainSeconds = Median(plain);
    const double onvifRate = onvifSeconds > 0 ? bytes / onvifSeconds / (1 << 20) : -1;
    const double plainRate = plainSeconds > 0 ? bytes / plainSeconds / (1 << 20) : -1;
    std::printf("%d ONVIF uploads of %d MiB at once: %.1f MiB/s; %d plain HTTP uploads of the "
                "same bytes: %.1f MiB/s (median of %d)\n",
                count, mib, onvifRate, count, plainRate, rounds);
    std::printf("where the time went (medians): every StartFirmwareUpgrade answered after %.0f ms "
                "of the %.0f ms; CPU over the round: emulator %.2f s (its SOAP answers included), sink %.2f s\n",
                Median(started) * 1000, onvifSeconds * 1000, Median(emulatorCpu), Median(sinkCpu));
    std::printf("figure onvif-upgrade %.1f %.1f\n", onvifRate, plainRate);
    return onvifRate > 0 && plainRate > 0 ? 0 : 1;
}
