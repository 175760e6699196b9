#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "device/device_protocol.h"
#include "device/listener.h"
#include "device/network_params.h"
#include "discovery/device_record.h"
#include "platform/auto_reset_event.h"
#include "sdk/protocol/device_info.h"

namespace lt::device {
struct ConnectionState;
}

// How the status thread looks for a hand-added device's details: fills
// `results` (room for MAX_SEARCH_RESULTS records) and returns the count. The
// program keeps the default, SearchDevices on the LAN; tests point it at
// loopback endpoints.
// How long a recorder that finished its transfer may take to install,
// restart and log in again before its upgrade counts as failed.
constexpr std::chrono::milliseconds RECORDER_RETURN_LIMIT = std::chrono::minutes(10);

using DetailsSearch = std::function<int(DeviceRecord* results, int idleSeconds)>;
DetailsSearch DefaultDetailsSearch();

// The connection object of one listed device. It is created, filled and
// destroyed on the UI thread; its status thread keeps the device logged in
// and reports through m_listener. Everything it does over the network goes
// through its protocol, m_loginHandle and m_upgradeHandle being that
// protocol's session and transfer numbers.
//
// Sharing rules. The flags and handles are atomics. The texts that the status
// thread reads at a login (m_record's ip and dataPort, m_userName,
// m_password) and the ones it writes (m_record's mac and version,
// m_deviceInfo) are guarded by LockFields(): once the status thread runs,
// the UI thread writes them only under that lock or through the setters, and
// reads mac and version only under it (RecordCopy()).
class CUpgradeDevice {
public:
    // `protocol` lives to the end of the program.
    explicit CUpgradeDevice(lt::device::CDeviceProtocol& protocol = lt::device::DefaultProtocol());
    // Returns at once, also while the status thread is blocked in a login:
    // the thread notices later, touches nothing of this object and logs out
    // a login that completes after this point. A progress thread ends the
    // same way. Waits only for a listener report that is in progress. A
    // running upgrade is not stopped (CancelUpgrade does that).
    ~CUpgradeDevice();
    CUpgradeDevice(const CUpgradeDevice&) = delete;
    CUpgradeDevice& operator=(const CUpgradeDevice&) = delete;

    // Starts the status thread, once, after the creator has filled m_record,
    // the credentials, m_listener (and m_detailsSearch). False when no thread
    // could be made or one was started before.
    [[nodiscard]] bool StartStatusThread();
    // True once StartStatusThread has succeeded.
    bool StatusThreadStarted() const { return m_state != nullptr; }

    // Stages the chosen firmware file for this device (StagedPathFor) and
    // starts its SDK upgrade; true when it runs, and its progress thread then
    // reports through m_listener. False at once when not logged in. A start
    // that the SDK refuses, a staged copy that is not complete (StageBatch),
    // or a record ip that is no canonical dotted quad and so names no file,
    // deletes the staged copy and reports -1 before it returns false. UI
    // thread.
    [[nodiscard]] bool StartUpgrade(const char* path);
    // The same start for a file a batch has already staged for this device
    // under its staged name (StageBatch); nothing is copied. UI thread.
    [[nodiscard]] bool StartStagedUpgrade(const std::string& staged);
    // Stops this device's upgrade: its progress thread is ended at once
    // (without waiting; it reports nothing more), the upgrade handle is
    // closed and the staged copy deleted. UI thread.
    void CancelUpgrade();

    // The protocol the device speaks; any thread.
    lt::device::CDeviceProtocol& Protocol() const { return *m_protocol; }

    // Why the last StartUpgrade failed before the SDK had the file (the
    // staging copy); empty when it did not fail so.
    std::string UpgradeFailure() const;

    [[nodiscard]] std::unique_lock<std::mutex> LockFields() const;
    DeviceRecord RecordCopy() const;
    void SetRecord(const DeviceRecord& record);
    // Texts longer than 23 characters are cut to fit their 24 bytes.
    void SetCredentials(std::string_view user, std::string_view password);
    void SetDataPort(uint16_t port);

    DeviceRecord m_record;
    _net_sdk_deviceinfo m_deviceInfo;
    char m_userName[24];
    char m_password[24];
    char m_stagedPath[260];
    std::atomic<uint16_t> m_online{0};
    uint8_t m_ticked = 0;
    // What column 6 of the device's row shows ("37%", "Upgrade Success."),
    // kept here so that a refill of the list shows it again. UI thread only.
    std::string m_progressText;
    std::atomic<uint8_t> m_statusRunning{1};
    std::atomic<uint8_t> m_progressRunning{0};
    std::thread m_statusThread;
    std::thread m_progressThread;
    std::atomic<int32_t> m_upgradeHandle{0};
    std::atomic<int32_t> m_lastProgress{0};
    CListener* m_listener = nullptr;
    lt::AutoResetEvent m_reconnected;
    // RECORDER_RETURN_LIMIT; tests shorten it.
    std::chrono::milliseconds m_returnLimit = RECORDER_RETURN_LIMIT;
    std::atomic<int32_t> m_loginHandle{0};
    NetworkParams m_netParams;

    DetailsSearch m_detailsSearch;

private:
    struct LoginRequest;
    LoginRequest MakeLoginRequest() const;
    void SetUpgradeFailure(const std::string& text);
    // Reports -1 and returns false: a start that did not happen.
    bool RefuseStart();
    // The body of the status thread. It owns `state`, which outlives this
    // object, and uses the object only under state->mutex while
    // state->owner is set.
    static void StatusLoop(std::shared_ptr<lt::device::ConnectionState> state);
    // The body of the upgrade progress thread; same rules as StatusLoop.
    static void ProgressLoop(std::shared_ptr<lt::device::ConnectionState> state, int generation);

    lt::device::CDeviceProtocol* m_protocol;
    mutable std::mutex m_fieldsMutex;
    std::string m_upgradeFailure;  // under m_fieldsMutex
    std::shared_ptr<lt::device::ConnectionState> m_state;
};

// For the end of the program, before the listener goes away and before
// NET_SDK_Cleanup: from now on no status thread calls a listener or starts
// an SDK call, every login in flight is abandoned (AbandonEveryLogin),
// every live login is logged out, and the caller waits up to
// `limit` for threads still inside an SDK call or a search to leave. True
// when every status thread has ended; only then is NET_SDK_Cleanup safe.
// Connection objects may be destroyed afterwards as usual.
[[nodiscard]] bool StopAllConnections(std::chrono::milliseconds limit);

// Makes the next `count` thread starts of connection objects fail, as they
// do when the system has no thread left to give; for tests.
void FailNextThreadStarts(int count);
