// An hour of use in minutes: the real main window with its site open, in
// cycles of a search of N devices, ticking every result, adding them, ticking
// every device and deleting them. For each action the longest turn of the UI
// thread's event loop from the click until the lists show its end; per cycle
// the program's resident memory and CPU time and the site file's size. Prints
// every cycle and the first against the last, with the program's threads
// after each delete (the deleted devices' threads should have ended).
// Run inside a loopback namespace on the offscreen platform:
//   soak_bench [seconds=600] [devices=1024]
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_search_wnd.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "bench/app/loopback_emulator.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/list_rows.h"

namespace {

struct Cycle {
    double searchMs = 0;  // longest loop block of each action
    double tickResultsMs = 0;
    double addMs = 0;
    double tickDevicesMs = 0;
    double deleteMs = 0;
    double rssMiB = 0;       // after the delete
    double cpuSeconds = 0;   // of this cycle
    double siteMiB = 0;      // the site file after the cycle
    int threads = 0;         // the program's threads after the delete
    bool done = true;
};

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool AllRows(CListUI* list, int count, int column, const char* text) {
    if (list == nullptr || list->GetCount() != count) {
        return false;
    }
    for (int row = 0; row < count; ++row) {
        if (CellText(list, row, column) != text) {
            return false;
        }
    }
    return true;
}

bool AllTicked(CListUI* list, int count) {
    if (list == nullptr || list->GetCount() != count) {
        return false;
    }
    for (int row = 0; row < count; ++row) {
        CCheckBoxUI* tick = RowTickBox(list, row);
        if (tick == nullptr || !tick->GetCheck()) {
            return false;
        }
    }
    return true;
}

void PrintCycle(const char* label, const Cycle& c) {
    std::printf("%-6s search %7.1f  tick results %7.1f  add %7.1f  tick devices %7.1f  delete %7.1f ms"
                "  | RSS %6.1f MiB  threads %5d  CPU %5.2f s  site %5.2f MiB%s\n",
                label, c.searchMs, c.tickResultsMs, c.addMs, c.tickDevicesMs, c.deleteMs, c.rssMiB,
                c.threads, c.cpuSeconds, c.siteMiB, c.done ? "" : "  (NOT DONE)");
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1024;
    if (seconds < 1 || count < 1 || count > MAX_SEARCH_RESULTS) {
        std::fprintf(stderr, "usage: soak_bench [seconds] [devices]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string scratch = (std::filesystem::temp_directory_path() / "lt-soak-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const QString sitePath = QString::fromStdString(scratch + "/site.json");
    std::filesystem::create_directories(StagingFolder());
    if (!StartBenchSdk(2000, 15000)) {
        return 1;
    }
    std::vector<Cycle> cycles;
    {
        QApplication app(argc, argv);
        UseBuiltSkin();
        lt::devsim::Emulator emulator(LoopbackEmulatorOptions());
        if (!emulator.Start()) {
            std::fprintf(stderr, "emulator did not start\n");
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            lt::devsim::DeviceConfig config;
            config.kind = DEV_TYPE_IPC;
            config.ip = "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
            config.password = "";
            if (emulator.AddDevice(config) < 0) {
                std::fprintf(stderr, "device %d could not be added\n", i);
                return 1;
            }
        }

        // As the program does: a site opened when the window is made.
        auto* window = new CMainSearchWnd;
        window->SetSearchEndpointsForTests(
            lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                           emulator.DiscoveryPort(), false},
            std::chrono::milliseconds(300));
        window->SetStartSite(sitePath);
        window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                       CMainSearchWnd::HEIGHT);
        CPaintManagerUI& pm = window->PaintManager();
        auto button = [&pm](const char* name) {
            return dynamic_cast<CButtonUI*>(pm.FindControl(name));
        };
        auto* searchList = dynamic_cast<CListUI*>(pm.FindControl("searchlistctrl"));
        auto* deviceList = dynamic_cast<CListUI*>(pm.FindControl("deviceslistctrl"));
        CButtonUI* add = button("addsearchbtn");

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end || cycles.empty()) {
            Cycle c;
            const double cpuBefore = CpuSeconds();
            // A search has ended when its button takes clicks again; the list
            // still shows the last search's results while it runs.
            CButtonUI* searchButton = button("searchbtn");
            LoopWatch search = WatchLoop(
                [&] { searchButton->Activate(); },
                [&] { return searchButton->IsEnabled() && searchList->GetCount() == count; },
                60000);
            LoopWatch tickResults = WatchLoop([&] { button("searchcheckbox")->Activate(); },
                                              [&] { return AllTicked(searchList, count); }, 60000);
            // The program shows the add button beside the search list; the
            // layout starts it hidden.
            add->SetVisible(true);
            LoopWatch adding = WatchLoop([&] { add->Activate(); },
                                         [&] { return AllRows(deviceList, count, 1, "Online"); },
                                         60000);
            LoopWatch tickDevices = WatchLoop([&] { button("devicelistcheckbox")->Activate(); },
                                              [&] { return AllTicked(deviceList, count); }, 60000);
            LoopWatch deleting = WatchLoop([&] { button("deleteallbtn")->Activate(); },
                                           [&] { return deviceList->GetCount() == 0; }, 60000);
            // The header boxes back to unticked for the next cycle.
            button("searchcheckbox")->Activate();
            button("devicelistcheckbox")->Activate();
            c.searchMs = search.maxGapMs;
            c.tickResultsMs = tickResults.maxGapMs;
            c.addMs = adding.maxGapMs;
            c.tickDevicesMs = tickDevices.maxGapMs;
            c.deleteMs = deleting.maxGapMs;
            c.done = search.done && tickResults.done && adding.done && tickDevices.done &&
                     deleting.done;
            // The emulator shares the process and logs every login and
            // logout of its devices: emptied, so that its log does not count
            // as the program's memory.
            for (int i = 0; i < count; ++i) {
                emulator.ClearOperations(i);
            }
            c.rssMiB = ResidentMiB();
            c.threads = ThreadCount();
            c.cpuSeconds = CpuSeconds() - cpuBefore;
            c.siteMiB = static_cast<double>(QFileInfo(sitePath).size()) / 1048576.0;
            if (!c.done) {
                std::fprintf(stderr, "cycle %zu: search %d, results ticked %d, added %d, "
                             "devices ticked %d, deleted %d; %d results, %d devices listed\n",
                             cycles.size() + 1, search.done, tickResults.done, adding.done,
                             tickDevices.done, deleting.done, searchList->GetCount(),
                             deviceList->GetCount());
            }
            cycles.push_back(c);
            PrintCycle(("#" + std::to_string(cycles.size())).c_str(), c);
            std::fflush(stdout);
            if (!c.done) {
                break;
            }
        }
        ShowWindow(window->GetHWND(), SW_HIDE);
        (void)StopAllConnections(std::chrono::seconds(5));
        emulator.Stop();
    }
    NET_SDK_Cleanup();
    std::filesystem::remove_all(scratch);

    const Cycle& first = cycles.front();
    const Cycle& last = cycles.back();
    std::printf("%zu cycles of %d devices\n", cycles.size(), count);
    PrintCycle("first", first);
    PrintCycle("last", last);
    // For scripts/bench: the last cycle's figures, and memory and CPU of the
    // last cycle against the first.
    std::printf("figure soak-add %.2f -\n", last.addMs);
    std::printf("figure soak-delete %.2f -\n", last.deleteMs);
    std::printf("figure soak-tick %.2f -\n", std::max(last.tickResultsMs, last.tickDevicesMs));
    std::printf("figure soak-search %.2f -\n", last.searchMs);
    std::printf("figure soak-rss %.1f %.1f\n", last.rssMiB, first.rssMiB);
    std::printf("figure soak-cpu %.2f %.2f\n", last.cpuSeconds, first.cpuSeconds);
    return last.done ? 0 : 1;
}
