#pragma once

#include <string>
#include <vector>

#include "toolkit/win_types.h"

// The caption of every message box the program shows.
inline constexpr const char* REMINDER_CAPTION = "Reminder";

// The questions asked before a command whose effect cannot be undone; each
// returns true when the user answered Yes.
// `keepsNetwork`: the restore keeps the device's network settings (the
// soft restore of an ONVIF device), and the question says so.
bool ConfirmFactoryRestore(HWND owner, const std::string& ip, bool keepsNetwork = false);
bool ConfirmQuitDuringUpgrade(HWND owner);
// Before a batch: the ticked devices at `addresses` already run `version`;
// true to leave them out.
bool AskSkipDevicesOnVersion(HWND owner, const std::string& version,
                             const std::vector<std::string>& addresses);
// Restart Ticked, asked once for all `count` devices.
bool ConfirmRestartTicked(HWND owner, int count);
