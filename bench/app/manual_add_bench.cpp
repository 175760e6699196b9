// 10,000 devices added by hand, one after another, as the manual page's add
// button adds them (the page's texts set, then the add): the total time, the
// time of the first and the last thousand adds, and the memory each listed
// device costs (resident size growth, its row, connection object and status
// thread included). Every address is unreachable, so each status thread
// waits in its login. Run inside a loopback namespace:
//   scripts/netns-run env QT_QPA_PLATFORM=offscreen build/bench/app/manual_add_bench [COUNT]
#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main_search_wnd.h"
#include "bench/app/bench_window.h"
#include "app/tests/window_probe.h"
#include "device/upgrade_device.h"
#include "sdk/net_sdk.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"

namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string AddressOf(int i) {
    return "10." + std::to_string(1 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Logins to the unreachable addresses wait long, so that the threads
    // sleep rather than retry while the adds are timed.
    if (!StartBenchSdk(60000, 0)) {
        return 1;
    }
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        UseBuiltSkin();
        CMainSearchWnd* window = OpenBenchWindow();
        HWND hWnd = window->GetHWND();
        QApplication::processEvents();
        using lt::apptest::WindowProbe;
        const MainWindowControls& controls = WindowProbe::Controls(*window);
        controls.userEdit->SetText("admin");

        const long before = ResidentKiB();
        QElapsedTimer total;
        QElapsedTimer slice;
        total.start();
        slice.start();
        double firstThousandMs = 0;
        double lastThousandMs = 0;
        for (int i = 0; i < count; ++i) {
            if (i == count - 1000) {
                slice.restart();
            }
            controls.ipEdit->SetText(AddressOf(i).c_str());
            WindowProbe::AddDeviceByHand(*window);
            if (i == 999) {
                firstThousandMs = static_cast<double>(slice.nsecsElapsed()) / 1e6;
            }
        }
        lastThousandMs = static_cast<double>(slice.nsecsElapsed()) / 1e6;
        const double totalMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        const long after = ResidentKiB();
        const int listed = controls.devicesList->GetCount();

        std::printf("manual adds: %d, rows listed: %d\n", count, listed);
        std::printf("total: %.0f ms (%.3f ms per add); first 1000: %.0f ms, last 1000: %.0f ms\n",
                    totalMs, totalMs / count, firstThousandMs, lastThousandMs);
        std::printf("memory per listed device: %.1f KiB (resident %ld -> %ld KiB)\n",
                    static_cast<double>(after - before) / count, before, after);
        std::printf("goal: %d adds under 10 s: %s\n", count, totalMs < 10000 ? "met" : "NOT met");
        if (listed != count) {
            exitCode = 1;
        }

        if (!StopAllConnections(std::chrono::seconds(5))) {
            exitCode = 1;
        }
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        CPaintManagerUI::MessageLoop();
    }
    NET_SDK_Cleanup();
    return exitCode;
}
