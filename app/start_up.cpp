#include "app/start_up.h"

#include <QApplication>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/main_search_wnd.h"
#include "app/view_settings.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "sdk/net_sdk.h"
#include "site/site_session.h"
#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"
#include "ui/background_work.h"

namespace {

constexpr uint32_t CONNECT_WAIT_MS = 5000;
constexpr uint32_t CONNECT_TRIES = 3;
constexpr uint32_t RECONNECT_INTERVAL_MS = 15000;
// How long the end of the program waits for device threads still inside an
// SDK call. Logins in flight are abandoned at once; any other call is
// bounded by the connect time.
constexpr std::chrono::milliseconds STOP_LIMIT{CONNECT_WAIT_MS + 1000};

// The skin beside the program (the build tree, a copy of its folder), or
// where an installed tree keeps it: <prefix>/share/lan-trevisk beside
// <prefix>/bin.
std::string SkinFolder() {
    const std::string program = CPaintManagerUI::GetInstancePath();
    std::error_code error;
    if (std::filesystem::exists(program + "skin/skin.zip", error)) {
        return program + "skin";
    }
    return program + "../share/lan-trevisk/skin";
}

}  // namespace

int RunLanTrevisk(int argc, char** argv) {
    if (NET_SDK_Init() == 0) {
        return 0;
    }
    {
        // The UI library's own start; it ends the process itself when it
        // cannot reach a display.
        QApplication application(argc, argv);
        QApplication::setApplicationName("lan-trevisk");

        NET_SDK_SetConnectTime(CONNECT_WAIT_MS, CONNECT_TRIES);
        NET_SDK_SetReconnect(RECONNECT_INTERVAL_MS, 1);

        // What a program that ended without its close left staged (a crash,
        // SIGKILL); the files of programs still running stay.
        RemoveStagingLeftOvers(StagingFolder());

        CPaintManagerUI::SetInstance(nullptr);
        CPaintManagerUI::SetResourcePath(SkinFolder().c_str());
        CPaintManagerUI::SetResourceZip("skin.zip", false);

        auto* window = new CMainSearchWnd;
        // The working list of the last run comes back, logging in again:
        // the site opened last, while its file is there, else the default.
        const QString settingsFile = lt::app::DefaultViewSettingsFile();
        const lt::app::ViewSettings remembered = lt::app::LoadViewSettings(settingsFile, 0, 0);
        window->SetSettingsFile(settingsFile);
        const bool lastSiteThere =
            !remembered.lastSite.isEmpty() && QFileInfo::exists(remembered.lastSite);
        window->SetStartSite(lastSiteThere ? remembered.lastSite
                                           : lt::site::SiteSession::DefaultSitePath());
        RECT workArea{};
        (void)GetMonitorWorkArea(nullptr, MONITOR_DEFAULTTOPRIMARY, &workArea);
        const SIZE size = CMainSearchWnd::OpeningSize(workArea);
        // The window frees itself once its native window is gone, so after
        // the loop only the handle is looked at.
        HWND hWnd = window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                   WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, size.cx, size.cy);
        if (hWnd == nullptr) {
            delete window;
            NET_SDK_Cleanup();
            return 0;
        }
        window->SetIcon("app_icon.png");
        // Where the window was at the end of the last run, while that lies on
        // a screen now; else the middle of the screen.
        const QRect place = remembered.window.value_or(QRect());
        const RECT placeRect{place.left(), place.top(), place.left() + place.width(),
                             place.top() + place.height()};
        if (remembered.window && workArea.right > workArea.left &&
            placeRect.left < workArea.right && placeRect.right > workArea.left &&
            placeRect.top < workArea.bottom && placeRect.top >= workArea.top - 16) {
            ::SetWindowPos(hWnd, nullptr, place.left(), place.top(), place.width(), place.height(),
                           SWP_NOZORDER);
        } else {
            window->CenterWindow();
        }
        window->ShowWindow(true);
        CPaintManagerUI::MessageLoop();

        // The end, in an order that leaves no thread behind on freed state:
        // device threads stop reporting and calling the SDK, then the window
        // (with its devices) goes, and only then the SDK.
        // The window goes out of sight first: a device thread inside a
        // request may hold the stop up to a connect wait, and the user has
        // already asked to quit.
        if (IsWindow(hWnd)) {
            ShowWindow(hWnd, SW_HIDE);
            QApplication::processEvents();
        }
        // Closing the logins ends the SDK calls that workers still wait in;
        // a removed device's logout is bounded by its own short wait.
        const bool stopped =
            StopAllConnections(STOP_LIMIT) && lt::ui::WaitForBackgroundWork(STOP_LIMIT);
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
        if (!stopped) {
            // A thread is still inside an SDK call; cleaning the SDK up under
            // it is not safe, and the process ends anyway.
            return 0;
        }
    }
    NET_SDK_Cleanup();
    return 0;
}
