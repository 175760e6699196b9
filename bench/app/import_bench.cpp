// A CSV import of 20,000 devices, as the site menu's "Import" does it: the
// time until the summary shows, the longest time the UI thread's loop was
// held up meanwhile, and the most threads the process had. Every address is
// unreachable, so each status thread waits in its login. Run inside a
// loopback namespace:
//   scripts/netns-run env QT_QPA_PLATFORM=offscreen build/bench/app/import_bench [ROWS]
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "device/upgrade_device.h"
#include "toolkit/dialogs.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"

namespace {

// Scans the kernel's status text for this process. The -1 for a missing line cannot lower the peak
// that main keeps, since main takes the maximum starting from 0.
int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            // Skips the eight characters of "Threads:"; stoi passes over the whitespace before the
            // number.
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    // Has to happen before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!StartBenchSdk(60000, 0)) {
        return 1;
    }
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        UseBuiltSkin();
        QTemporaryDir dir;
        const QString path = dir.filePath("devices.csv");
        {
            // The inner scope closes the file, so all rows are flushed to disk before the import
            // opens it.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                return 1;
            }
            file.write("IP Address,Type,User Name\r\n");
            for (int i = 0; i < rows; ++i) {
                // Row i becomes a distinct address: i = 70000 gives 1 + 1 = 2, 273 % 256 = 17 and
                // 112, so 10.2.17.112. The default 20000 rows end at 10.1.78.31.
                file.write(QStringLiteral("10.%1.%2.%3,IPC,admin\r\n")
                               .arg(1 + i / 65536)
                               .arg(i / 256 % 256)
                               .arg(i % 256)
                               .toUtf8());
            }
        }
        CMainSearchWnd* window = OpenBenchWindow();
        HWND hWnd = window->GetHWND();
        QApplication::processEvents();
        SetOpenFileDialogHook([path](HWND, const CDuiString&, CDuiString& chosen) {
            chosen = path.toStdString();
            return true;
        });
        std::string summary;
        // The first message box with text ends the watch below, whatever it says; the row count
        // checked afterwards tells whether the import really worked.
        SetMessageBoxHook([&summary](HWND, const CDuiString& text, const CDuiString&, UINT) {
            summary = text;
            return IDOK;
        });
        int mostThreads = 0;
        using lt::apptest::WindowProbe;
        const LoopWatch watch = WatchLoop([window] { WindowProbe::Import(*window); },
                                          [&] {
                                              // WatchLoop asks this on each tick once Import has
                                              // returned, so the thread count is sampled once per
                                              // turn of the loop.
                                              mostThreads =
                                                  std::max(mostThreads, ThreadsOfThisProcess());
                                              return !summary.empty();
                                          },
                                          600000);
        const int listed = WindowProbe::Controls(*window).devicesList->GetCount();
        std::printf("import of %d rows: %d listed, summary \"%s\"\n", rows, listed,
                    summary.c_str());
        std::printf("until the summary: %.0f ms; longest UI block: %.1f ms; most threads: %d\n",
                    watch.totalMs, watch.maxGapMs, mostThreads);
        // Fails the run when the time limit passed without a summary or when the list does not
        // hold exactly one entry per row.
        if (!watch.done || listed != rows) {
            exitCode = 1;
        }
        // The hook holds a reference to the local summary, so it must be gone before this scope
        // ends.
        SetMessageBoxHook(nullptr);
        SetOpenFileDialogHook(nullptr);
        if (!StopAllConnections(std::chrono::seconds(30))) {
            exitCode = 1;
        }
        // The handle was fetched early so that this check need not touch the window object, which
        // may already be gone.
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        CPaintManagerUI::MessageLoop();
    }
    // Comes after the inner block, when the window and the application object have ended.
    NET_SDK_Cleanup();
    return exitCode;
}
