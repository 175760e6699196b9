// The main window's staging of a batch's firmware: one copy of the chosen
// file on a worker (made when the file is chosen, where it can), a hard
// link per further device, and each device's start once its file is there.
#include <chrono>
#include <mutex>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "jobs/turn_budget.h"
#include "device/batch_staging.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "toolkit/button.h"
#include "ui/background_work.h"

void CMainSearchWnd::StageForBatch(uint64_t batch, const std::string& chosen,
                                   std::vector<StagingJob> jobs) {
    CancelStaging();
    m_stagingLeft = jobs.size();
    m_stagingCancelled = std::make_shared<std::atomic<bool>>(false);
    // Upgrade mode from the click on; a batch whose devices all fail to
    // start leaves it again once the last is staged.
    m_upgradeRunning = 1;
    m_batchStarted = false;
    SetCommandsEnabled(false);
    std::vector<std::string> names;
    for (const StagingJob& job : jobs) {
        names.push_back(job.staged);
    }
    // The worker queues what it has staged; the UI thread takes a few at a
    // turn of its loop, as each start opens the file and starts threads.
    auto queue = std::make_shared<StagedQueue>();
    const CUiPoster poster = m_poster;
    lt::ui::RunInBackground<bool>(
        m_poster,
        [this, poster, queue, batch, chosen, names = std::move(names), jobs = std::move(jobs),
         cancelled = m_stagingCancelled, prepared = m_preparedFirmware] {
            // A copy made when the file was chosen spares the batch its own.
            const std::optional<std::string> copied =
                prepared ? prepared->Take(chosen) : std::nullopt;
            // `this` and the devices are used only in what is posted, which
            // runs on the UI thread while the window lives.
            StageBatch(
                chosen, names, *cancelled,
                [&](size_t index, const StagingOutcome& outcome) {
                    if (queue->Push({jobs[index], outcome})) {
                        poster.Post([this, batch, queue] { TakeStaged(batch, queue); });
                    }
                },
                copied);
            return true;
        },
        [](bool) {});
}

bool CMainSearchWnd::StagedQueue::Push(Entry entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    const bool wake = !taking;
    taking = true;
    return wake;
}

void CMainSearchWnd::TakeStaged(uint64_t batch, const std::shared_ptr<StagedQueue>& queue) {
    // A start opens the file and makes threads, which can take long on a
    // busy machine: the starts of one turn stop at a few, or sooner when
    // they have taken their time.
    TurnBudget budget(STARTS_PER_TURN, STARTS_TIME_PER_TURN);
    while (budget.TakeOne()) {
        StagedQueue::Entry entry{};
        {
            std::lock_guard lock(queue->mutex);
            if (queue->entries.empty()) {
                queue->taking = false;
                return;
            }
            entry = std::move(queue->entries.front());
            queue->entries.pop_front();
        }
        OnDeviceStaged(batch, entry.job, entry.outcome.complete, entry.outcome.reason);
    }
    {
        std::lock_guard lock(queue->mutex);
        if (queue->entries.empty()) {
            queue->taking = false;
            return;
        }
    }
    // Behind whatever else waits in the loop.
    m_poster.Post([this, batch, queue] { TakeStaged(batch, queue); });
}

void CMainSearchWnd::OnDeviceStaged(uint64_t batch, const StagingJob& job, bool complete,
                                    const std::string& reason) {
    const bool current = batch == m_upgradeBatch.load();
    const int row = FindDeviceRow(job.device, job.serial);
    if (current) {
        m_waitingForStaging.erase(job.device);
    }
    if (!current || row < 0) {
        // The batch was stopped or the device removed: the file goes.
        (void)RemoveStagedFile(job.staged);
    } else if (!complete) {
        ShowUpgradeProgress(job.device, row, -1, reason);
    } else if (job.device->StartStagedUpgrade(job.staged)) {
        ShowProgressText(job.device, row, "");
        m_upgrading.push_back(job.device);
        if (!m_batchStarted && m_controls.stopUpgradeBtn != nullptr) {
            if (job.device->RecordCopy().devType == DEV_TYPE_IPC) {
                // A camera's upgrade cannot be broken off.
                m_controls.stopUpgradeBtn->SetEnabled(false);
            } else {
                // A recorder may never come back: the batch can be left at
                // any time.
                m_controls.stopUpgradeBtn->SetEnabled(true);
                m_controls.stopUpgradeBtn->SetVisible(true);
            }
        }
        m_batchStarted = true;
    }
    if (!current || m_stagingLeft == 0 || --m_stagingLeft != 0) {
        return;
    }
    m_stagingCancelled.reset();
    if (!m_batchStarted) {
        // No device of the batch started.
        LeaveUpgradeMode();
    } else if (m_upgrading.empty() && m_controls.stopUpgradeBtn != nullptr) {
        // Those that started have ended already: only the stop button leads
        // out of upgrade mode now.
        m_controls.stopUpgradeBtn->SetVisible(true);
        m_controls.stopUpgradeBtn->SetEnabled(true);
    }
}

void CMainSearchWnd::CancelStaging() {
    if (m_stagingCancelled) {
        m_stagingCancelled->store(true);
        m_stagingCancelled.reset();
    }
    m_stagingLeft = 0;
}

void CMainSearchWnd::PrepareFirmware(const std::string& chosen) {
    if (m_preparedFirmware && m_preparedFirmware->StillHolds(chosen)) {
        return;
    }
    DiscardPreparedFirmware();
    // Named apart from every device's staged file and from those of another
    // running copy of the program.
    const std::optional<std::string> copy = StagedCopyPath(StagingFolder(), "window");
    if (!copy) {
        return;  // the batch stages itself, and says why it cannot
    }
    m_preparedFirmware = std::make_shared<PreparedFirmware>(chosen, *copy);
    lt::ui::RunInBackground<bool>(
        m_poster,
        [prepared = m_preparedFirmware] {
            prepared->Prepare();
            return true;
        },
        [](bool) {});
}

void CMainSearchWnd::DiscardPreparedFirmware() {
    if (!m_preparedFirmware) {
        return;
    }
    // Deleting a large file takes its time: on a worker.
    lt::ui::RunInBackground<bool>(
        m_poster,
        [prepared = std::move(m_preparedFirmware)] {
            prepared->Discard();
            return true;
        },
        [](bool) {});
}
