#pragma once

#include "toolkit/win_types.h"

// The program's own window messages (wParam and lParam 0 unless said), in one place so
// that no two windows pick the same number.

// Posted by the main window to itself for the context menu's commands.
inline constexpr UINT WM_OPEN_DEVICE_INFO = WM_USER + 100;
inline constexpr UINT WM_OPEN_NETWORK_CONFIG = WM_USER + 101;
// Sent by the network dialog to the main window once a change is applied.
inline constexpr UINT WM_NETWORK_APPLIED = WM_USER + 300;
// Sent by the network dialog to the main window when its write to the device
// starts (wParam 1) and when it ended without a change (wParam 0).
inline constexpr UINT WM_NETWORK_APPLYING = WM_USER + 301;
// Swallowed by the main window: nothing of the toolkit may depend on it
// reaching a window.
inline constexpr UINT WM_SWALLOWED_APP_MESSAGE = WM_APP + 1;
