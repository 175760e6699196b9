#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "device/device_protocol.h"

namespace lt::testing {

// A device protocol that passes every call on to another one and counts
// logins and status polls as they begin, so that a test can wait until a
// thread has reached a call (a login in flight, the first poll after a
// login) instead of sleeping. Like every protocol it must outlive the
// threads that use it: keep it in static storage.
class CObservedProtocol final : public device::CDeviceProtocol {
public:
    explicit CObservedProtocol(device::CDeviceProtocol& inner) : m_inner(inner) {}

    // Waits until `count` logins to `port` have begun.
    bool WaitForLogins(uint16_t port, int count, std::chrono::milliseconds timeout) const;
    int StatusPolls(device::SessionId session) const;
    // Waits until `count` status polls of `session` have been made.
    bool WaitForStatusPolls(device::SessionId session, int count,
                            std::chrono::milliseconds timeout) const;

    device::Result<device::Session> Login(const device::LoginTarget& target) override;
    device::Status Logout(device::SessionId session) override;
    device::Status CheckStatus(device::SessionId session) override;
    // The inner protocol is known to AbandonEveryLogin itself.
    void AbandonLogins() override {}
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
    bool WaitSessionLost(device::SessionId session, std::chrono::milliseconds limit,
                         std::stop_token stop) override {
        return m_inner.WaitSessionLost(session, limit, std::move(stop));
    }

private:
    template <typename Condition>
    bool Wait(Condition condition, std::chrono::milliseconds timeout) const;

    device::CDeviceProtocol& m_inner;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<uint16_t, int> m_logins;
    std::map<device::SessionId, int> m_polls;
};

}  // namespace lt::testing
