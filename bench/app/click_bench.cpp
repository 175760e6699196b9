// How long the main window's clicks keep the UI thread from its events, with
// N devices on an emulated LAN (in this process, on loopback):
//   1. the add button with N ticked search results: the longest turn of the
//      event loop from the click until every row shows "Online";
//   2. the upgrade button with N ticked devices and a chosen file: the
//      longest turn from the click until every row shows its result;
//   3. the close button after that batch: from the click until the window
//      is hidden (by the click, or by the program once its message loop has
//      taken the quit message).
// Run inside a loopback namespace on the offscreen platform:
//   click_bench [devices=1024] [firmware KiB=1024]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <netinet/in.h>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "bench/app/loopback_emulator.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/list_rows.h"

using lt::discovery::SearchEndpoints;

namespace {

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

std::string DeviceIp(int i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int firmwareKiB = argc > 2 ? std::atoi(argv[2]) : 1024;
    if (count < 1 || count > MAX_SEARCH_RESULTS || firmwareKiB < 1) {
        std::fprintf(stderr, "usage: click_bench [devices] [firmware KiB]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A folder of its own for the firmware file.
    std::string scratch =
        (std::filesystem::temp_directory_path() / "lt-click-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string firmware = scratch + "/firmware.img";
    {
        auto bytes = lt::devsim::BuildFirmware(
            DEV_TYPE_IPC, "V2.0.0",
            static_cast<uint64_t>(firmwareKiB) * 1024 - lt::devsim::FIRMWARE_HEADER_SIZE);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The program's build makes this folder beside the program; the bench
    // runs from its own.
    std::filesystem::create_directories(StagingFolder());
    if (!StartBenchSdk(2000, 15000)) {
        return 1;
    }
    int status = 0;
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
            config.ip = DeviceIp(i);
            config.password = "";
            config.installMs = 5;
            config.rebootMs = 500;
            if (emulator.AddDevice(config) < 0) {
                std::fprintf(stderr, "device %d could not be added\n", i);
                return 1;
            }
        }

        CMainSearchWnd* window = OpenBenchWindow(&emulator);
        HWND hWnd = window->GetHWND();
        CPaintManagerUI& pm = window->PaintManager();
        auto button = [&pm](const char* name) {
            return dynamic_cast<CButtonUI*>(pm.FindControl(name));
        };
        auto* searchList = dynamic_cast<CListUI*>(pm.FindControl("searchlistctrl"));
        auto* deviceList = dynamic_cast<CListUI*>(pm.FindControl("deviceslistctrl"));

        // The search finds every device; all results are ticked.
        LoopWatch search = WatchLoop([&] { button("searchbtn")->Activate(); },
                                     [&] { return searchList->GetCount() == count; }, 60000);
        button("searchcheckbox")->Activate();
        if (!search.done) {
            std::fprintf(stderr, "the search found %d of %d\n", searchList->GetCount(), count);
            return 1;
        }

        // 1. The add button with the default login (the program shows it
        // beside the search list; the layout starts it hidden).
        CButtonUI* add = button("addsearchbtn");
        add->SetVisible(true);
        double addClickMs = 0;
        LoopWatch adding = WatchLoop(
            [add, &addClickMs] {
                QElapsedTimer click;
                click.start();
                add->Activate();
                addClickMs = static_cast<double>(click.nsecsElapsed()) / 1e6;
            },
            [&] { return AllRows(deviceList, count, DEVICE_STATUS_COLUMN, "Online"); }, 60000);

        // 2. The upgrade button, every device ticked, the file chosen.
        button("devicelistcheckbox")->Activate();
        pm.FindControl("pathedit")->SetText(firmware.c_str());
        LoopWatch upgrading = WatchLoop(
            [&] { button("upgradeallbtn")->Activate(); },
            [&] { return AllRows(deviceList, count, DEVICE_PROGRESS_COLUMN, "Upgrade Success."); },
            120000);

        if (!upgrading.done) {
            for (int row = 0; row < std::min(4, deviceList->GetCount()); ++row) {
                std::fprintf(stderr, "row %d: %s | %s\n", row,
                             CellText(deviceList, row, DEVICE_STATUS_COLUMN).c_str(),
                             CellText(deviceList, row, DEVICE_PROGRESS_COLUMN).c_str());
            }
        }

        // 3. The close button.
        QElapsedTimer closing;
        closing.start();
        button("closebtn")->Activate();
        // The window is gone when the click hides it, or else when the
        // program hides it after its message loop has ended.
        double closeMs = static_cast<double>(closing.nsecsElapsed()) / 1e6;
        const bool hiddenByClick = !IsWindowVisible(hWnd);
        CPaintManagerUI::MessageLoop();
        const double quitMs = static_cast<double>(closing.nsecsElapsed()) / 1e6;
        if (!hiddenByClick) {
            closeMs = quitMs;
        }

        std::printf("%d devices, %d KiB firmware\n", count, firmwareKiB);
        std::printf(
            "add click:     longest loop block %7.2f ms, every row Online after %8.1f ms%s\n",
            adding.maxGapMs, adding.totalMs, adding.done ? "" : " (NOT ALL)");
        std::printf("               of which the click's own handling %7.2f ms\n", addClickMs);
        std::printf("upgrade click: longest loop block %7.2f ms, every row done after %8.1f ms%s\n",
                    upgrading.maxGapMs, upgrading.totalMs, upgrading.done ? "" : " (NOT ALL)");
        std::printf("close click:   window gone after %7.2f ms, quit taken after %7.2f ms\n",
                    closeMs, quitMs);
        // For scripts/bench: key, this program, the baseline (none here).
        if (adding.done) {
            std::printf("figure add-%d %.2f -\n", count, adding.maxGapMs);
        }
        if (upgrading.done) {
            std::printf("figure upgrade-%d %.2f -\n", count, upgrading.maxGapMs);
            std::printf("figure close-%d %.2f -\n", count, closeMs);
        }
        status = adding.done && upgrading.done ? 0 : 1;

        if (IsWindow(hWnd)) {
            ShowWindow(hWnd, SW_HIDE);
        }
        if (!StopAllConnections(std::chrono::seconds(5))) {
            std::fprintf(stderr, "a device thread did not end\n");
            status = 1;
        }
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        CPaintManagerUI::MessageLoop();
    }
    NET_SDK_Cleanup();
    std::filesystem::remove_all(scratch);
    return status;
}
