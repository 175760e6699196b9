#include "config/maintenance.h"

#include "discovery/device_kind.h"
#include "sdk/net_sdk.h"

using lt::discovery::IsRecorderKind;

void RestoreFactoryDefaults(CUpgradeDevice* connection) {
    int32_t login = connection->m_loginHandle.load();
    if (login <= 0) {
        return;
    }
    uint32_t kind = connection->RecordCopy().devType;
    if (kind == DEV_TYPE_IPC) {
        NET_SDK_SetIPCConfig(login, IPC_RESTORE_DEFAULTS, nullptr, 0);
    } else if (IsRecorderKind(kind)) {
        NET_SDK_EnterDVRConfig(login);
        NET_SDK_RestoreConfig(login);
        NET_SDK_ExitDVRConfig(login);
    }
}

void RestartDevice(CUpgradeDevice* connection) {
    int32_t login = connection->m_loginHandle.load();
    if (login <= 0) {
        return;
    }
    uint32_t kind = connection->RecordCopy().devType;
    if (kind == DEV_TYPE_IPC) {
        NET_SDK_SetIPCConfig(login, IPC_REBOOT, nullptr, 0);
    } else if (IsRecorderKind(kind)) {
        // The recorder's own restart command; a restore would lose its
        // configuration.
        NET_SDK_RebootDVR(login);
    }
}
