// How the main window's lists keep up with many devices:
//   1. FillSearchList with 1024 results and FillDeviceList with 1024
//      devices, each beside a QTableWidget filled with the same texts in the
//      same run (median of several runs; the call alone, and the call with
//      the first paint of the window);
//   2. 1024 devices reporting a status change at once, from their own
//      threads: the longest time the UI thread's event loop was blocked
//      while the reports were handled, and how long until every row showed
//      the new status. Once as a burst of reports from the device threads
//      of an emulated LAN (real logins), once as a synthetic burst.
// Run inside a loopback namespace on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "bench/app/loopback_emulator.h"
#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "discovery/device_kind.h"
#include "sdk/net_sdk.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;
using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace {

constexpr int ROWS = 1024;
// An odd number, so the median is a value that was really measured.
constexpr int RUNS = 7;

// Dropping to zero rows first deletes the old items, so every run pays for a complete fill. Column
// 0 is the tick, and text c goes into column c + 1; the table owns the items it is given.
void FillTable(QTableWidget& table, const std::vector<std::vector<std::string>>& rows) {
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        tick->setCheckState(Qt::Unchecked);
        table.setItem(r, 0, tick);
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(rows[r][c]));
            item->setTextAlignment(Qt::AlignCenter);
            table.setItem(r, c + 1, item);
        }
    }
}

// Medians in milliseconds. The painted figures include the fill, and CompareFill returns its
// values in exactly this member order.
struct FillFigures {
    double ours = 0, table = 0, oursPainted = 0, tablePainted = 0;
};

FillFigures CompareFill(const std::function<void()>& fill, QWidget* window,
                        const std::vector<std::vector<std::string>>& texts, int columns) {
    QTableWidget table(0, columns);
    table.resize(1043, 400);
    table.show();
    std::vector<double> ours, theirs, oursPainted, theirsPainted;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer t;
        t.start();
        fill();
        ours.push_back(t.nsecsElapsed() / 1e6);
        (void)window->grab();
        oursPainted.push_back(t.nsecsElapsed() / 1e6);
        SettleEvents();

        t.restart();
        FillTable(table, texts);
        theirs.push_back(t.nsecsElapsed() / 1e6);
        (void)table.grab();
        theirsPainted.push_back(t.nsecsElapsed() / 1e6);
        SettleEvents();
    }
    return {MedianOf(ours), MedianOf(theirs), MedianOf(oursPainted), MedianOf(theirsPainted)};
}

// `key` names the figures for scripts/bench.
void PrintFill(const char* what, const char* key, const FillFigures& f) {
    // A ratio below 1 means our list was faster than the table.
    std::printf("%-34s fill %7.2f ms   QTableWidget %7.2f ms   ratio %.2f\n", what, f.ours, f.table,
                f.ours / f.table);
    std::printf("%-34s fill+paint %7.2f ms   QTableWidget %7.2f ms   ratio %.2f\n", "",
                f.oursPainted, f.tablePainted, f.oursPainted / f.tablePainted);
    // The line for the script: key, our figure, then the table's as the baseline.
    std::printf("figure %s-fill %.3f %.3f\n", key, f.ours, f.table);
    std::printf("figure %s-paint %.3f %.3f\n", key, f.oursPainted, f.tablePainted);
}

// The same scheme as in the device wait benchmark, under 127.1: index 1023 gives 127.1.4.24.
std::string DeviceIp(int i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

// An empty list counts as false, so a wait cannot end before the rows are there.
bool AllRows(CListUI* list, int column, const char* text) {
    for (int row = 0; row < list->GetCount(); ++row) {
        if (CellText(list, row, column) != text) {
            return false;
        }
    }
    return list->GetCount() > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!StartBenchSdk(2000, 15000)) {
        return 1;
    }
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        UseBuiltSkin();

        lt::devsim::Emulator emulator(LoopbackEmulatorOptions());
        if (!emulator.Start()) {
            std::fprintf(stderr, "emulator did not start\n");
            return 1;
        }

        CMainSearchWnd* window = OpenBenchWindow(&emulator);
        HWND hWnd = window->GetHWND();
        SettleEvents();

        // 1. The search list.
        using lt::apptest::WindowProbe;
        std::vector<std::vector<std::string>> searchTexts;
        std::vector<DeviceRecord> results(ROWS);
        for (int i = 0; i < ROWS; ++i) {
            DeviceRecord& r = results[static_cast<size_t>(i)];
            r.devType = i % 3 == 0 ? DEV_TYPE_IPC : i % 3 == 1 ? DEV_TYPE_DVR : DEV_TYPE_NVR;
            SetFieldText(r.ip, DeviceIp(i));
            char mac[24];
            std::snprintf(mac, sizeof mac, "00:1A:2B:%02X:%02X:%02X", i >> 16 & 0xFF, i >> 8 & 0xFF,
                          i & 0xFF);
            SetFieldText(r.mac, mac);
            SetFieldText(r.version, "V2.0." + std::to_string(i % 10));
            r.httpPort = 80;
            searchTexts.push_back({DeviceKindName(r.devType, KindPlace::List), DeviceIp(i), mac,
                                   "80", std::string(FieldText(r.version))});
        }
        WindowProbe::SetSearchResults(*window, results);
        PrintFill("FillSearchList, 1024 results", "search",
                  CompareFill([window] { WindowProbe::RefillSearchList(*window); }, hWnd,
                              searchTexts, 6));

        // 2. 1024 devices that log in on the emulated LAN.
        std::vector<std::vector<std::string>> deviceTexts;
        for (int i = 0; i < ROWS; ++i) {
            lt::devsim::DeviceConfig config;
            config.kind = DEV_TYPE_IPC;
            config.ip = DeviceIp(i);
            config.mac = searchTexts[i][2];
            config.version = "V2.0.1";
            if (emulator.AddDevice(config) < 0) {
                std::fprintf(stderr, "device %d could not be added\n", i);
                return 1;
            }
        }
        QElapsedTimer since;
        since.start();
        for (int i = 0; i < ROWS; ++i) {
            WindowProbe::AddManualDevice(*window, DeviceIp(i).c_str(), 2, emulator.DataPort(i), 80,
                                         "admin", "", "V2.0.1");
            deviceTexts.push_back({"Offline", "IPC", DeviceIp(i), "", "V2.0.1"});
        }
        WindowProbe::RefillDeviceList(*window);
        CListUI* list = WindowProbe::Controls(*window).devicesList;
        LoopWatch logins = WatchLoop(
            nullptr, [list] { return AllRows(list, DEVICE_STATUS_COLUMN, "Online"); }, 60000);
        std::printf(
            "1024 logins reported as Online      all rows after %7.1f ms   longest loop block "
            "%6.2f ms\n",
            since.nsecsElapsed() / 1e6, logins.maxGapMs);
        // Until the hand-added devices learnt their MAC texts.
        WatchLoop(
            nullptr, [list] { return CellText(list, ROWS - 1, DEVICE_MAC_COLUMN) != ""; }, 30000);

        PrintFill("FillDeviceList, 1024 devices", "devices",
                  CompareFill([window] { WindowProbe::RefillDeviceList(*window); }, hWnd,
                              deviceTexts, 7));

        // 3. A synthetic burst: every device reports at the same moment
        // from threads of its own kind (not the UI thread).
        for (int status : {0, 1}) {
            std::vector<CUpgradeDevice*> devices = WindowProbe::Devices(*window);
            std::atomic<bool> go{false};
            std::vector<std::thread> reporters;
            for (int t = 0; t < 8; ++t) {
                reporters.emplace_back([&, t] {
                    while (!go.load()) {
                    }
                    for (size_t i = static_cast<size_t>(t); i < devices.size(); i += 8) {
                        window->OnStatusChanged(devices[i], status);
                    }
                });
            }
            const char* expected = status != 0 ? "Online" : "Offline";
            QElapsedTimer burst;
            burst.start();
            go.store(true);
            LoopWatch watch = WatchLoop(
                nullptr, [list, expected] { return AllRows(list, DEVICE_STATUS_COLUMN, expected); },
                30000);
            for (std::thread& t : reporters) {
                t.join();
            }
            std::printf(
                "1024 reports of %-8s at once     all rows after %7.1f ms   longest loop "
                "block %6.2f ms\n",
                expected, burst.nsecsElapsed() / 1e6, watch.maxGapMs);
        }

        if (!StopAllConnections(std::chrono::seconds(5))) {
            std::fprintf(stderr, "a device thread did not end\n");
            exitCode = 1;
        }
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        // Take the quit message the window's end posts.
        CPaintManagerUI::MessageLoop();
    }
    NET_SDK_Cleanup();
    return exitCode;
}
