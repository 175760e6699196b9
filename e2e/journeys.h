#pragma once

// The one program session the journeys and faults share, like a user's day
// on a site: the search of the first journey fills the search list the
// others add from. Each journey uses devices of its own (e2e/lan.json).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/lan_session.h"

namespace lt::e2e {

LanSession& Session();

// The kinds of the manual page's kind box.
constexpr int KIND_NVR = 0;
constexpr int KIND_DVR = 1;
constexpr int KIND_IPC = 2;

constexpr milliseconds ONLINE_LIMIT{15000};
constexpr milliseconds UPGRADE_LIMIT{60000};

inline std::string Lan(int host) {
    return "192.168.77." + std::to_string(host);
}

// Every device of the native search on the main segment, the one on a wrong
// subnet among them, and the camera that speaks ONVIF too.
std::vector<std::string> MainSegmentDevices();
// The ONVIF cameras of another make on the main segment, which answer only
// WS-Discovery.
std::vector<std::string> OnvifCameras();
// The device behind the PC's second interface.
inline const char* const FAR_DEVICE = "192.168.88.11";

// Lists the search results at `ips` with the default login, searching first
// when one of them is not in the search list, and waits until each is online.
void ListOnline(const std::vector<std::string>& ips);

// Chooses `file` through the file button, ticks exactly `ips` in the device
// list and clicks the upgrade button.
void StartUpgrade(const std::string& file, const std::vector<std::string>& ips);
// Waits until every one of `ips` shows an end text in its progress column.
bool WaitForUpgradeEnd(const std::vector<std::string>& ips, milliseconds limit);
// True when the window is back in its idle state (the upgrade button
// enabled again).
bool UpgradeModeLeft();

// In the network dialog: waits for its apply button, which follows each
// change of the edits, and clicks it.
void ApplyNetworkChange(CWindowWnd* window, CPaintManagerUI& pm);

// The site menu's entry `item` (an export, "Save Site As…") with the mouse,
// the save dialog answered with `path`; waits until the file is there.
void SaveFromSiteMenu(const char* item, const std::string& path);

}  // namespace lt::e2e
