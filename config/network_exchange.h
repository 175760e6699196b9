#pragma once

#include <optional>

#include "device/device_protocol.h"
#include "device/network_params.h"
#include "device/upgrade_device.h"

// Reads and writes a listed device's network parameters through its live
// login and its protocol, on the thread that owns the connection object.

// The device's parameters, read into its cache m_netParams; null when
// they could not be read (no login, an unknown kind, a failed read).
const NetworkParams* ReadNetworkParams(CUpgradeDevice* connection);
// The same read on a device's protocol, its login and a copy of its record,
// for a worker thread; touches no connection object and no cache.
std::optional<NetworkParams> ReadNetworkParams(lt::device::CDeviceProtocol& protocol, int32_t login,
                                               const DeviceRecord& record);

// Writes `params` (canonical dotted quads) over the device's current
// configuration, keeping every other byte as read. Afterwards the cache and
// the device's record hold the new values, the listener has been told and
// m_online is cleared, so that the status thread logs in again at the new
// address. False when nothing was written: no current configuration could be
// read, or the kind is unknown. The device's answer to the write itself is
// not known; the device reboots.
bool WriteNetworkParams(CUpgradeDevice* connection, const NetworkParams& params);
