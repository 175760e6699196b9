#pragma once

#include "device/device_protocol.h"
#include "device/upgrade_device.h"

// The two maintenance commands on a logged-in device. Both do nothing when
// the device is not logged in or of an unknown kind, and learn nothing of
// whether the device obeyed; the caller then clears m_online.

void RestoreFactoryDefaults(CUpgradeDevice* connection);
// Restarts without touching the configuration, for every kind.
void RestartDevice(CUpgradeDevice* connection);

// The same on the device's protocol, its login and a copy of its record
// taken from the connection beforehand, for a worker thread that must not
// touch the connection.
void RestoreFactoryDefaults(lt::device::CDeviceProtocol& protocol, int32_t login,
                            const DeviceRecord& record);
void RestartDevice(lt::device::CDeviceProtocol& protocol, int32_t login,
                   const DeviceRecord& record);
