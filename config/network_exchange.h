#pragma once

#include "device/network_params.h"
#include "device/upgrade_device.h"

// Reads and writes a listed device's network parameters through its live
// login. Both run on the UI thread.

// The device's parameters, read into its cache m_netParams; null when
// they could not be read (no login, an unknown kind, a failed read).
NetworkParams* ReadNetworkParams(CUpgradeDevice* connection);

// Writes `params` (canonical dotted quads) over the device's current
// configuration, keeping every other byte as read. Afterwards the cache and
// the device's record hold the new values, the listener has been told and
// m_online is cleared, so that the status thread logs in again at the new
// address. False when nothing was written: no current configuration could be
// read, or the kind is unknown. The device's answer to the write itself is
// not known; the device reboots.
bool WriteNetworkParams(CUpgradeDevice* connection, const NetworkParams& params);
