#include "config/maintenance.h"

void RestoreFactoryDefaults(CUpgradeDevice* connection) {
    RestoreFactoryDefaults(connection->Protocol(), connection->LoginHandle(),
                           connection->RecordCopy());
}

void RestartDevice(CUpgradeDevice* connection) {
    RestartDevice(connection->Protocol(), connection->LoginHandle(),
                  connection->RecordCopy());
}

// An unknown kind fails inside the protocol; the caller learns nothing
// either way.
void RestoreFactoryDefaults(lt::device::CDeviceProtocol& protocol, int32_t login,
                            const DeviceRecord& record) {
    if (login > 0) {
        (void)protocol.RestoreDefaults(login, record);
    }
}

void RestartDevice(lt::device::CDeviceProtocol& protocol, int32_t login,
                   const DeviceRecord& record) {
    if (login > 0) {
        (void)protocol.Restart(login, record);
    }
}
