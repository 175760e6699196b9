#pragma once

#include <string>

#include "cli/device_login.h"
#include "cli/options.h"
#include "cli/site_devices.h"

namespace lt::cli {

// Each returns the exit status of the run.

// The LAN search: one line, CSV row or JSON object per device.
int RunSearch(const CliOptions& options);
// set-network --broadcast MAC: a search, then the network change frame for
// the device with that MAC.
int RunBroadcastNetworkChange(const CliOptions& options);
// assign --first A MAC...: a plan of new addresses, sent by broadcast and
// confirmed by a search after the reboot wait (not sent with --dry-run).
int RunAssign(const CliOptions& options);
// info, restore, restart and set-network through each device's login.
int RunDeviceCommand(const CliOptions& options, const RunDevices& run);
// upgrade --file FILE.
int RunUpgrade(const CliOptions& options, const RunDevices& run);
// set-time and set-password; `newPassword` is set-password's.
int RunSettingsCommand(const CliOptions& options, const RunDevices& run,
                       const std::string& newPassword);

}  // namespace lt::cli
