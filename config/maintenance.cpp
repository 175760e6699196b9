/*
 * Sends the restore or restart command that fits the device's kind: a configuration command
 * without data for a camera, separate calls for a recorder. The overloads on a connection only
 * copy out its login handle and kind and pass them to the overloads below, which do the work.
 */
#include "config/maintenance.h"

#include "discovery/device_kind.h"
#include "sdk/net_sdk.h"

using lt::discovery::IsRecorderKind;

void RestoreFactoryDefaults(CUpgradeDevice* connection) {
    RestoreFactoryDefaults(connection->m_loginHandle.load(), connection->RecordCopy().devType);
}

void RestartDevice(CUpgradeDevice* connection) {
    RestartDevice(connection->m_loginHandle.load(), connection->RecordCopy().devType);
}

void RestoreFactoryDefaults(int32_t login, uint32_t kind) {
    if (login <= 0) {
        return;
    }
    if (kind == DEV_TYPE_IPC) {
        NET_SDK_SetIPCConfig(login, IPC_RESTORE_DEFAULTS, nullptr, 0);
    } else if (IsRecorderKind(kind)) {
        // The restore runs inside an enter/exit pair, which the reboot below does not use.
        NET_SDK_EnterDVRConfig(login);
        NET_SDK_RestoreConfig(login);
        NET_SDK_ExitDVRConfig(login);
    }
}

void RestartDevice(int32_t login, uint32_t kind) {
    if (login <= 0) {
        return;
    }
    if (kind == DEV_TYPE_IPC) {
        NET_SDK_SetIPCConfig(login, IPC_REBOOT, nullptr, 0);
    } else if (IsRecorderKind(kind)) {
        // The recorder's own restart command; a restore would lose its
        // configuration.
        NET_SDK_RebootDVR(login);
    }
}
