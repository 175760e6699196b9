#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/batch_staging.h"
#include "device/prepared_firmware.h"
#include "device/upgrade_device.h"
#include "jobs/search_session.h"

namespace lt::jobs {

// Runs `work` on a worker thread of its own; the owner's end of the program
// waits for it. The window hands in its counted background work.
using RunOnWorker = std::function<void(std::function<void()> work)>;

// What the upgrade batch tells its owner, on the owner's thread. `row` is
// the device's row, as RowOf gave it.
class UpgradeBatchListener {
public:
    virtual ~UpgradeBatchListener() = default;
    // The device's row while it is the listing with `serial`, else -1.
    virtual int RowOf(const CUpgradeDevice* device, uint64_t serial) const = 0;
    // A batch starts staging: upgrade mode begins.
    virtual void OnBatchStaging() = 0;
    // The device's file could not be staged, for `reason`.
    virtual void OnStagingFailed(CUpgradeDevice* device, int row, const std::string& reason) = 0;
    // The device has started its upgrade; `first` for the batch's first.
    virtual void OnUpgradeStarted(CUpgradeDevice* device, int row, bool first) = 0;
    // Every device is staged and none started: the batch is over.
    virtual void OnBatchNeverStarted() = 0;
    // Every device is staged and those that started have ended already,
    // yet the batch is not left.
    virtual void OnBatchIdle() = 0;
    // The device's file is staged, and it waits for one of the devices
    // upgrading now to end (MaxAtOnce).
    virtual void OnUpgradeWaiting(CUpgradeDevice* device, int row) {
        (void)device;
        (void)row;
    }
};

// The batch firmware upgrade of a working list's devices: the copy of the
// file made when it is chosen, the staging of a batch's files on a worker,
// each device's start once its file is there (a few per turn of the owner's
// thread), the devices still upgrading, and the batch counter that drops
// reports of an earlier batch. Everything runs on the owner's thread except
// Current, which the devices' threads read.
class UpgradeBatch {
public:
    static constexpr size_t STARTS_PER_TURN = 16;
    // How many devices of a batch upgrade at once unless set, and the most
    // that may be set: each takes a transfer worker and a share of the
    // link.
    static constexpr size_t DEFAULT_AT_ONCE = 16;
    static constexpr size_t MOST_AT_ONCE = 256;

    // A device of a batch, its serial, the name its file is staged under,
    // and the text its row showed before the batch.
    struct Job {
        CUpgradeDevice* device;
        uint64_t serial;
        std::string staged;
        std::string textBefore;
    };
    // The devices of a batch that get one file: a batch may send each model
    // of camera a file of its own.
    struct FileJobs {
        std::string chosen;
        std::vector<Job> jobs;
    };
    // A device of a stopped batch whose file was never staged.
    struct NeverStarted {
        const CUpgradeDevice* device;
        uint64_t serial;
        std::string textBefore;
        // Its file was staged and it waited for its turn (its row said so).
        bool waitedTurn = false;
    };

    UpgradeBatch(UpgradeBatchListener& listener, PostToOwner post, RunOnWorker run);
    UpgradeBatch(const UpgradeBatch&) = delete;
    UpgradeBatch& operator=(const UpgradeBatch&) = delete;

    // How many devices upgrade at once; the others of a batch wait, staged,
    // and start in their order as upgrades end. Clamped to 1..MOST_AT_ONCE;
    // a change holds from the next start on.
    void SetMaxAtOnce(size_t count);
    size_t MaxAtOnce() const { return m_maxAtOnce; }

    // Upgrade mode: from a batch's start to its end or stop.
    bool IsRunning() const { return m_running; }
    // Sets upgrade mode alone (tests of the window's modes).
    void SetRunning(bool running) { m_running = running; }
    // The current batch's number; any thread.
    uint64_t Current() const { return m_batch.load(); }
    // A new batch number: reports of the one before are dropped from now on.
    uint64_t NextBatch() { return ++m_batch; }

    // Copies a file just chosen into the staging folder on a worker, for
    // the batch to find done. A copy of the same file that still holds it
    // is kept.
    void PrepareFirmware(const std::string& chosen);
    // Ends the use of the prepared copy, which goes from the folder on a
    // worker.
    void DiscardPreparedFirmware();
    // The prepared copy, taken away (at the program's end).
    std::shared_ptr<PreparedFirmware> TakePreparedFirmware() { return std::move(m_prepared); }

    // Stages `chosen` for the jobs' devices on a worker, one copy for all;
    // each device starts once its file is there. With no job, only the
    // rows waiting from a batch before are forgotten.
    void Stage(uint64_t batch, const std::string& chosen, std::vector<Job> jobs);
    // The same for several files, each staged once for its jobs' devices,
    // one after the other on one worker; the devices start in the order of
    // `files` and of their jobs.
    void Stage(uint64_t batch, std::vector<FileJobs> files);
    // Stops the batch: a newer number, the staging stopped (files of
    // devices left go), the devices waiting for their turn dropped (their
    // files go); the rows that never started, to be given back.
    std::vector<NeverStarted> Stop();
    // Cancels what has not begun: the staging still running (files of
    // devices left go) and the devices waiting for their turn (their files
    // go); the batch number stays, so that the devices upgrading now report
    // to the end. The rows that will never start, to say so.
    std::vector<NeverStarted> CancelRest();
    // True once CancelRest has run for the current batch.
    bool Cancelled() const { return m_cancelled; }
    // Stops a staging that still runs; its files of devices left go.
    void CancelStaging();
    // Leaves upgrade mode: no device upgrades and the prepared copy goes.
    void Leave();

    // The device's upgrade ended (or was stopped); the next waiting device
    // starts, after this turn of the owner's thread.
    void Ended(const CUpgradeDevice* device);
    // Its file's staged name goes on a worker.
    void RemoveStagedFileLater(const std::string& staged);
    // A device upgraded successfully: its version comes from each login
    // from then on.
    void MarkUpgraded(CUpgradeDevice* device);
    bool WasUpgraded(const CUpgradeDevice* device) const;
    // Nothing of the batch runs any more: none upgrades, none waits to stage.
    bool NothingRuns() const {
        return m_upgrading.empty() && m_stagingLeft == 0 && m_waiting.empty();
    }
    // Staged devices waiting for their turn.
    size_t Waiting() const { return m_waiting.size(); }
    // The device's upgrade in this batch has started and not ended.
    bool IsUpgrading(const CUpgradeDevice* device) const;
    // A device that leaves the list leaves the batch.
    void Forget(const CUpgradeDevice* device);

private:
    // What the staging worker has done and the owner not yet taken.
    struct StagedQueue {
        struct Entry {
            Job job;
            StagingOutcome outcome;
        };
        // True when the owner must be asked to take.
        bool Push(Entry entry);
        std::mutex mutex;
        std::deque<Entry> entries;
        bool taking = false;
    };
    void TakeStaged(uint64_t batch, const std::shared_ptr<StagedQueue>& queue);
    void OnDeviceStaged(uint64_t batch, const Job& job, const StagingOutcome& outcome);
    // Starts the staged device on its row; false when it did not start.
    bool StartJob(const Job& job, int row);
    // Starts waiting devices while fewer than MaxAtOnce upgrade.
    void StartWaiting(uint64_t batch);
    // Once nothing is staged or waits any more: the batch never began, or
    // what started has ended.
    void TellIfSettled();
    // The rows still staging and the devices waiting their turn (their
    // files go), taken out of the batch.
    std::vector<NeverStarted> TakeNeverStarted();

    UpgradeBatchListener& m_listener;
    PostToOwner m_post;
    RunOnWorker m_run;
    bool m_running = false;
    // Counts batches and stops; a report made for an earlier one is dropped
    // when it reaches the owner.
    std::atomic<uint64_t> m_batch{0};
    // The devices of the running batch whose upgrade has not ended yet.
    std::vector<const CUpgradeDevice*> m_upgrading;
    // Devices upgraded successfully.
    std::vector<const CUpgradeDevice*> m_upgraded;
    // The devices of the current batch whose file is not staged yet, and the
    // flag that stops the staging worker.
    size_t m_stagingLeft = 0;
    std::shared_ptr<std::atomic<bool>> m_stagingCancelled;
    // A device of the current batch has started its upgrade.
    bool m_started = false;
    // The rows of the current batch still waiting for their staged file.
    std::unordered_map<const CUpgradeDevice*, NeverStarted> m_waitingForStaging;
    // The copy of the file last chosen, made or in progress.
    std::shared_ptr<PreparedFirmware> m_prepared;
    size_t m_maxAtOnce = DEFAULT_AT_ONCE;
    // CancelRest ran: what is staged from now on is not started.
    bool m_cancelled = false;
    // Staged devices of the current batch waiting for their turn, in order.
    std::deque<Job> m_waiting;
};

}  // namespace lt::jobs
