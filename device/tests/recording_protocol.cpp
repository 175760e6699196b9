/*
 * Answers protocol calls from values the test has set and keeps a text list of the calls, so that
 * a test can compare their order. The call list and the transfer's progress, open flag and waits
 * share m_mutex, while the scripted answers are public fields outside it. StartUpgrade opens the
 * transfer, SetUpgradeProgress and CloseUpgrade change it and wake the waiters, and
 * WaitUpgradeProgress blocks in between.
 */
#include "device/tests/recording_protocol.h"

#include <algorithm>

namespace lt::testing {

using device::Result;
using device::Session;
using device::SessionId;
using device::Status;
using device::TransferId;

std::vector<std::string> CRecordingProtocol::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Takes m_mutex itself, so code that already holds it appends to m_calls directly instead.
void CRecordingProtocol::Note(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void CRecordingProtocol::Reset() {
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_progress = 0;
        m_upgradeOpen = false;
    }
    upgradeTransfer.store(0);
    loginSession.store(0);
    alive.store(true);
    readValues = NetworkParams{};
    writeGoesOut = true;
    lastWritten = NetworkParams{};
    online = nullptr;
}

std::string CRecordingProtocol::Online() const {
    return online != nullptr ? " online " + std::to_string(online->load()) : "";
}

Result<Session> CRecordingProtocol::Login(const device::LoginTarget& target) {
    Note(std::string("Login ") + target.ip + ":" + std::to_string(target.port) + " " + target.user);
    // Read once, so the number checked is the number returned even if a test changes it meanwhile.
    const SessionId session = loginSession.load();
    if (session <= 0) {
        return Result<Session>::Failed("refused");
    }
    return Result<Session>::Of(Session{session, {}});
}

Status CRecordingProtocol::Logout(SessionId session) {
    Note("Logout " + std::to_string(session));
    return Status::Done();
}

// Leaves no entry in the call list, so status polls do not disturb the sequences a test compares.
Status CRecordingProtocol::CheckStatus(SessionId) {
    return alive.load() ? Status::Done() : Status::Failed("lost");
}

void CRecordingProtocol::AbandonLogins() {}

Result<NetworkParams> CRecordingProtocol::ReadNetwork(SessionId session, const DeviceRecord&) {
    Note("ReadNetwork " + std::to_string(session));
    if (!readValues) {
        return Result<NetworkParams>::Failed("no answer");
    }
    return Result<NetworkParams>::Of(*readValues);
}

Status CRecordingProtocol::WriteNetwork(SessionId session, const DeviceRecord&,
                                        const NetworkParams& params,
                                        const std::function<void()>& written) {
    // A refused write returns before `written` runs and leaves lastWritten as it was.
    if (!writeGoesOut) {
        Note("WriteNetwork " + std::to_string(session) + " refused");
        return Status::Failed("no answer");
    }
    lastWritten = params;
    Note("WriteNetwork " + std::to_string(session) + Online());
    // Runs between the two notes and without the lock. If it changes the flag from 1 to 0, session
    // 7 gives "WriteNetwork 7 online 1" and then "WriteNetwork closed online 0".
    written();
    Note("WriteNetwork closed" + Online());
    return Status::Done();
}

Status CRecordingProtocol::RestoreDefaults(SessionId session, const DeviceRecord&) {
    Note("RestoreDefaults " + std::to_string(session));
    return Status::Done();
}

Status CRecordingProtocol::Restart(SessionId session, const DeviceRecord&) {
    Note("Restart " + std::to_string(session));
    return Status::Done();
}

Result<TransferId> CRecordingProtocol::StartUpgrade(SessionId session, const DeviceRecord&,
                                                    const char*) {
    Note("StartUpgrade " + std::to_string(session));
    // Runs before upgradeTransfer is read and without the lock, so the hook can still decide the
    // answer and may call this object.
    if (duringStartUpgrade) {
        duringStartUpgrade();
    }
    const TransferId transfer = upgradeTransfer.load();
    if (transfer <= 0) {
        return Result<TransferId>::Failed("refused");
    }
    {
        std::lock_guard lock(m_mutex);
        m_progress = 0;
        m_upgradeOpen = true;
    }
    return Result<TransferId>::Of(transfer);
}

void CRecordingProtocol::SetUpgradeProgress(int progress) {
    {
        std::lock_guard lock(m_mutex);
        m_progress = progress;
        // Noted under the same lock as the change, so whatever a woken waiter notes next comes
        // after it in the list.
        m_calls.push_back("progress " + std::to_string(progress));
    }
    m_progressChanged.notify_all();
}

bool CRecordingProtocol::WaitingFrom(int seen) const {
    std::lock_guard lock(m_mutex);
    // An entry is added under the lock that the wait then releases, so once this is true a later
    // progress change cannot be missed.
    return std::find(m_waitingFrom.begin(), m_waitingFrom.end(), seen) != m_waitingFrom.end();
}

Result<int> CRecordingProtocol::UpgradeProgress(TransferId transfer) {
    std::lock_guard lock(m_mutex);
    if (!m_upgradeOpen || transfer != upgradeTransfer.load() || m_progress < 0) {
        return Result<int>::Failed("unknown upgrade");
    }
    return Result<int>::Of(m_progress);
}

Result<int> CRecordingProtocol::WaitUpgradeProgress(TransferId transfer, int seen,
                                                    std::chrono::milliseconds limit,
                                                    std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    auto open = [&] { return m_upgradeOpen && transfer == upgradeTransfer.load(); };
    // A wait that has nothing to wait for is not noted: with `seen` 40 and progress already 60, it
    // returns 60 at once.
    if (open() && m_progress == seen) {
        m_calls.push_back("WaitUpgradeProgress " + std::to_string(transfer) + " from " +
                          std::to_string(seen));
        m_waitingFrom.push_back(seen);
        // No limit: a test sees a wait end only for what must end it.
        (void)limit;
        // A stop also ends this wait, with the progress unchanged: stopped at 40 while still open,
        // the call returns 40 as a success.
        m_progressChanged.wait(lock, stop, [&] { return !open() || m_progress != seen; });
        // Removes one entry only, so another wait on the same value stays listed.
        m_waitingFrom.erase(std::find(m_waitingFrom.begin(), m_waitingFrom.end(), seen));
    }
    if (!open() || m_progress < 0) {
        return Result<int>::Failed("unknown upgrade");
    }
    return Result<int>::Of(m_progress);
}

Status CRecordingProtocol::CloseUpgrade(TransferId transfer) {
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("CloseUpgrade " + std::to_string(transfer));
        // Closing some other transfer is noted but leaves the scripted one open.
        if (transfer == upgradeTransfer.load()) {
            m_upgradeOpen = false;
        }
    }
    m_progressChanged.notify_all();
    return Status::Done();
}

}  // namespace lt::testing
