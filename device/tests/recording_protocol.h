#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/device_protocol.h"

namespace lt::testing {

// A device protocol that writes down every call with its session or
// transfer number and answers from scripted values, for tests of the
// connection objects and their callers without a device or the SDK.
// Defaults: every login fails, sessions are alive, reads give zeroed
// values, writes and commands go out, upgrades do not start.
//
// With `upgradeTransfer` set, an upgrade starts as that transfer and its
// progress is what the test last gave SetUpgradeProgress; a wait for the
// next value is noted as it begins ("WaitUpgradeProgress 7 from 40") and
// returns only on a change, a close or a stop (never at its limit), so that
// a test sees each report follow the change that caused it and each end of
// the wait come from what must end it.
class CRecordingProtocol final : public device::CDeviceProtocol {
public:
    std::vector<std::string> Calls() const;
    void Note(std::string call);
    // Forgets the calls and restores the defaults.
    void Reset();

    device::Result<device::Session> Login(const device::LoginTarget& target) override;
    device::Status Logout(device::SessionId session) override;
    device::Status CheckStatus(device::SessionId session) override;
    void AbandonLogins() override;
    device::Result<NetworkParams> ReadNetwork(device::SessionId session,
                                              const DeviceRecord& record) override;
    device::Status WriteNetwork(device::SessionId session, const DeviceRecord& record,
                                const NetworkParams& params,
                                const std::function<void()>& written) override;
    device::Status RestoreDefaults(device::SessionId session, const DeviceRecord& record) override;
    device::Status Restart(device::SessionId session, const DeviceRecord& record) override;
    device::Result<device::TransferId> StartUpgrade(device::SessionId session,
                                                    const DeviceRecord& record,
                                                    const char* path) override;
    device::Result<int> UpgradeProgress(device::TransferId transfer) override;
    device::Result<int> WaitUpgradeProgress(device::TransferId transfer, int seen,
                                            std::chrono::milliseconds limit,
                                            std::stop_token stop) override;
    device::Status CloseUpgrade(device::TransferId transfer) override;

    // The scripted answers; set them before the calls they shape.
    std::atomic<device::SessionId> loginSession{0};
    std::atomic<bool> alive{true};
    std::optional<NetworkParams> readValues = NetworkParams{};
    bool writeGoesOut = true;
    NetworkParams lastWritten{};
    // When set, the write notes this flag's value as it goes out and again
    // as its exchange closes ("online N").
    const std::atomic<uint16_t>* online = nullptr;
    // The transfer a start gives (0: the start is refused).
    std::atomic<device::TransferId> upgradeTransfer{0};
    // When set, runs inside each upgrade start, before it answers.
    std::function<void()> duringStartUpgrade;

    // The scripted transfer's progress (-1: failed); noted as "progress N".
    void SetUpgradeProgress(int progress);
    // True while a wait for the transfer's next progress blocks on `seen`.
    bool WaitingFrom(int seen) const;

private:
    std::string Online() const;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    // The scripted transfer, under m_mutex.
    std::condition_variable_any m_progressChanged;
    int m_progress = 0;
    bool m_upgradeOpen = false;
    std::vector<int> m_waitingFrom;
};

}  // namespace lt::testing
