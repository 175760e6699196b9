// How long the UI thread's event loop is blocked while operations wait on
// devices that have stopped answering: 64 restores, 64 restarts, 16 network
// dialogs (read on open, read again, apply), 64 removals, and a batch of
// 1024 stagings of a 256 MiB (sparse) firmware file. Prints the longest
// block of each phase, how long the phase took, and for the staging its
// time and the disk its files take beyond the chosen file.
// Run inside a loopback namespace on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "bench/app/loopback_emulator.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "toolkit/tests/visible_window.h"
#include "toolkit/win_api.h"
#include "ui/background_work.h"
#include "ui/network_config_wnd.h"

using lt::apptest::WindowProbe;
using lt::discovery::SearchEndpoints;

namespace {

// The groups add up to 1232 devices. The labels printed further down spell these counts out as
// text, so a changed constant needs its labels changed with it.
constexpr int RESTORES = 64;
constexpr int RESTARTS = 64;
constexpr int DIALOGS = 16;
constexpr int REMOVALS = 64;
constexpr int STAGINGS = 1024;
// 256 shifted left by 20 bits is 268435456 bytes.
constexpr uint64_t FIRMWARE_BYTES = 256ull << 20;
// Each SDK call on a silent device gives up after this.
constexpr uint32_t CALL_WAIT_MS = 500;

std::string DeviceIp(int i) {
    return "127.2." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

// Also the line for scripts/bench: key, this program, no baseline.
void Print(const char* key, const char* what, const LoopWatch& watch) {
    std::printf("%-44s longest loop block %7.2f ms   phase %8.1f ms\n", what, watch.maxGapMs,
                watch.totalMs);
    std::printf("figure %s %.2f -\n", key, watch.maxGapMs);
}

// Hands the window the notification directly, with the devices list as its sender, so no menu has
// to open. It names no device: the caller selects the row first.
void Command(CMainSearchWnd& window, const char* name) {
    TNotifyUI msg;
    msg.sType = name;
    msg.pSender = WindowProbe::Controls(window).devicesList;
    window.HandleNotification(msg);
}

// Takes a device's position in the window's device vector as its list row, which holds only while
// both have the same order. Pointers are compared and not followed, so asking for a device that
// has left the vector just gives -1.
int RowOf(CMainSearchWnd& window, const CUpgradeDevice* device) {
    const std::vector<CUpgradeDevice*> devices = WindowProbe::Devices(window);
    auto found = std::find(devices.begin(), devices.end(), device);
    return found == devices.end() ? -1 : static_cast<int>(found - devices.begin());
}

// True when the test accepts the cell of every device in the group. A device without a row makes
// it false, and an empty group makes it true. Rows are looked up anew on each call, because they
// shift when other devices are removed.
bool AllCells(CMainSearchWnd& window, const std::vector<CUpgradeDevice*>& group, int column,
              const std::function<bool(const std::string&)>& test) {
    CListUI* list = WindowProbe::Controls(window).devicesList;
    for (const CUpgradeDevice* device : group) {
        const int row = RowOf(window, device);
        if (row < 0 || !test(std::string(CellText(list, row, column)))) {
            return false;
        }
    }
    return true;
}

// A name that is not found, or belongs to something other than a button, is passed over silently.
// The phase then shows it by not reaching its end condition.
void ClickButton(CPaintManagerUI& manager, const char* name) {
    if (auto* button = dynamic_cast<CButtonUI*>(manager.FindControl(name))) {
        button->Activate();
    }
}

// Bytes the files directly inside `folder` take on the disk, each file
// counted once however many names it has.
uint64_t DiskUsed(const std::string& folder) {
    // Hard links to one file share an inode number, so only the first name met adds its blocks.
    // Inode numbers are unique within one file system only, which is enough for files lying side
    // by side in a folder.
    std::set<ino_t> seen;
    uint64_t bytes = 0;
    std::error_code error;
    // With the error code passed in, a folder that does not exist yet gives an empty walk and a
    // result of 0 instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat info{};
        if (::stat(entry.path().c_str(), &info) == 0 && seen.insert(info.st_ino).second) {
            // st_blocks counts units of 512 bytes whatever the block size of the file system, and
            // leaves out the holes of a sparse file.
            bytes += static_cast<uint64_t>(info.st_blocks) * 512;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!StartBenchSdk(CALL_WAIT_MS, 60000)) {
        return 1;
    }
    {
        QApplication app(argc, argv);
        UseBuiltSkin();
        // Each restore asks first; the user says yes.
        SetMessageBoxHook([](HWND, const CDuiString&, const CDuiString&, UINT) { return IDYES; });

        lt::devsim::Emulator emulator(LoopbackEmulatorOptions());
        if (!emulator.Start()) {
            std::fprintf(stderr, "emulator did not start\n");
            return 1;
        }
        CMainSearchWnd* window = OpenBenchWindow(&emulator);
        HWND hWnd = window->GetHWND();
        CListUI* list = WindowProbe::Controls(*window).devicesList;

        // Every group logs in while its devices still answer.
        struct Group {
            int count;
            uint32_t kind;
            std::vector<CUpgradeDevice*> devices;
            std::vector<int> emulated;
        };
        Group restores{RESTORES, DEV_TYPE_DVR, {}, {}};
        Group restarts{RESTARTS, DEV_TYPE_NVR, {}, {}};
        Group dialogs{DIALOGS, DEV_TYPE_DVR, {}, {}};
        Group removals{REMOVALS, DEV_TYPE_IPC, {}, {}};
        Group stagings{STAGINGS, DEV_TYPE_IPC, {}, {}};
        int next = 0;
        for (Group* group : {&restores, &restarts, &dialogs, &removals, &stagings}) {
            for (int i = 0; i < group->count; ++i, ++next) {
                lt::devsim::DeviceConfig config;
                config.kind = group->kind;
                config.ip = DeviceIp(next);
                const int index = emulator.AddDevice(config);
                if (index < 0) {
                    std::fprintf(stderr, "device %d could not be added\n", next);
                    return 1;
                }
                const int kindIndex = group->kind == DEV_TYPE_NVR   ? 0
                                      : group->kind == DEV_TYPE_DVR ? 1
                                                                    : 2;
                WindowProbe::AddManualDevice(*window, config.ip.c_str(), kindIndex,
                                             emulator.DataPort(index), 80, "admin", "", "V1.0.0");
                group->devices.push_back(WindowProbe::Devices(*window).back());
                group->emulated.push_back(index);
            }
        }
        WindowProbe::RefillDeviceList(*window);
        const auto everyone = WindowProbe::Devices(*window);
        WatchLoop(
            nullptr,
            [&] {
                return AllCells(*window, everyone, DEVICE_STATUS_COLUMN,
                                [](auto& t) { return t == "Online"; });
            },
            120000);
        auto silence = [&](const Group& group) {
            lt::devsim::Faults faults;
            faults.stopAnswering = true;
            for (int index : group.emulated) {
                emulator.SetFaults(index, faults);
            }
        };
        std::printf("%d devices online; each call on a silent device waits %u ms\n",
                    static_cast<int>(everyone.size()), CALL_WAIT_MS);

        // Restores and restarts, all asked for at once.
        for (auto [group, command, what, key] :
             {std::tuple{&restores, "menu_default", "64 recorder restores (3 calls each)",
                         "wait-restores"},
              std::tuple{&restarts, "menu_restart", "64 recorder restarts", "wait-restarts"}}) {
            silence(*group);
            const LoopWatch watch = WatchLoop(
                [&, group = group, command = command] {
                    for (CUpgradeDevice* device : group->devices) {
                        list->SelectItem(RowOf(*window, device), false, false);
                        Command(*window, command);
                    }
                },
                [&, group = group] {
                    return AllCells(*window, group->devices, DEVICE_STATUS_COLUMN,
                                    [](auto& t) { return t == "Offline"; });
                },
                120000);
            Print(key, what, watch);
        }

        // Network dialogs, one after the other: the read on open waits on a
        // silent device and fails, a refresh reads it answering, and the
        // apply waits on it silent again.
        {
            int done = 0;
            int step = 0;
            // The dialog cancelled last, until it has gone.
            QPointer<QWidget> closing;
            QTimer driver;
            driver.setInterval(5);
            QObject::connect(&driver, &QTimer::timeout, [&] {
                auto* dialog = dynamic_cast<CNetWorkConfigWnd*>(
                    lt::toolkit::testing::VisibleWindowOf("networkconfig_wnd"));
                if (dialog == nullptr || dialog->IsExchanging() ||
                    dialog->GetHWND() == closing) {
                    return;
                }
                const int emulated = dialogs.emulated[static_cast<size_t>(done)];
                CPaintManagerUI& manager = dialog->PaintManager();
                if (step == 0) {
                    emulator.SetFaults(emulated, lt::devsim::Faults{});
                    ClickButton(manager, "refreshbtn");
                    step = 1;
                } else if (step == 1) {
                    lt::devsim::Faults faults;
                    faults.stopAnswering = true;
                    emulator.SetFaults(emulated, faults);
                    if (auto* edit = dynamic_cast<CEditUI*>(manager.FindControl("ipedit"))) {
                        edit->SetText("127.3.0.1");
                    }
                    dialog->RefreshApplyButton();
                    ClickButton(manager, "settingbtn");
                    step = 2;
                } else {
                    closing = dialog->GetHWND();
                    ClickButton(manager, "cancelbtn");
                    step = 0;
                    ++done;
                }
            });
            silence(dialogs);
            const LoopWatch watch = WatchLoop(
                [&] {
                    driver.start();
                    WindowProbe::SetMenuFromSearchList(*window, false);
                    for (int i = 0; i < DIALOGS; ++i) {
                        list->SelectItem(RowOf(*window, dialogs.devices[static_cast<size_t>(i)]),
                                         false, false);
                        // Modal: returns when the driver has closed it.
                        window->SendMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
                    }
                },
                [&] { return done == DIALOGS; }, 300000);
            Print("wait-dialogs", "16 network dialogs: read, read again, apply", watch);
        }

        // Removals: every device of the group ticked, one click.
        silence(removals);
        SetAllRowTicks(list, false);
        for (CUpgradeDevice* device : removals.devices) {
            RowTickBox(list, RowOf(*window, device))->SetCheck(true, false);
        }
        const size_t before = WindowProbe::Devices(*window).size();
        {
            // For comparison: what one refill of this many rows costs, which
            // a removal makes once however many devices go.
            QElapsedTimer refill;
            refill.start();
            WindowProbe::RefillDeviceList(*window);
            std::printf("%-44s %8.2f ms\n", "  (one refill of the list's rows alone)",
                        refill.nsecsElapsed() / 1e6);
            for (CUpgradeDevice* device : removals.devices) {
                RowTickBox(list, RowOf(*window, device))->SetCheck(true, false);
            }
        }
        Print("wait-removals", "64 removals of silent devices (logouts)",
              WatchLoop([&] { ClickButton(window->PaintManager(), "deleteallbtn"); },
                        [&] { return WindowProbe::Devices(*window).size() == before - REMOVALS; },
                        120000));
        const LoopWatch logouts = WatchLoop(
            nullptr, [] { return lt::ui::BackgroundWorkRunning() == 0; }, 120000);
        std::printf("%-44s %8.1f ms after the click\n", "  their logouts ended", logouts.totalMs);

        // A batch of 1024 stagings of one sparse file.
        const std::string chosen =
            (std::filesystem::temp_directory_path() / ("lt-bench-fw-" + std::to_string(getpid()) + ".tar")).string();
        {
            std::ofstream file(chosen, std::ios::binary);
            file << "1213267969";
        }
        std::filesystem::resize_file(chosen, FIRMWARE_BYTES);
        const uint64_t diskBefore = DiskUsed(StagingFolder());
        silence(stagings);
        SetAllRowTicks(list, false);
        for (CUpgradeDevice* device : stagings.devices) {
            RowTickBox(list, RowOf(*window, device))->SetCheck(true, false);
        }
        WindowProbe::Controls(*window).pathEdit->SetText(chosen.c_str());
        const LoopWatch staging =
            WatchLoop([&] { ClickButton(window->PaintManager(), "upgradeallbtn"); },
                      [&] {
                          return AllCells(*window, stagings.devices, DEVICE_PROGRESS_COLUMN,
                                          [](auto& t) { return t != "Staging…"; });
                      },
                      300000);
        Print("wait-staging", "1024 stagings of a 256 MiB file", staging);
        const uint64_t diskAfter = DiskUsed(StagingFolder());
        struct stat source{};
        ::stat(chosen.c_str(), &source);
        std::printf("  staging time %.1f ms; extra disk %.1f MiB (the chosen file takes %.1f MiB "
                    "on disk, 1024 copies of its size would be %.0f MiB)\n",
                    staging.totalMs, (diskAfter - diskBefore) / 1048576.0,
                    static_cast<double>(source.st_blocks) * 512 / 1048576.0,
                    1024.0 * FIRMWARE_BYTES / 1048576.0);
        std::printf("figure staging-disk %.1f -\n", (diskAfter - diskBefore) / 1048576.0);

        // The end as the program's: logins closed, workers gone, window.
        QElapsedTimer quit;
        quit.start();
        (void)StopAllConnections(std::chrono::seconds(10));
        (void)lt::ui::WaitForBackgroundWork(std::chrono::seconds(10));
        std::printf("%-44s %8.1f ms\n", "quit: logins closed and workers ended", quit.nsecsElapsed() / 1e6);
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        CPaintManagerUI::MessageLoop();
        std::error_code ignored;
        std::filesystem::remove(chosen, ignored);
        // Only what this run staged: the folder may be shared.
        RemoveOwnStagedFiles();
    }
    NET_SDK_Cleanup();
    return 0;
}
