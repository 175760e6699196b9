#include "config/maintenance.h"

using lt::device::Status;

Status RestoreFactoryDefaults(CUpgradeDevice* connection) {
    return RestoreFactoryDefaults(connection->Protocol(), connection->LoginHandle(),
                                  connection->RecordCopy());
}

Status RestartDevice(CUpgradeDevice* connection) {
    return RestartDevice(connection->Protocol(), connection->LoginHandle(),
                         connection->RecordCopy());
}

// An unknown kind fails inside the protocol, as does a command the device
// did not confirm.
Status RestoreFactoryDefaults(lt::device::CDeviceProtocol& protocol, int32_t login,
                              const DeviceRecord& record) {
    if (login <= 0) {
        return Status::Failed("the device is not logged in");
    }
    return protocol.RestoreDefaults(login, record);
}

Status RestartDevice(lt::device::CDeviceProtocol& protocol, int32_t login,
                     const DeviceRecord& record) {
    if (login <= 0) {
        return Status::Failed("the device is not logged in");
    }
    return protocol.Restart(login, record);
}
