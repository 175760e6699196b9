#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "device/network_params.h"
#include "discovery/device_record.h"
#include "sdk/protocol/device_info.h"

namespace lt::device {

// What kind of failure it was, where a caller acts on the difference (a
// wrong login is shown as such, never as a device that is away). A protocol
// that cannot tell says Other.
enum class Failure {
    Other,
    NoAnswer,    // the device did not answer, or not in time
    WrongLogin,  // the device refused the name or password
};

// The outcome of one protocol operation: ok, or failed with a reason text
// that a person can read ("no reply", "the device refused the login").
struct [[nodiscard]] Status {
    bool ok = false;
    std::string reason;
    Failure failure = Failure::Other;

    static Status Done() { return {true, {}, Failure::Other}; }
    static Status Failed(std::string why, Failure kind = Failure::Other) {
        return {false, std::move(why), kind};
    }
    explicit operator bool() const { return ok; }
};

// A value, or the reason there is none.
template <class T>
struct [[nodiscard]] Result {
    std::optional<T> value;
    std::string reason;
    Failure failure = Failure::Other;

    static Result Of(T v) { return {std::move(v), {}, Failure::Other}; }
    static Result Failed(std::string why, Failure kind = Failure::Other) {
        return {std::nullopt, std::move(why), kind};
    }
    explicit operator bool() const { return value.has_value(); }
};

// Why a login failed, as Login names it: the texts that a device's row, its
// details and the log show.
inline constexpr const char* LOGIN_NO_ANSWER = "no answer";
inline constexpr const char* LOGIN_WRONG_CREDENTIALS = "wrong user or password";
inline constexpr const char* LOGIN_CONNECTION_REFUSED = "connection refused (wrong data port)";
// A session that was alive and is no more.
inline constexpr const char* CONNECTION_LOST = "no answer (the connection was lost)";

// A live session with one device, as the protocol numbers it: valid when
// greater than 0, and meaningful only to the protocol that issued it. The
// device SDK uses its login handles; a protocol without handles keeps a
// table of its own sessions and issues their numbers.
using SessionId = int32_t;
// A running firmware transfer, numbered the same way.
using TransferId = int32_t;

// Where and as whom to log in. Views only: the caller keeps the texts (the
// password in particular, so that no copy of it is made), alive and
// NUL-terminated for the call.
struct LoginTarget {
    const char* ip;
    uint16_t port;
    const char* user;
    const char* password;
};

// A successful login: the session and what the device told about itself.
struct Session {
    SessionId id = 0;
    _net_sdk_deviceinfo details{};
};

// What a listed device does over the network, whatever protocol it speaks.
// CUpgradeDevice's threads, the dialogs, the CLI and the main window reach a
// listed device only through this; the device SDK is one implementation.
//
// Threading contract:
// - Every operation may be called from any thread, from many at once, also
//   on one session; an implementation guards its own state.
// - No operation blocks without a bound. CheckStatus never waits on the
//   network at all (it is called once a second for every listed device);
//   WaitUpgradeProgress and WaitSessionLost wait at most their `limit`; the others wait at most
//   the implementation's own time-outs.
// - No operation calls back into the caller, except WriteNetwork's
//   `written`, on the calling thread, before WriteNetwork returns.
// - A session number stays the caller's until it passes it to Logout,
//   exactly once; a transfer number until CloseUpgrade, exactly once.
// - AbandonLogins ends every Login in progress at once (each fails) and
//   makes later ones fail, for the end of the program.
// - A protocol object lives until the end of the program: workers that
//   outlive a window or a device may still call it.
class CDeviceProtocol {
public:
    // Each protocol object is known to AbandonEveryLogin while it exists.
    CDeviceProtocol();
    virtual ~CDeviceProtocol();
    CDeviceProtocol(const CDeviceProtocol&) = delete;
    CDeviceProtocol& operator=(const CDeviceProtocol&) = delete;

    // A failure's reason is one of the LOGIN_ texts where the protocol can
    // tell them apart.
    virtual Result<Session> Login(const LoginTarget& target) = 0;
    // The port of `record` that a login goes to: the data port, unless the
    // protocol logs in elsewhere. Never waits.
    virtual uint16_t LoginPort(const DeviceRecord& record) const {
        return static_cast<uint16_t>(record.dataPort & 0xFFFF);
    }
    virtual Status Logout(SessionId session) = 0;
    // Ok while the session is alive.
    virtual Status CheckStatus(SessionId session) = 0;
    // Waits until the session is lost (the device closed it, as a camera
    // does when it restarts), `stop` is requested or `limit` passes: true
    // once it is lost. The loss itself ends the wait. A protocol that learns
    // of a loss only by asking answers at once with what CheckStatus says.
    virtual bool WaitSessionLost(SessionId session, std::chrono::milliseconds limit,
                                 std::stop_token stop) {
        (void)limit;
        (void)stop;
        return !CheckStatus(session);
    }
    virtual void AbandonLogins() = 0;

    // The device's network values. `record` is the device as listed (its
    // kind, and the address it is reached at).
    virtual Result<NetworkParams> ReadNetwork(SessionId session, const DeviceRecord& record) = 0;
    // Writes `params` over the device's current configuration, keeping
    // every other setting as read. `written` runs once the values have gone
    // out and before the exchange with the device is closed; it does not
    // run when nothing was written. The device's answer to the write itself
    // is not known (it reboots), so a write that went out is done.
    virtual Status WriteNetwork(SessionId session, const DeviceRecord& record,
                                const NetworkParams& params,
                                const std::function<void()>& written) = 0;

    // Done once the device confirmed the command; otherwise failed with why
    // (refused, no answer, the connection lost).
    virtual Status RestoreDefaults(SessionId session, const DeviceRecord& record) = 0;
    virtual Status Restart(SessionId session, const DeviceRecord& record) = 0;

    // Starts sending the firmware file at `path` (complete and staged).
    virtual Result<TransferId> StartUpgrade(SessionId session, const DeviceRecord& record,
                                            const char* path) = 0;
    // 0 while starting, 1..99 while the device takes and installs the file,
    // 100 when done; failed when the upgrade failed or is unknown.
    virtual Result<int> UpgradeProgress(TransferId transfer) = 0;
    // The progress as UpgradeProgress gives it, as soon as it is other than
    // `seen`: returns when the transfer's progress changes, when the
    // transfer ends or is closed, when `stop` is requested, or after `limit`
    // with the progress unchanged. A failed transfer fails at once, as does
    // an unknown one.
    virtual Result<int> WaitUpgradeProgress(TransferId transfer, int seen,
                                            std::chrono::milliseconds limit,
                                            std::stop_token stop) = 0;
    // Stops the transfer at once, wherever it is, and forgets its number.
    virtual Status CloseUpgrade(TransferId transfer) = 0;
    // The progress at which the device holds the whole file: up to it the
    // file is still on its way and a cancel stops it; above it the device
    // installs, which nothing may cut. The default is the scale of the
    // device SDK's transfers.
    virtual int FileTakenProgress() const { return 80; }
};

// AbandonLogins of every protocol object, for the end of the program.
void AbandonEveryLogin();

// The protocol of devices that come with no other: the device SDK. Defined
// by lt_device; the *_core libraries leave it out, so that a test which
// links only them passes a protocol of its own.
CDeviceProtocol& DefaultProtocol();

}  // namespace lt::device
