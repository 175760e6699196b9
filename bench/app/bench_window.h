#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include <netinet/in.h>
#include <QApplication>

#include "app/main_search_wnd.h"
#include "devsim/emulator.h"
#include "sdk/net_sdk.h"
#include "toolkit/win_api.h"

// What the window benchmarks set up alike: the SDK, the skin the build
// made, and the main window as the program opens it.

// Starts the SDK with the given login wait and, when `reconnectMs` is not
// zero, reconnect period; false (said on stderr) when it does not start.
inline bool StartBenchSdk(unsigned connectMs, unsigned reconnectMs) {
    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "the SDK did not start\n");
        return false;
    }
    NET_SDK_SetConnectTime(connectMs, 1);
    if (reconnectMs != 0) {
        NET_SDK_SetReconnect(reconnectMs, 1);
    }
    return true;
}

// The middle of the runs' figures, -1 without any.
inline double MedianOf(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A few turns of the event loop: posted work and repaints are done.
inline void SettleEvents() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

inline void UseBuiltSkin() {
    CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
    CPaintManagerUI::SetResourceZip("skin.zip", false);
}

// The main window, shown at its opening size; with `emulator`, its
// searches go to the emulator on loopback.
inline CMainSearchWnd* OpenBenchWindow(const lt::devsim::Emulator* emulator = nullptr) {
    auto* window = new CMainSearchWnd;
    if (emulator != nullptr) {
        window->SetSearchEndpointsForTests(
            lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                           emulator->DiscoveryPort(), false},
            std::chrono::milliseconds(300));
    }
    window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                   WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                   CMainSearchWnd::HEIGHT);
    return window;
}
