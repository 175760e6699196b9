#include <filesystem>
#include <system_error>

#include "device/batch_staging.h"
#include "device/connection_state.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

using lt::device::ConnectionState;

bool CUpgradeDevice::StartUpgrade(const char* path) {
    if (m_loginHandle.load() <= 0 || path == nullptr || !m_state) {
        return false;
    }
    const std::string folder = StagingFolder();
    std::optional<std::string> staged = StagedPathFor(folder, FieldText(RecordCopy().ip), path);
    if (!staged) {
        // No file may be named from an address that is not one.
        if (folder.empty()) {
            SetUpgradeFailure("cannot stage the file: " + StagingFolderProblem());
        }
        return RefuseStart();
    }
    StagingOutcome staging;
    const std::atomic<bool> cancelled{false};
    StageBatch(path, {*staged}, cancelled,
               [&](size_t, const StagingOutcome& outcome) { staging = outcome; });
    if (!staging.complete) {
        // Only a whole copy goes to the SDK, never an older file of that name.
        SetUpgradeFailure(staging.reason);
        return RefuseStart();
    }
    return StartStagedUpgrade(*staged);
}

bool CUpgradeDevice::RefuseStart() {
    if (m_listener != nullptr) {
        m_listener->OnUpgradeProgress(this, -1);
    }
    return false;
}

bool CUpgradeDevice::StartStagedUpgrade(const std::string& staged) {
    int32_t login = m_loginHandle.load();
    if (login <= 0 || !m_state) {
        return false;
    }
    // Ends the progress thread of an earlier upgrade, if one still waits (a
    // failed upgrade's thread keeps waiting), before any of the fields it
    // reads are reset: woken meanwhile, it would take the reset progress
    // for a change and report its old failure again.
    int generation;
    std::stop_token stop;
    {
        std::lock_guard lock(m_state->mutex);
        generation = ++m_state->upgradeGeneration;
        m_state->progressStop.request_stop();
        m_state->progressStop = std::stop_source();
        stop = m_state->progressStop.get_token();
    }
    m_state->progressWake.notify_all();
    DeviceRecord record = RecordCopy();
    SetUpgradeFailure("");
    {
        std::lock_guard lock(m_fieldsMutex);
        SetFieldText(m_stagedPath, staged);
    }
    // A login signalled after an earlier upgrade must not end this one.
    m_lastProgress.store(0);
    (void)m_reconnected.TryTake();
    lt::device::Result<lt::device::TransferId> started =
        m_protocol->StartUpgrade(login, record, m_stagedPath);
    int32_t upgrade = started ? *started.value : 0;
    if (!started) {
        // The row's tip and the log say why the device refused to start.
        SetUpgradeFailure(started.reason);
    }
    // A refused start leaves 0, not the SDK's result: the status thread holds
    // back offline reports while this is not 0.
    m_upgradeHandle.store(upgrade > 0 ? upgrade : 0);
    if (upgrade > 0) {
        // Set before the thread exists, so that a cancel right after the
        // start is not lost.
        m_progressRunning.store(1);
        lt::device::RegisterDeviceThread(m_state);
        try {
            if (m_progressThread.joinable()) {
                m_progressThread.detach();
            }
            m_progressThread = lt::device::StartDeviceThread(
                [state = m_state, generation, stop] { ProgressLoop(state, generation, stop); });
            return true;
        } catch (const std::system_error&) {
            lt::device::UnregisterDeviceThread(m_state.get());
            m_progressRunning.store(0);
            m_upgradeHandle.store(0);
            (void)m_protocol->CloseUpgrade(upgrade);
        }
    }
    (void)RemoveStagedFile(staged);
    return RefuseStart();
}

std::string CUpgradeDevice::UpgradeFailure() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_upgradeFailure;
}

void CUpgradeDevice::SetUpgradeFailure(const std::string& text) {
    std::lock_guard lock(m_fieldsMutex);
    m_upgradeFailure = text;
}

bool CUpgradeDevice::UpgradeStarted() const {
    return m_upgradeHandle.load() != 0 || m_progressThread.joinable();
}

void CUpgradeDevice::CancelUpgrade() {
    m_progressRunning.store(0);
    if (m_state) {
        // Taking the lock waits for a report in progress; afterwards the
        // thread sees the flag before it does anything else.
        {
            std::lock_guard lock(m_state->mutex);
            m_state->progressStop.request_stop();
        }
        m_state->progressWake.notify_all();
    }
    if (m_progressThread.joinable()) {
        m_progressThread.detach();
    }
    int32_t upgrade = m_upgradeHandle.exchange(0);
    if (upgrade != 0) {
        (void)m_protocol->CloseUpgrade(upgrade);
    }
    if (m_stagedPath[0] != '\0') {
        (void)RemoveStagedFile(std::string(FieldText(m_stagedPath)));
    }
}
