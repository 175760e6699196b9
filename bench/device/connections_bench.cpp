// Keeps N connection objects online against one emulator and prints what
// they cost this process: CPU as a share of one core, and resident memory.
//
//   connections_bench [--devices N] [--seconds S] [--devsim PATH | --in-process]
//                     [--without-mac]
//
// With --without-mac the devices are added as by hand, without a MAC, and
// no search reply ever carries them: the details search keeps looking, on
// the real local search port of loopback.
//
// The emulator runs as a separate `devsim` process when its binary is found,
// so that the figures are this program's own; with --in-process (or without
// the binary) it runs inside, and the figures include it. Only loopback
// addresses are used.

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "discovery/search_engine.h"
#include "sdk/net_sdk.h"

using lt::discovery::SetFieldText;

namespace {

using Clock = std::chrono::steady_clock;

// Brings up an emulator, gives each of its devices a connection object, waits for them to come
// online, then measures CPU and memory around a fixed sleep. SpawnDevsim or AddInProcess fills the
// list of endpoints, and main turns each into a record for one CUpgradeDevice. The devices report
// their status to one shared OnlineCounter, which main polls. The SDK is started before the first
// device and cleaned up only once every status thread has ended.
struct Options {
    int devices = 1024;
    int seconds = 60;
    std::string devsim =
#ifdef LT_DEVSIM_PATH
        LT_DEVSIM_PATH;
#else
        "";
#endif
    bool inProcess = false;
    bool withoutMac = false;
};

struct Endpoint {
    std::string ip;
    uint16_t port;
    std::string mac;
};

// One listener serves every device. The mutex lets main read the figures while reports are still
// coming in.
class OnlineCounter : public CListener {
public:
    void OnStatusChanged(CUpgradeDevice* device, int online) override {
        std::lock_guard lock(m_mutex);
        // A set of pointers and not a plain count, so a device that reports itself online twice is
        // still counted once.
        if (online != 0) {
            m_online.insert(device);
        } else {
            m_online.erase(device);
            // Counted also when the device was not in the set, so the total can exceed the number
            // of devices.
            ++m_offlineReports;
        }
    }
    void OnUpgradeProgress(CUpgradeDevice*, int) override {}
    void OnNetworkChanged(CUpgradeDevice*) override {}
    void OnDetailsFound(CUpgradeDevice*) override {}

    size_t Online() const {
        std::lock_guard lock(m_mutex);
        return m_online.size();
    }
    int OfflineReports() const {
        std::lock_guard lock(m_mutex);
        return m_offlineReports;
    }

private:
    mutable std::mutex m_mutex;
    std::set<CUpgradeDevice*> m_online;
    int m_offlineReports = 0;
};

// User and system time together, over all threads of the process: 1.5 s of user and 0.25 s of
// system time give 1.75.
double CpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double SelfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// utime + stime of another process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in brackets and may itself hold spaces or a ')', so the fields are
    // counted from the last one. A process that is gone leaves the text empty, and the result is
    // 0.
    size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    // Skips the bracket and the space after it, so the first word read is field 3, the process
    // state. That is why the loop below starts at 3 and finds utime at 14 and stime at 15.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    // Both fields are in clock ticks: at 100 ticks a second, a utime of 250 and a stime of 50 make
    // 3 seconds.
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// Gives the number that follows `key` at the start of a line, or 0 when no line has it. The key
// must include its colon, since atol starts right after it, skips the blanks and stops at the
// unit. "Threads:" has no unit, so there the result is a plain count. A `pid` of 0 means this
// process.
long StatusKilobytes(const char* key, pid_t pid = 0) {
    std::ifstream status(pid == 0 ? "/proc/self/status"
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return 0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that needs a value but comes last fails its own test and ends in the final
        // else, so the usage is printed.
        bool hasValue = i + 1 < argc;
        if (arg == "--devices" && hasValue) {
            options.devices = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && hasValue) {
            options.seconds = std::atoi(argv[++i]);
        } else if (arg == "--devsim" && hasValue) {
            options.devsim = argv[++i];
        } else if (arg == "--in-process") {
            options.inProcess = true;
        } else if (arg == "--without-mac") {
            options.withoutMac = true;
        } else {
            return false;
        }
    }
    // Also catches values that are not numbers, since atoi turns those into 0.
    return options.devices > 0 && options.devices <= 4096 && options.seconds > 0;
}

// Starts `devsim` with `count` cameras on 127.1.x.y and reads back where
// each listens. The child's stdout is a pipe read up to its "ready" line.
pid_t SpawnDevsim(const std::string& path, int count, std::vector<Endpoint>& endpoints) {
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The copy on descriptor 1 stays open across execl, so both original ends can be closed.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string devices = std::to_string(count);
        execl(path.c_str(), path.c_str(), "--no-discovery", "--count", devices.c_str(), "--kind",
              "ipc", "--base-ip", "127.1.0.1", "--base-port", "0", nullptr);
        // Reached only when execl fails. _exit leaves alone the stdio buffers and exit handlers
        // inherited from the parent; the parent then reads end of file without a single device.
        _exit(127);
    }
    // With this end still open in the parent, fgets would never see end of file if the child died
    // before "ready".
    close(out[1]);
    FILE* reader = fdopen(out[0], "r");
    char line[512];
    while (reader != nullptr && std::fgets(line, sizeof(line), reader) != nullptr) {
        if (std::strncmp(line, "ready", 5) == 0) {
            break;
        }
        int index;
        char kind[16], address[64], mac[64];
        unsigned http;
        // The widths leave room for the terminating null in each array. Lines that don't yield all
        // five values are passed over.
        if (std::sscanf(line, "device %d %15s %63s http %u mac %63s", &index, kind, address, &http,
                        mac) == 5) {
            std::string text = address;
            size_t colon = text.rfind(':');
            endpoints.push_back({text.substr(0, colon),
                                 static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)), mac});
        }
    }
    if (reader != nullptr) {
        fclose(reader);
    }
    if (static_cast<int>(endpoints.size()) != count) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Stops at the first device that can't be added; the caller notices because the list is then
// shorter than `count`.
void AddInProcess(lt::devsim::Emulator& emulator, int count, std::vector<Endpoint>& endpoints) {
    for (int i = 0; i < count; ++i) {
        lt::devsim::DeviceConfig config;
        config.ip = "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
        int index = emulator.AddDevice(config);
        if (index < 0) {
            return;
        }
        // Port and MAC are read back from the emulator, because the configuration above sets only
        // the address.
        lt::devsim::DeviceSnapshot snapshot = emulator.Snapshot(index);
        endpoints.push_back({snapshot.config.ip, snapshot.boundDataPort, snapshot.config.mac});
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: connections_bench [--devices N] [--seconds S] "
                     "[--devsim PATH | --in-process] [--without-mac]\n");
        return 2;
    }
    bool separate =
        !options.inProcess && !options.devsim.empty() && access(options.devsim.c_str(), X_OK) == 0;

    std::vector<Endpoint> endpoints;
    pid_t devsim = -1;
    std::unique_ptr<lt::devsim::Emulator> emulator;
    if (separate) {
        devsim = SpawnDevsim(options.devsim, options.devices, endpoints);
        if (devsim < 0) {
            std::fprintf(stderr, "connections_bench: devsim did not start\n");
            return 1;
        }
    } else {
        lt::devsim::EmulatorOptions emulatorOptions;
        // Like --no-discovery for the separate process: the records are filled from the endpoints,
        // so no search has to find the devices.
        emulatorOptions.discovery.enabled = false;
        emulator = std::make_unique<lt::devsim::Emulator>(emulatorOptions);
        emulator->Start();
        AddInProcess(*emulator, options.devices, endpoints);
        if (static_cast<int>(endpoints.size()) != options.devices) {
            std::fprintf(stderr, "connections_bench: could not add the devices\n");
            return 1;
        }
    }
    std::printf("emulator: %s, %d devices%s\n",
                separate ? "separate devsim process" : "in this process (figures include it)",
                options.devices, options.withoutMac ? ", added by hand, MAC never found" : "");

    // The program's own SDK settings.
    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return 1;
    }
    NET_SDK_SetConnectTime(5000, 3);
    NET_SDK_SetReconnect(15000, 1);

    // A search on loopback's own search port to a port nobody answers on.
    const lt::discovery::SearchEndpoints nowhere{INADDR_LOOPBACK, SEARCH_LOCAL_PORT, INADDR_LOOPBACK, 9, false};
    DetailsSearch unanswered = [nowhere](DeviceRecord* results, int idleSeconds) {
        return SearchDevices(results, idleSeconds, nowhere);
    };

    // Declared before `devices` and so destroyed after them, on the early returns too: the devices
    // are given a pointer to it.
    OnlineCounter listener;
    std::vector<std::unique_ptr<CUpgradeDevice>> devices;
    auto loginStart = Clock::now();
    for (const Endpoint& endpoint : endpoints) {
        auto device = std::make_unique<CUpgradeDevice>();
        DeviceRecord record{};
        SetFieldText(record.ip, endpoint.ip);
        // The record's MAC stays zeroed here, and the device gets the search that finds nothing in
        // its place.
        if (options.withoutMac) {
            device->SetDetailsSearch(unanswered);
        } else {
            SetFieldText(record.mac, endpoint.mac);
        }
        record.dataPort = endpoint.port;
        record.devType = DEV_TYPE_IPC;
        device->SetRecord(record);
        device->SetListener(&listener);
        // Comes last, so the thread starts with the record, the listener and any search already
        // set.
        if (!device->StartStatusThread()) {
            std::fprintf(stderr, "connections_bench: no thread for device %zu\n", devices.size());
            return 1;
        }
        devices.push_back(std::move(device));
    }
    // Gives up after two minutes and measures with the devices that did come online; the line
    // below prints how many. The 50 ms step is also the resolution of the login time.
    while (listener.Online() < devices.size() &&
           Clock::now() - loginStart < std::chrono::minutes(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double loginSeconds = std::chrono::duration<double>(Clock::now() - loginStart).count();
    std::printf("online: %zu of %zu after %.2f s\n", listener.Online(), devices.size(),
                loginSeconds);

    // Taken after the logins, so their cost stays out of the window's CPU figure.
    double cpuBefore = SelfCpuSeconds();
    double devsimBefore = separate ? ProcessCpuSeconds(devsim) : 0;
    auto windowStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    double wall = std::chrono::duration<double>(Clock::now() - windowStart).count();
    // Divided below by the measured wall time, not the seconds asked for: 3 s of CPU in a 60 s
    // window is 5%. Several busy threads can take it above 100%.
    double cpu = SelfCpuSeconds() - cpuBefore;

    // The offline reports are counted from the first login on, not just within the window.
    std::printf("window: %.1f s polling once a second, %zu online at its end, %d offline reports\n",
                wall, listener.Online(), listener.OfflineReports());
    std::printf("program CPU: %.2f%% of one core (goal < 5%%)\n", 100.0 * cpu / wall);
    // VmHWM is the peak since the process started, so it includes the logins. The kernel gives kB,
    // hence the division by 1024.
    std::printf("program resident memory: %.1f MB (goal < 200 MB), peak %.1f MB, threads %ld\n",
                StatusKilobytes("VmRSS:") / 1024.0, StatusKilobytes("VmHWM:") / 1024.0,
                StatusKilobytes("Threads:"));
    // For scripts/bench: key, this program, the baseline (none here).
    std::printf("figure cpu %.2f -\n", 100.0 * cpu / wall);
    std::printf("figure memory %.1f -\n", StatusKilobytes("VmRSS:") / 1024.0);
    if (separate) {
        // Read while the child is still running, since its /proc entry goes once it has been
        // reaped below.
        double devsimCpu = ProcessCpuSeconds(devsim) - devsimBefore;
        std::printf("devsim (for reference): %.2f%% of one core, %.1f MB resident\n",
                    100.0 * devsimCpu / wall, StatusKilobytes("VmRSS:", devsim) / 1024.0);
    }

    auto stopStart = Clock::now();
    bool stopped = StopAllConnections(std::chrono::seconds(10));
    devices.clear();
    std::printf("stop: every status thread ended %s in %.2f s\n", stopped ? "yes" : "NO",
                std::chrono::duration<double>(Clock::now() - stopStart).count());
    // A status thread that outlived the ten seconds may still be inside an SDK call, so the SDK is
    // then left up until the process exits.
    if (stopped) {
        NET_SDK_Cleanup();
    }
    if (separate) {
        kill(devsim, SIGTERM);
        waitpid(devsim, nullptr, 0);
    }
    return 0;
}
