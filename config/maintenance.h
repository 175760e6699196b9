#pragma once

#include "device/device_protocol.h"
#include "device/upgrade_device.h"

// The two maintenance commands on a logged-in device. Each fails, sending
// nothing, when the device is not logged in or of an unknown kind, and fails
// with the reason when the device does not confirm the command. After a done
// command the device restarts; the caller then clears m_online.

[[nodiscard]] lt::device::Status RestoreFactoryDefaults(CUpgradeDevice* connection);
// Restarts without touching the configuration, for every kind.
[[nodiscard]] lt::device::Status RestartDevice(CUpgradeDevice* connection);

// The same on the device's protocol, its login and a copy of its record
// taken from the connection beforehand, for a worker thread that must not
// touch the connection.
[[nodiscard]] lt::device::Status RestoreFactoryDefaults(lt::device::CDeviceProtocol& protocol,
                                                        int32_t login, const DeviceRecord& record);
[[nodiscard]] lt::device::Status RestartDevice(lt::device::CDeviceProtocol& protocol,
                                               int32_t login, const DeviceRecord& record);
