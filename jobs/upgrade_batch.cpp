#include "jobs/upgrade_batch.h"

#include <algorithm>
#include <optional>

#include "device/staged_files.h"
#include "device/staged_path.h"
#include "jobs/turn_budget.h"

namespace lt::jobs {

UpgradeBatch::UpgradeBatch(UpgradeBatchListener& listener, PostToOwner post, RunOnWorker run)
    : m_listener(listener), m_post(std::move(post)), m_run(std::move(run)) {}

void UpgradeBatch::PrepareFirmware(const std::string& chosen) {
    if (m_prepared && m_prepared->StillHolds(chosen)) {
        return;
    }
    DiscardPreparedFirmware();
    // Named apart from every device's staged file and from those of another
    // running copy of the program.
    const std::optional<std::string> copy = StagedCopyPath(StagingFolder(), "window");
    if (!copy) {
        return;  // the batch stages itself, and says why it cannot
    }
    m_prepared = std::make_shared<PreparedFirmware>(chosen, *copy);
    m_run([prepared = m_prepared] { prepared->Prepare(); });
}

void UpgradeBatch::DiscardPreparedFirmware() {
    if (!m_prepared) {
        return;
    }
    // Deleting a large file takes its time: on a worker.
    m_run([prepared = std::move(m_prepared)] { prepared->Discard(); });
}

void UpgradeBatch::Stage(uint64_t batch, const std::string& chosen, std::vector<Job> jobs) {
    std::vector<FileJobs> files;
    files.push_back({chosen, std::move(jobs)});
    Stage(batch, std::move(files));
}

void UpgradeBatch::Stage(uint64_t batch, std::vector<FileJobs> files) {
    m_waitingForStaging.clear();
    size_t count = 0;
    for (const FileJobs& file : files) {
        for (const Job& job : file.jobs) {
            m_waitingForStaging[job.device] = {job.device, job.serial, job.textBefore};
        }
        count += file.jobs.size();
    }
    if (count == 0) {
        return;
    }
    CancelStaging();
    m_stagingLeft = count;
    m_stagingCancelled = std::make_shared<std::atomic<bool>>(false);
    // Upgrade mode from the click on; a batch whose devices all fail to
    // start leaves it again once the last is staged.
    m_running = true;
    m_started = false;
    m_cancelled = false;
    m_listener.OnBatchStaging();
    // The worker queues what it has staged; the owner takes a few at a
    // turn of its loop, as each start opens the file and starts threads.
    auto queue = std::make_shared<StagedQueue>();
    m_run([this, post = m_post, queue, batch, files = std::move(files),
           cancelled = m_stagingCancelled, prepared = m_prepared] {
        for (const FileJobs& file : files) {
            if (file.jobs.empty() || cancelled->load()) {
                continue;
            }
            std::vector<std::string> names;
            for (const Job& job : file.jobs) {
                names.push_back(job.staged);
            }
            // A copy made when the file was chosen spares the batch its own.
            const std::optional<std::string> copied =
                prepared ? prepared->Take(file.chosen) : std::nullopt;
            // `this` and the devices are used only in what is posted, which
            // runs on the owner's thread while the owner lives.
            StageBatch(
                file.chosen, names, *cancelled,
                [&](size_t index, const StagingOutcome& outcome) {
                    if (queue->Push({file.jobs[index], outcome})) {
                        post([this, batch, queue] { TakeStaged(batch, queue); });
                    }
                },
                copied);
        }
    });
}

bool UpgradeBatch::StagedQueue::Push(Entry entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    const bool wake = !taking;
    taking = true;
    return wake;
}

void UpgradeBatch::TakeStaged(uint64_t batch, const std::shared_ptr<StagedQueue>& queue) {
    // A start opens the file and makes threads, which can take long on a
    // busy machine: the starts of one turn stop at a few, or sooner when
    // they have taken their time.
    TurnBudget budget(STARTS_PER_TURN, WORK_TIME_PER_TURN);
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
        OnDeviceStaged(batch, entry.job, entry.outcome);
    }
    {
        std::lock_guard lock(queue->mutex);
        if (queue->entries.empty()) {
            queue->taking = false;
            return;
        }
    }
    // Behind whatever else waits in the loop.
    m_post([this, batch, queue] { TakeStaged(batch, queue); });
}

void UpgradeBatch::OnDeviceStaged(uint64_t batch, const Job& job, const StagingOutcome& outcome) {
    const bool current = batch == m_batch.load();
    const int row = m_listener.RowOf(job.device, job.serial);
    if (current) {
        m_waitingForStaging.erase(job.device);
    }
    if (!current || row < 0 || m_cancelled) {
        // The batch was stopped or cancelled or the device removed: the
        // file goes.
        (void)RemoveStagedFile(job.staged);
    } else if (!outcome.complete) {
        m_listener.OnStagingFailed(job.device, row, outcome.reason);
    } else if (m_upgrading.size() >= m_maxAtOnce) {
        // Its turn comes when an upgrade ends.
        m_waiting.push_back(job);
        m_listener.OnUpgradeWaiting(job.device, row);
    } else {
        (void)StartJob(job, row);
    }
    if (!current || m_stagingLeft == 0 || --m_stagingLeft != 0) {
        return;
    }
    m_stagingCancelled.reset();
    TellIfSettled();
}

bool UpgradeBatch::StartJob(const Job& job, int row) {
    if (!job.device->StartStagedUpgrade(job.staged)) {
        return false;  // the device has reported its failure
    }
    m_upgrading.push_back(job.device);
    m_listener.OnUpgradeStarted(job.device, row, !m_started);
    m_started = true;
    return true;
}

void UpgradeBatch::StartWaiting(uint64_t batch) {
    if (batch != m_batch.load()) {
        return;
    }
    while (!m_waiting.empty() && m_upgrading.size() < m_maxAtOnce) {
        const Job job = m_waiting.front();
        m_waiting.pop_front();
        const int row = m_listener.RowOf(job.device, job.serial);
        if (row < 0) {
            RemoveStagedFileLater(job.staged);
            continue;
        }
        (void)StartJob(job, row);
    }
    if (m_stagingLeft == 0) {
        TellIfSettled();
    }
}

void UpgradeBatch::TellIfSettled() {
    if (!m_waiting.empty() || !m_upgrading.empty()) {
        return;
    }
    if (!m_started) {
        // No device of the batch started.
        m_listener.OnBatchNeverStarted();
    } else {
        // Those that started have ended already.
        m_listener.OnBatchIdle();
    }
}

void UpgradeBatch::SetMaxAtOnce(size_t count) {
    m_maxAtOnce = std::clamp<size_t>(count, 1, MOST_AT_ONCE);
}

void UpgradeBatch::CancelStaging() {
    if (m_stagingCancelled) {
        m_stagingCancelled->store(true);
        m_stagingCancelled.reset();
    }
    m_stagingLeft = 0;
}

std::vector<UpgradeBatch::NeverStarted> UpgradeBatch::CancelRest() {
    m_cancelled = true;
    // What the worker has staged and the owner not yet taken still comes,
    // and is dropped with its file.
    CancelStaging();
    return TakeNeverStarted();
}

std::vector<UpgradeBatch::NeverStarted> UpgradeBatch::Stop() {
    ++m_batch;
    CancelStaging();
    return TakeNeverStarted();
}

std::vector<UpgradeBatch::NeverStarted> UpgradeBatch::TakeNeverStarted() {
    std::vector<NeverStarted> never;
    for (auto& [device, waiting] : m_waitingForStaging) {
        never.push_back(std::move(waiting));
    }
    m_waitingForStaging.clear();
    for (const Job& job : m_waiting) {
        never.push_back({job.device, job.serial, job.textBefore, true});
        RemoveStagedFileLater(job.staged);
    }
    m_waiting.clear();
    return never;
}

void UpgradeBatch::Leave() {
    m_running = false;
    m_upgrading.clear();
    for (const Job& job : m_waiting) {
        RemoveStagedFileLater(job.staged);
    }
    m_waiting.clear();
    // No device of the batch needs the copy made when the file was chosen
    // any more; a later batch copies the file anew.
    DiscardPreparedFirmware();
}

void UpgradeBatch::Ended(const CUpgradeDevice* device) {
    if (std::erase(m_upgrading, device) != 0 && !m_waiting.empty()) {
        // Not from inside the caller's handling of this device's end.
        m_post([this, batch = m_batch.load()] { StartWaiting(batch); });
    }
}

void UpgradeBatch::RemoveStagedFileLater(const std::string& staged) {
    // Deleting a large file takes its time: on a worker.
    m_run([staged] { (void)RemoveStagedFile(staged); });
}

void UpgradeBatch::MarkUpgraded(CUpgradeDevice* device) {
    if (!WasUpgraded(device)) {
        m_upgraded.push_back(device);
    }
}

bool UpgradeBatch::WasUpgraded(const CUpgradeDevice* device) const {
    return std::find(m_upgraded.begin(), m_upgraded.end(), device) != m_upgraded.end();
}

void UpgradeBatch::Forget(const CUpgradeDevice* device) {
    std::erase(m_upgrading, device);
    std::erase(m_upgraded, device);
    std::erase_if(m_waiting, [this, device](const Job& job) {
        if (job.device != device) {
            return false;
        }
        RemoveStagedFileLater(job.staged);
        return true;
    });
}

bool UpgradeBatch::IsUpgrading(const CUpgradeDevice* device) const {
    return std::find(m_upgrading.begin(), m_upgrading.end(), device) != m_upgrading.end();
}

}  // namespace lt::jobs
