/*
 * Forwards protocol calls to an inner protocol and keeps two tallies beside them, logins by port
 * and status checks by session, both guarded by one mutex. Login raises its tally before
 * forwarding, so a waiter may find that login still running; CheckStatus raises its own after the
 * inner call has returned. Each then signals the one condition variable, and the waits recheck
 * their tally. Nothing resets the tallies, so a count covers the object's whole life.
 */
#include "device/tests/observed_protocol.h"

namespace lt::testing {

using device::Result;
using device::Session;
using device::SessionId;
using device::Status;
using device::TransferId;

// The condition runs with the mutex held, so it may read the maps but must not call StatusPolls,
// which would lock the mutex again. A count already reached returns at once; a timeout gives the
// condition's last value.
template <typename Condition>
bool CObservedProtocol::Wait(Condition condition, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, condition);
}

bool CObservedProtocol::WaitForLogins(uint16_t port, int count,
                                      std::chrono::milliseconds timeout) const {
    return Wait(
        [&] {
            // A port without an entry never satisfies the wait, so even a count of 0 needs one
            // login first.
            auto it = m_logins.find(port);
            return it != m_logins.end() && it->second >= count;
        },
        timeout);
}

int CObservedProtocol::StatusPolls(SessionId session) const {
    std::lock_guard lock(m_mutex);
    auto it = m_polls.find(session);
    return it != m_polls.end() ? it->second : 0;
}

bool CObservedProtocol::WaitForStatusPolls(SessionId session, int count,
                                           std::chrono::milliseconds timeout) const {
    return Wait(
        [&] {
            auto it = m_polls.find(session);
            return it != m_polls.end() && it->second >= count;
        },
        timeout);
}

Result<Session> CObservedProtocol::Login(const device::LoginTarget& target) {
    {
        // The lock ends before the inner login, which can block for long; holding it would stall
        // the waiters and every other login.
        std::lock_guard lock(m_mutex);
        ++m_logins[target.port];
    }
    m_changed.notify_all();
    return m_inner.Login(target);
}

Status CObservedProtocol::Logout(SessionId session) {
    return m_inner.Logout(session);
}

Status CObservedProtocol::CheckStatus(SessionId session) {
    // Checked outside the lock and counted whatever the result, so failed polls count too.
    Status status = m_inner.CheckStatus(session);
    {
        std::lock_guard lock(m_mutex);
        ++m_polls[session];
    }
    m_changed.notify_all();
    return status;
}

Result<NetworkParams> CObservedProtocol::ReadNetwork(SessionId session,
                                                     const DeviceRecord& record) {
    return m_inner.ReadNetwork(session, record);
}

Status CObservedProtocol::WriteNetwork(SessionId session, const DeviceRecord& record,
                                       const NetworkParams& params,
                                       const std::function<void()>& written) {
    return m_inner.WriteNetwork(session, record, params, written);
}

Status CObservedProtocol::RestoreDefaults(SessionId session, const DeviceRecord& record) {
    return m_inner.RestoreDefaults(session, record);
}

Status CObservedProtocol::Restart(SessionId session, const DeviceRecord& record) {
    return m_inner.Restart(session, record);
}

Result<TransferId> CObservedProtocol::StartUpgrade(SessionId session, const DeviceRecord& record,
                                                   const char* path) {
    return m_inner.StartUpgrade(session, record, path);
}

Result<int> CObservedProtocol::UpgradeProgress(TransferId transfer) {
    return m_inner.UpgradeProgress(transfer);
}

Result<int> CObservedProtocol::WaitUpgradeProgress(TransferId transfer, int seen,
                                                   std::chrono::milliseconds limit,
                                                   std::stop_token stop) {
    // The caller's stop token goes along, so that a stop request reaches the inner wait, where the
    // thread blocks.
    return m_inner.WaitUpgradeProgress(transfer, seen, limit, std::move(stop));
}

Status CObservedProtocol::CloseUpgrade(TransferId transfer) {
    return m_inner.CloseUpgrade(transfer);
}

}  // namespace lt::testing
