#pragma once

// The device SDK: the only road to a logged-in device. Handles are signed
// 32-bit values, valid when greater than 0. Every operation may be called
// from many threads at once, also on one handle, and none blocks without a
// bound.

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "sdk/protocol/config_commands.h"
#include "sdk/protocol/device_info.h"

// Starts the SDK's I/O thread; non-zero on success. Cleanup closes every
// login and upgrade and ends the thread; handles issued before it are dead.
[[nodiscard]] int NET_SDK_Init();
void NET_SDK_Cleanup();
// Ends every login in progress at once, wherever it waits (connect,
// handshake, the pause after a failure): each returns 0. Logins started
// later fail at once too, until the next NET_SDK_Init. For the end of the
// program, so that no device that does not answer holds it up; Cleanup
// does it as well.
void NET_SDK_CancelLogins();
// Each login try connects within `waitMilliseconds` and finishes its
// handshake within as long again; a try that cannot connect is repeated up
// to `tries` times in all. Every request then waits at most
// `waitMilliseconds` for its reply. A failed login returns no earlier than
// one wait after it began, so a caller retrying at once is rate-bound.
int NET_SDK_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries);
// The liveness bound of a login: an idle control connection sends a
// heartbeat every interval / 3 (100 ms to 5 s), and with `enable` set, a
// device heard nothing from for `intervalMilliseconds` counts as lost
// (GetDeviceStatus returns 0). With `enable` 0 only a closed connection
// counts. The SDK never logs in again by itself; its caller does.
int NET_SDK_SetReconnect(uint32_t intervalMilliseconds, int enable);

// Logs in by challenge and response (the password never leaves the
// process, nor is it kept). Returns the login handle, or 0.
[[nodiscard]] int32_t NET_SDK_Login(const char* ip, uint16_t port, const char* user, const char* password,
                      _net_sdk_deviceinfo* info);
// Why the calling thread's last failed NET_SDK_Login failed; NET_SDK_ERR_NONE
// after one that succeeded.
enum : int32_t {
    NET_SDK_ERR_NONE = 0,
    // No connection within the connect time, or no handshake after one.
    NET_SDK_ERR_NO_ANSWER = 1,
    // The address answered, but nothing listens on the data port.
    NET_SDK_ERR_CONNECTION_REFUSED = 2,
    // The device refused the user name or password.
    NET_SDK_ERR_LOGIN_REFUSED = 3,
    // A bad argument, the SDK not started, or logins cancelled.
    NET_SDK_ERR_OTHER = 4,
};
[[nodiscard]] int32_t NET_SDK_GetLastError();
// Non-zero while the connection is alive. Never waits: the I/O thread keeps
// the answer current.
[[nodiscard]] int NET_SDK_GetDeviceStatus(int32_t login);
// Waits until the login's connection is lost (closed by the device, silent
// past the liveness bound, or logged out), `stop` is requested or
// `waitMilliseconds` pass: 0 once it is lost (at once for an unknown
// handle), 1 while it is still alive. The loss itself ends the wait, so a
// caller learns of a device's restart as it happens, not at its next poll.
[[nodiscard]] int NET_SDK_WaitDeviceLost(int32_t login, uint32_t waitMilliseconds,
                                         std::stop_token stop = {});
int NET_SDK_Logout(int32_t login);

// mode 0 for recorders, 1 for every other kind. Returns an upgrade handle
// once the file is open and the SDK's worker has started; whether the device
// takes it shows in the progress.
[[nodiscard]] int32_t NET_SDK_Upgrade(int mode, int32_t login, const char* path);
// 0 while starting, 1..80 while the device confirms bytes, 80..99 while it
// installs, 100 when done, -1 when it failed (also for an unknown handle).
[[nodiscard]] int32_t NET_SDK_GetUpgradeProgress(int32_t upgrade);
// The progress as NET_SDK_GetUpgradeProgress gives it, once it is other
// than `seen`: returns as soon as the upgrade's worker changes it, when the
// handle is closed, when `stop` is requested, or after `waitMilliseconds`
// with the value unchanged. -1 at once for an unknown handle.
[[nodiscard]] int32_t NET_SDK_WaitUpgradeProgress(int32_t upgrade, int32_t seen,
                                                  uint32_t waitMilliseconds,
                                                  std::stop_token stop = {});
// Stops the upgrade's worker (at once) and drops the handle.
int NET_SDK_CloseUpgradeHandle(int32_t upgrade);

// The Get calls succeed only when the device's reply is exactly `size`
// bytes; a shorter or longer block leaves the call failed.
[[nodiscard]] int NET_SDK_GetIPCConfig(int32_t login, uint32_t command, void* buffer, uint32_t size);
int NET_SDK_SetIPCConfig(int32_t login, uint32_t command, const void* buffer, uint32_t size);

int NET_SDK_EnterDVRConfig(int32_t login);
int NET_SDK_ExitDVRConfig(int32_t login);
[[nodiscard]] int NET_SDK_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer,
                         uint32_t size, uint32_t* returned, int flag);
int NET_SDK_SetDVRConfig(int32_t login, uint32_t command, int32_t channel, const void* buffer,
                         uint32_t size);
int NET_SDK_RestoreConfig(int32_t login);

// Restarts a recorder without touching its configuration.
int NET_SDK_RebootDVR(int32_t login);
