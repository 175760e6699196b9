#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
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

namespace lt::testing {
class CDeviceInternals;
}

namespace lt::device {

// A consistent copy of a connection object's shared state, taken under its
// lock in one go. The password is not in it: it is read only where it is
// used (Password()).
struct DeviceSnapshot {
    DeviceRecord record;
    _net_sdk_deviceinfo deviceInfo;
    std::string userName;
    uint16_t online;
    int32_t loginHandle;
    int32_t upgradeHandle;
    int32_t lastProgress;
};

}  // namespace lt::device

// The connection object of one listed device. It is created, filled and
// destroyed on the UI thread; its status thread keeps the device logged in
// and reports through its listener. Everything it does over the network
// goes through its protocol, m_loginHandle and m_upgradeHandle being that
// protocol's session and transfer numbers.
//
// Its state is private and written only by its own threads and methods.
// Each reader below says from which thread it may be called: "any thread"
// readers take the lock or read an atomic, "UI thread" ones read state that
// only the UI thread writes. Snapshot() hands out several fields at once,
// consistent with each other.
class CUpgradeDevice {
public:
    // `protocol` lives to the end of the program.
    explicit CUpgradeDevice(lt::device::CDeviceProtocol& protocol = lt::device::DefaultProtocol());
    // Returns at once, also while the status thread is blocked in a login:
    // the thread notices later, touches nothing of this object and logs out
    // a login that completes after this point. A progress thread ends the
    // same way. Waits only for a listener report that is in progress. A
    // running upgrade is not stopped (CancelUpgrade does that). Wipes the
    // credentials.
    ~CUpgradeDevice();
    CUpgradeDevice(const CUpgradeDevice&) = delete;
    CUpgradeDevice& operator=(const CUpgradeDevice&) = delete;

    // Starts the status thread, once, after the creator has set the record,
    // the credentials, the listener (and the details search). False when no
    // thread could be made or one was started before.
    [[nodiscard]] bool StartStatusThread();
    // True once StartStatusThread has succeeded.
    bool StatusThreadStarted() const { return m_state != nullptr; }

    // Stages the chosen firmware file for this device (StagedPathFor) and
    // starts its upgrade; true when it runs, and its progress thread then
    // reports through the listener. False at once when not logged in. A
    // start that the protocol refuses, a staged copy that is not complete
    // (StageBatch), or a record ip that is no canonical dotted quad and so
    // names no file, deletes the staged copy and reports -1 before it
    // returns false. UI thread.
    [[nodiscard]] bool StartUpgrade(const char* path);
    // The same start for a file a batch has already staged for this device
    // under its staged name (StageBatch); nothing is copied. UI thread.
    [[nodiscard]] bool StartStagedUpgrade(const std::string& staged);
    // Stops this device's upgrade: its progress thread is ended at once
    // (without waiting; it reports nothing more), the upgrade handle is
    // closed and the staged copy deleted. UI thread.
    void CancelUpgrade();
    // True while an upgrade handle is held or a progress thread was started
    // and not cancelled. UI thread.
    bool UpgradeStarted() const;

    // Why the last upgrade failed: before the protocol had the file (the
    // staging copy), or as the protocol told it; empty when it did not fail
    // so, or the protocol did not say. Any thread.
    std::string UpgradeFailure() const;

    // Why the device is offline: the reason its last login failed, or that
    // its connection was lost; empty while it is online or before the first
    // try has ended. Any thread.
    std::string OfflineReason() const;

    // The protocol the device speaks; any thread.
    lt::device::CDeviceProtocol& Protocol() const { return *m_protocol; }

    // Any thread.
    lt::device::DeviceSnapshot Snapshot() const;
    DeviceRecord RecordCopy() const;
    _net_sdk_deviceinfo DeviceInfo() const;
    std::string UserName() const;
    std::string Password() const;
    uint16_t Online() const { return m_online.load(); }
    int32_t LoginHandle() const { return m_loginHandle.load(); }
    int32_t UpgradeHandle() const { return m_upgradeHandle.load(); }
    int32_t LastProgress() const { return m_lastProgress.load(); }
    // The progress at which the device holds the whole file (its protocol's).
    int FileTakenProgress() const { return m_protocol->FileTakenProgress(); }
    // False once the object is going or the program ends.
    bool StatusRunning() const { return m_statusRunning.load() == 1; }

    void SetRecord(const DeviceRecord& record);
    // Changes the record under the lock; `change` must not call back into
    // this object.
    void UpdateRecord(const std::function<void(DeviceRecord&)>& change);
    // Texts longer than 23 characters are cut, as their 24-byte fields on
    // the wire need. The old texts are wiped.
    void SetCredentials(std::string_view user, std::string_view password);
    void SetDataPort(uint32_t port);

    // The device answers no more at its login: the status thread logs out
    // and logs in again (after a restart, or at a new address).
    void MarkOffline() { m_online.store(0); }
    // Takes the login out of the object, leaving none; whoever takes it
    // logs it out. Any thread.
    int32_t TakeLoginHandle() { return m_loginHandle.exchange(0); }
    // A login made on the caller's thread (the command line's) instead of
    // by the status thread: the session and what the device told of itself
    // (its kind, mac and version). A session not greater than 0 is kept as
    // a failed login.
    void AdoptLogin(const lt::device::Session& session);

    // After a network write: the cache, then the new login address in the
    // record.
    void TakeNetworkParams(const NetworkParams& params);

    // UI thread only: what the device's row shows beyond the record.
    uint8_t Ticked() const { return m_ticked; }
    void SetTicked(uint8_t ticked) { m_ticked = ticked; }
    // What column 6 of the device's row shows ("37%", "Upgrade Success."),
    // kept here so that a refill of the list shows it again.
    const std::string& ProgressText() const { return m_progressText; }
    void SetProgressText(std::string text) { m_progressText = std::move(text); }
    // The device's network values as last read or written.
    const NetworkParams& NetParams() const { return m_netParams; }
    void SetNetParams(const NetworkParams& params) { m_netParams = params; }
    // The staged firmware file of the last upgrade started.
    std::string StagedPath() const;

    // Set by the creator before StartStatusThread.
    CListener* Listener() const { return m_listener; }
    void SetListener(CListener* listener) { m_listener = listener; }
    void SetDetailsSearch(DetailsSearch search) { m_detailsSearch = std::move(search); }
    // RECORDER_RETURN_LIMIT unless set; tests shorten it.
    void SetReturnLimit(std::chrono::milliseconds limit) { m_returnLimit = limit; }

private:
    friend class lt::testing::CDeviceInternals;
    friend bool StopAllConnections(std::chrono::milliseconds limit);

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
    static void ProgressLoop(std::shared_ptr<lt::device::ConnectionState> state, int generation,
                             std::stop_token stop);

    // Guards m_record, m_deviceInfo, m_userName, m_password, m_stagedPath,
    // m_upgradeFailure and m_offlineReason once the status thread runs.
    mutable std::mutex m_fieldsMutex;
    DeviceRecord m_record;
    _net_sdk_deviceinfo m_deviceInfo;
    std::string m_userName;
    std::string m_password;
    char m_stagedPath[260];
    std::string m_upgradeFailure;
    std::string m_offlineReason;

    std::atomic<uint16_t> m_online{0};
    std::atomic<uint8_t> m_statusRunning{1};
    std::atomic<uint8_t> m_progressRunning{0};
    std::atomic<int32_t> m_upgradeHandle{0};
    std::atomic<int32_t> m_lastProgress{0};
    std::atomic<int32_t> m_loginHandle{0};
    lt::AutoResetEvent m_reconnected;

    // Written before the status thread starts, or by the UI thread only.
    uint8_t m_ticked = 0;
    std::string m_progressText;
    NetworkParams m_netParams;
    CListener* m_listener = nullptr;
    std::chrono::milliseconds m_returnLimit = RECORDER_RETURN_LIMIT;
    DetailsSearch m_detailsSearch;

    std::thread m_statusThread;
    std::thread m_progressThread;
    lt::device::CDeviceProtocol* m_protocol;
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
