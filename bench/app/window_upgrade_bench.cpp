// The upgrade of one device through the main window: from a click on its
// Upgrade button, the device ticked and a large file chosen, until the
// device has every byte (staging included; the row then shows "Upgrade
// Success."), beside a plain TCP copy of the same file on loopback in the
// same run. Prints both rates and their ratio, and the time from the end of
// the transfer to "Upgrade Success." in the row.
// The file is chosen with "scanbtn" as a person does: a file saved a while
// ago (at least the 2 s the window leaves a file just written to settle),
// and the click a second after the choice, the time it takes to tick the
// devices. The same click right after the choice is printed too.
// Run inside a loopback namespace on the offscreen platform:
//   window_upgrade_bench [MiB=256] [rounds=3]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "bench/sdk/emulator_process.h"
#include "bench/sdk/plain_copy.h"
#include "device/prepared_firmware.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "devsim/firmware_image.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/list_rows.h"

using lt::apptest::WindowProbe;
using Clock = std::chrono::steady_clock;

namespace {

// From the choice of the file to the click: ticking the devices.
constexpr std::chrono::seconds TICKING_TIME{1};

// Runs the event loop until `done` holds, looking every 2 ms as a person's
// eye would; false after `limitMs`.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done() || Clock::now() > until) {
            loop.quit();
        }
    });
    look.start();
    loop.exec();
    return done();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib < 1 || mib > 4096 || rounds < 1) {
        std::fprintf(stderr, "usage: window_upgrade_bench [MiB] [rounds]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const uint64_t size = mib << 20;
    std::string scratch =
        (std::filesystem::temp_directory_path() / "lt-window-upgrade-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string firmware = scratch + "/firmware.img";
    {
        auto bytes = lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V2.0.0",
                                               size - lt::devsim::FIRMWARE_HEADER_SIZE);
        std::ofstream(firmware, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The same bytes under another name, for the click right after a choice.
    const std::string another = scratch + "/another.img";
    std::filesystem::copy_file(firmware, another);
    const auto written = Clock::now();
    const int file = open(firmware.c_str(), O_RDONLY | O_CLOEXEC);

    // The device and the sink in processes of their own, made before the
    // window's threads exist.
    lt::devsim::DeviceConfig config;
    config.kind = DEV_TYPE_IPC;
    config.ip = "127.0.0.2";
    config.password = "";
    config.installMs = 5;
    config.rebootMs = 100;
    lt::sdkbench::CEmulatorProcess emulator;
    if (!emulator.Start({config})) {
        std::fprintf(stderr, "the emulator could not start\n");
        return 1;
    }
    uint16_t sinkPort = 0;
    const pid_t sink = lt::sdkbench::StartSink(&sinkPort, rounds);

    std::filesystem::create_directories(StagingFolder());
    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return 1;
    }
    NET_SDK_SetConnectTime(2000, 1);
    NET_SDK_SetReconnect(500, 1);
    std::vector<double> plain;
    std::vector<double> window;
    std::vector<double> clickedAtOnce;
    // From the transfer's end to "Upgrade Success." in the row, in ms.
    std::vector<double> rowDelays;
    int status = 0;
    {
        QApplication app(argc, argv);
        CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
        CPaintManagerUI::SetResourceZip("skin.zip", false);
        auto* wnd = new CMainSearchWnd;
        HWND hWnd = wnd->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                                CMainSearchWnd::HEIGHT);
        CPaintManagerUI& pm = wnd->PaintManager();
        auto button = [&pm](const char* name) {
            return dynamic_cast<CButtonUI*>(pm.FindControl(name));
        };
        CListUI* list = WindowProbe::Controls(*wnd).devicesList;
        WindowProbe::AddManualDevice(*wnd, config.ip.c_str(), 2, emulator.Devices()[0].port, 80,
                                     "admin", "", "V1.0.0");
        WindowProbe::RefillDeviceList(*wnd);
        // Files saved a while ago, chosen in the file dialog.
        RunUntil([&] { return Clock::now() > written + PreparedFirmware::SETTLE_TIME; }, 10000);
        auto choose = [&](const std::string& path) {
            SetOpenFileDialogHook([path](HWND, const CDuiString&, CDuiString& chosen) {
                chosen = path;
                return true;
            });
            button("scanbtn")->Activate();
            return Clock::now();
        };
        const auto chosen = choose(firmware);

        // The last round chooses the other file and clicks at once.
        for (int round = 0; round <= rounds && status == 0; ++round) {
            const bool atOnce = round == rounds;
            // Back online after the last round's restart.
            if (!RunUntil(
                    [&] {
                        return CellText(list, 0, DEVICE_STATUS_COLUMN) == std::string("Online");
                    },
                    30000)) {
                std::fprintf(stderr, "the device did not come online\n");
                status = 1;
                break;
            }
            if (atOnce) {
                choose(another);
            } else {
                plain.push_back(lt::sdkbench::PlainCopiesSeconds(sinkPort, file, size, 1));
                // A person ticks the devices after choosing the file.
                RunUntil([&] { return Clock::now() > chosen + TICKING_TIME; }, 10000);
            }
            button("devicelistcheckbox")->Activate();
            const auto start = Clock::now();
            button("upgradeallbtn")->Activate();
            // The transfer is through when the SDK says the device has every
            // byte: a thread of the bench follows the upgrade's handle and
            // notes the moment. The row's text is looked at every 2 ms.
            CUpgradeDevice* device = WindowProbe::Devices(*wnd)[0];
            std::atomic<int64_t> transferEnd{0};
            std::thread follower;
            Clock::time_point rowShown{};
            const bool done = RunUntil(
                [&] {
                    const int32_t handle = device->UpgradeHandle();
                    if (!follower.joinable() && handle > 0) {
                        follower = std::thread([handle, &transferEnd] {
                            int32_t seen = 0;
                            while (seen != -1 && seen < 100) {
                                seen = NET_SDK_WaitUpgradeProgress(handle, seen, 1000);
                            }
                            if (seen >= 100) {
                                transferEnd.store(Clock::now().time_since_epoch().count());
                            }
                        });
                    }
                    const CDuiString text = CellText(list, 0, DEVICE_PROGRESS_COLUMN);
                    const bool shown = std::string_view(text.GetData()).substr(0, 8) == "Upgrade ";
                    if (shown) {
                        rowShown = Clock::now();
                    }
                    return shown;
                },
                120000);
            if (follower.joinable()) {
                follower.join();
            }
            double seconds = std::chrono::duration<double>(rowShown - start).count();
            if (transferEnd.load() != 0) {
                const Clock::time_point end{Clock::duration(transferEnd.load())};
                seconds = std::chrono::duration<double>(end - start).count();
                rowDelays.push_back(std::chrono::duration<double, std::milli>(rowShown - end).count());
            }
            if (!done ||
                CellText(list, 0, DEVICE_PROGRESS_COLUMN) != std::string("Upgrade Success.")) {
                std::fprintf(stderr, "round %d: %s\n", round,
                             CellText(list, 0, DEVICE_PROGRESS_COLUMN).c_str());
                status = 1;
                break;
            }
            (atOnce ? clickedAtOnce : window).push_back(seconds);
        }
        SetOpenFileDialogHook(nullptr);

        ShowWindow(hWnd, SW_HIDE);
        if (!StopAllConnections(std::chrono::seconds(5))) {
            std::fprintf(stderr, "a device thread did not end\n");
            status = 1;
        }
        DestroyWindow(hWnd);
        CPaintManagerUI::MessageLoop();
    }
    NET_SDK_Cleanup();
    emulator.Stop();
    if (status != 0) {
        kill(sink, SIGKILL);
    }
    waitpid(sink, nullptr, 0);
    close(file);
    std::error_code ignored;
    // Only what this run staged: the folder may be shared.
    RemoveOwnStagedFiles();
    std::filesystem::remove_all(scratch, ignored);
    if (status != 0 || plain.empty() || plain.size() != window.size() ||
        *std::min_element(plain.begin(), plain.end()) <= 0) {
        return 1;
    }
    const double plainRate = static_cast<double>(mib) / Median(plain);
    const double windowRate = static_cast<double>(mib) / Median(window);
    std::printf("1 device, %llu MiB over loopback, median of %d rounds\n",
                static_cast<unsigned long long>(mib), rounds);
    std::printf("plain TCP copy:              %8.1f MiB/s (%.3f s)\n", plainRate, Median(plain));
    std::printf(
        "upgrade button to transfer end: %5.1f MiB/s (%.3f s, the file staged as it was chosen)\n",
        windowRate, Median(window));
    std::printf("ratio window / plain: %.2f\n", windowRate / plainRate);
    if (!clickedAtOnce.empty()) {
        const double atOnceRate = static_cast<double>(mib) / clickedAtOnce[0];
        std::printf("clicked right after the choice: %5.1f MiB/s (%.3f s, ratio %.2f)\n",
                    atOnceRate, clickedAtOnce[0], atOnceRate / plainRate);
    }
    if (!rowDelays.empty()) {
        std::printf("transfer end to \"Upgrade Success.\" in the row: median %.1f ms, most %.1f ms "
                    "(%zu rounds, looked at every 2 ms)\n",
                    Median(rowDelays), *std::max_element(rowDelays.begin(), rowDelays.end()),
                    rowDelays.size());
    }
    // For scripts/bench: key, this program, the baseline.
    std::printf("figure window-upgrade %.1f %.1f\n", windowRate, plainRate);
    if (!rowDelays.empty()) {
        std::printf("figure window-upgrade-row %.1f -\n", Median(rowDelays));
    }
    return 0;
}
