// The main window's staging of a batch's firmware: one copy of the chosen
// file on a worker, a hard link per further device, and each device's start
// once its file is there.
#include <filesystem>
#include <system_error>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/batch_staging.h"
#include "device/upgrade_device.h"
#include "toolkit/button.h"
#include "ui/background_work.h"

void CMainSearchWnd::StageForBatch(uint64_t batch, const std::string& chosen,
                                   std::vector<StagingJob> jobs) {
    CancelStaging();
    m_stagingLeft = jobs.size();
    m_stagingCancelled = std::make_shared<std::atomic<bool>>(false);
    SetCommandsEnabled(false);
    // Nothing to stop before a device has started.
    if (m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetEnabled(false);
    }
    std::vector<std::string> names;
    for (const StagingJob& job : jobs) {
        names.push_back(job.staged);
    }
    const CUiPoster poster = m_poster;
    lt::ui::RunInBackground<bool>(
        m_poster,
        [this, poster, batch, chosen, names = std::move(names), jobs = std::move(jobs),
         cancelled = m_stagingCancelled] {
            // `this` and the devices are used only in what is posted, which
            // runs on the UI thread while the window lives.
            StageBatch(chosen, names, *cancelled,
                       [&](size_t index, const StagingOutcome& outcome) {
                           poster.Post([this, batch, job = jobs[index], outcome] {
                               OnDeviceStaged(batch, job, outcome.complete, outcome.reason);
                           });
                       });
            return true;
        },
        [](bool) {});
}

void CMainSearchWnd::OnDeviceStaged(uint64_t batch, const StagingJob& job, bool complete,
                                    const std::string& reason) {
    const bool current = batch == m_upgradeBatch.load();
    const int row = FindDeviceRow(job.device, job.serial);
    if (!current || row < 0) {
        // The batch was stopped or the device removed: the file goes.
        std::error_code ignored;
        std::filesystem::remove(job.staged, ignored);
    } else if (!complete) {
        ShowUpgradeProgress(job.device, row, -1);
        const std::string text = "Upgrade Failed: " + reason + ".";
        SetCellText(m_controls.devicesList, row, 6, text.c_str());
    } else if (job.device->StartStagedUpgrade(job.staged)) {
        SetCellText(m_controls.devicesList, row, 6, "");
        m_upgrading.push_back(job.device);
        if (m_upgradeRunning == 0 && m_controls.stopUpgradeBtn != nullptr) {
            if (job.device->m_record.devType == DEV_TYPE_IPC) {
                // A camera's upgrade cannot be broken off.
                m_controls.stopUpgradeBtn->SetEnabled(false);
            } else {
                // A recorder may never come back: the batch can be left at
                // any time.
                m_controls.stopUpgradeBtn->SetEnabled(true);
                m_controls.stopUpgradeBtn->SetVisible(true);
            }
        }
        m_upgradeRunning = 1;
    }
    if (!current || m_stagingLeft == 0 || --m_stagingLeft != 0) {
        return;
    }
    m_stagingCancelled.reset();
    if (m_upgradeRunning == 0) {
        // No device of the batch started.
        LeaveUpgradeMode();
    }
}

void CMainSearchWnd::CancelStaging() {
    if (m_stagingCancelled) {
        m_stagingCancelled->store(true);
        m_stagingCancelled.reset();
    }
    m_stagingLeft = 0;
}

uint64_t CMainSearchWnd::SerialOf(const CUpgradeDevice* device) const {
    std::lock_guard lock(m_serialsMutex);
    auto found = m_serials.find(device);
    return found != m_serials.end() ? found->second : 0;
}
