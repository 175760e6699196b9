// The close button of the real program with N devices logged in: the time
// from the click until the window is hidden, and until the process has
// ended (its logouts and the rest of its end included). The program runs as
// a process of its own, with close_probe preloaded to click and to note the
// hide; its site lists the devices of an emulator in this process, on
// loopback. Run inside a loopback namespace on the offscreen platform:
//   close_bench [devices=4] [runs=5] [ADDRESS...]
// With addresses (devices of the demo LAN on data port 5000, run inside
// scripts/demo-lan exec) the site lists those instead, and the click comes
// LOGIN_SECONDS after the start, as their logins cannot be seen from here.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/app/loopback_emulator.h"
#include "bench/app/spawn_program.h"
#include "devsim/emulator.h"
#include "site/site_file.h"

namespace {

struct Figures {
    double hiddenMs = -1;
    double endedMs = -1;
};

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Waits until every device has `sessions` open (or more, with `atLeast`).
bool WaitForSessions(lt::devsim::Emulator& emulator, const std::vector<int>& devices,
                     int sessions, bool atLeast) {
    return std::all_of(devices.begin(), devices.end(), [&](int d) {
        return emulator.WaitFor(
            d,
            [&](const lt::devsim::DeviceSnapshot& s) {
                return atLeast ? s.sessions >= sessions : s.sessions == sessions;
            },
            std::chrono::seconds(30));
    });
}

constexpr int LOGIN_SECONDS = 6;

// One run: the program starts on the site, logs in to every device, and is
// closed with the mouse.
Figures Run(lt::devsim::Emulator& emulator, const std::vector<int>& devices,
            const std::vector<std::string>& external) {
    QTemporaryDir home;
    const QString data = home.filePath("data");
    lt::site::Site site = lt::site::NewSite();
    // Listed by hand, without MAC or version, as the devices of most sites.
    for (int d : devices) {
        site.devices.push_back({DEV_TYPE_IPC, emulator.Snapshot(d).config.ip,
                                emulator.DataPort(d), 80, "", "", "admin", false});
    }
    for (const std::string& ip : external) {
        site.devices.push_back({DEV_TYPE_IPC, ip, 5000, 80, "", "", "admin", false});
    }
    QString error;
    if (!lt::site::SaveSiteFile(QDir(data).filePath("lan-trevisk/default-site.json"), site,
                                &error)) {
        std::fprintf(stderr, "site: %s\n", error.toStdString().c_str());
        return {};
    }
    const std::string out = home.filePath("probe").toStdString();
    std::vector<std::string> env;
    env.push_back(std::string("LD_PRELOAD=") + LT_PROBE_PATH);
    env.push_back("LT_PROBE_OUT=" + out);
    env.push_back("HOME=" + home.path().toStdString());
    env.push_back("XDG_DATA_HOME=" + data.toStdString());
    env.push_back("XDG_CACHE_HOME=" + home.filePath("cache").toStdString());
    // Without a session bus of the caller's (site/tests/with-secret-service
    // gives one) there is no secret store: the passwords are empty anyway.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
    }
    const pid_t child = SpawnProgram({LT_PROGRAM_PATH}, env);
    if (child < 0) {
        return {};
    }
    if (!external.empty()) {
        std::this_thread::sleep_for(std::chrono::seconds(LOGIN_SECONDS));
    }
    // The program's logins are seen from the devices' side.
    if (!WaitForSessions(emulator, devices, 1, true)) {
        std::fprintf(stderr, "the program did not log in to every device\n");
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return {};
    }
    kill(child, SIGUSR1);
    int status = 0;
    waitpid(child, &status, 0);
    const long long ended = MonotonicNanoseconds();
    std::ifstream in(out);
    std::map<std::string, long long> values;
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        values[key] = value;
    }
    if (values["click"] <= 0) {
        std::fprintf(stderr, "the probe did not click\n");
        return {};
    }
    Figures figures;
    if (values["hidden"] > 0) {
        figures.hiddenMs = static_cast<double>(values["hidden"] - values["click"]) / 1e6;
    }
    figures.endedMs = static_cast<double>(ended - values["click"]) / 1e6;
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QCoreApplication application(argc, argv);
    lt::devsim::Emulator emulator(LoopbackEmulatorOptions());
    if (!emulator.Start()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    const std::vector<std::string> external(argv + std::min(argc, 3), argv + argc);
    std::vector<int> devices;
    for (int i = 0; external.empty() && i < count; ++i) {
        lt::devsim::DeviceConfig config;
        config.ip = "127.0.1." + std::to_string(1 + i);
        config.kind = DEV_TYPE_IPC;
        config.mac = "00:1A:2B:00:01:" + std::to_string(10 + i);
        config.version = "V2.0.0";
        devices.push_back(emulator.AddDevice(config));
    }
    std::vector<double> hidden, ended;
    for (int run = 0; run < runs; ++run) {
        const Figures f = Run(emulator, devices, external);
        if (f.endedMs < 0) {
            return 1;
        }
        hidden.push_back(f.hiddenMs);
        ended.push_back(f.endedMs);
        // The devices drop the closed program's sessions before the next run.
        (void)WaitForSessions(emulator, devices, 0, false);
    }
    std::printf("%d devices, %d runs (median; goal: hidden within 300 ms, ended within 2000 ms)\n",
                external.empty() ? count : static_cast<int>(external.size()), runs);
    std::printf("close click: window hidden after %8.1f ms, process ended after %8.1f ms\n",
                Median(hidden), Median(ended));
    std::printf("             slowest run:  hidden %8.1f ms, ended %8.1f ms\n",
                *std::max_element(hidden.begin(), hidden.end()),
                *std::max_element(ended.begin(), ended.end()));
    // For scripts/bench: key, this program, the baseline (none here).
    std::printf("figure close-hidden-%d %.2f -\n", count, Median(hidden));
    std::printf("figure close-ended-%d %.2f -\n", count, Median(ended));
    return 0;
}
