// The upgrade batch through its API: a batch's file staged on real worker
// threads for emulated devices on loopback, each device started once its
// file is there, and a stop or a removal meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/staged_path.h"
#include "device/tests/lan_test.h"
#include "device/tests/staged_names.h"
#include "devsim/firmware_image.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/upgrade_batch.h"
#include "platform/module_directory.h"

namespace {

namespace fs = std::filesystem;
using lt::jobs::UpgradeBatch;
using lt::jobstest::OwnerThread;
using lt::jobstest::Workers;
using lt::testing::DeviceAt;
using lt::testing::Report;
using lt::testing::WAIT_LIMIT;

// What the batch told, and the rows it asks about: a device is on its row
// until the test takes it off.
struct Told : lt::jobs::UpgradeBatchListener {
    std::vector<const CUpgradeDevice*> rows;
    int staging = 0;
    int neverStarted = 0;
    int idle = 0;
    std::vector<const CUpgradeDevice*> started;
    int firsts = 0;
    std::vector<std::string> failures;

    int RowOf(const CUpgradeDevice* device, uint64_t /*serial*/) const override {
        const auto found = std::find(rows.begin(), rows.end(), device);
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    }
    void OnBatchStaging() override { ++staging; }
    void OnStagingFailed(CUpgradeDevice*, int, const std::string& reason) override {
        failures.push_back(reason);
    }
    void OnUpgradeStarted(CUpgradeDevice* device, int row, bool first) override {
        EXPECT_EQ(RowOf(device, 0), row);
        started.push_back(device);
        firsts += first ? 1 : 0;
    }
    void OnBatchNeverStarted() override { ++neverStarted; }
    void OnUpgradeWaiting(CUpgradeDevice* device, int row) override {
        EXPECT_EQ(RowOf(device, 0), row);
        waiting.push_back(device);
    }
    std::vector<const CUpgradeDevice*> waiting;
    void OnBatchIdle() override { ++idle; }
};

class UpgradeBatchTest : public lt::testing::LanTest {
protected:
    OwnerThread m_owner;
    Workers m_workers;
    Told m_told;
    UpgradeBatch m_batch{m_told, m_owner.Poster(), m_workers.Runner()};
    std::string m_chosen;
    int m_nextIp = 20;

    void SetUp() override {
        // Staged beside the test binary, as in the build tree.
        fs::create_directories(lt::ModuleDirectory() + "/TMP");
        const fs::path files = fs::path(lt::ModuleDirectory()) / "upgrade-batch-test.files";
        fs::create_directories(files);
        m_chosen = (files / "fw.v2.tar").string();
        const std::vector<uint8_t> bytes =
            lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V2.0.0", 256 << 10);
        std::ofstream(m_chosen, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

    // Online cameras, each on a row, and a batch's job for each.
    std::vector<UpgradeBatch::Job> OnlineCameras(int count) {
        std::vector<UpgradeBatch::Job> jobs;
        for (int i = 0; i < count; ++i) {
            int emulated;
            CUpgradeDevice* device =
                ConnectOnline(DeviceAt("127.0.0." + std::to_string(m_nextIp++)), &emulated);
            m_told.rows.push_back(device);
            const std::optional<std::string> staged = StagedPathFor(
                StagingFolder(), lt::discovery::FieldText(device->RecordCopy().ip), m_chosen);
            EXPECT_TRUE(staged);
            jobs.push_back({device, static_cast<uint64_t>(i + 1), staged.value_or(""),
                            "before " + std::to_string(i)});
        }
        return jobs;
    }
    std::vector<std::string> Staged() const { return lt::testing::OwnStagedTails(StagingFolder()); }
};

TEST_F(UpgradeBatchTest, EachDeviceStartsOnceItsFileIsStagedAndTheBatchRunsToItsEnd) {
    std::vector<UpgradeBatch::Job> jobs = OnlineCameras(3);
    m_batch.Stage(m_batch.NextBatch(), m_chosen, jobs);
    EXPECT_TRUE(m_batch.IsRunning());
    EXPECT_EQ(m_told.staging, 1);
    EXPECT_FALSE(m_batch.NothingRuns());
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_told.started.size() == 3; }));
    EXPECT_EQ(m_told.firsts, 1);
    EXPECT_EQ(m_told.neverStarted, 0);
    EXPECT_TRUE(m_told.failures.empty());

    for (const UpgradeBatch::Job& job : jobs) {
        EXPECT_TRUE(m_listener.WaitFor(
            [&](const std::vector<lt::testing::ListenerEvent>& events) {
                return std::any_of(events.begin(), events.end(), [&](const auto& e) {
                    return e.device == job.device && e.report == Report::Progress &&
                           e.value == 100;
                });
            },
            WAIT_LIMIT));
        EXPECT_FALSE(m_batch.NothingRuns());
        m_batch.Ended(job.device);
        m_batch.MarkUpgraded(job.device);
        m_batch.RemoveStagedFileLater(job.device->StagedPath());
    }
    EXPECT_TRUE(m_batch.NothingRuns());
    EXPECT_TRUE(m_batch.WasUpgraded(jobs[0].device));
    m_batch.Leave();
    EXPECT_FALSE(m_batch.IsRunning());
    m_workers.JoinAll();
    EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

// A stop while the files are staged: no device starts, the staged files go,
// and the rows get back the texts they had.
TEST_F(UpgradeBatchTest, AStopBeforeTheFilesAreThereStartsNoneAndLeavesNoFile) {
    std::vector<UpgradeBatch::Job> jobs = OnlineCameras(3);
    ASSERT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
    const uint64_t batch = m_batch.NextBatch();
    m_batch.Stage(batch, m_chosen, jobs);
    std::vector<UpgradeBatch::NeverStarted> never = m_batch.Stop();
    EXPECT_NE(m_batch.Current(), batch);
    m_batch.Leave();
    ASSERT_EQ(never.size(), 3u);
    std::vector<std::string> texts;
    for (const UpgradeBatch::NeverStarted& row : never) {
        texts.push_back(row.textBefore);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"before 0", "before 1", "before 2"}));

    // The staging worker ends and what it staged is taken, and dropped.
    m_workers.JoinAll();
    m_owner.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(m_told.started.empty());
    EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

// A device that left its row before its file was there is not started and
// its file goes; when none is left to start, the batch says it never began.
TEST_F(UpgradeBatchTest, DevicesRemovedBeforeTheirStartAreNotStarted) {
    struct Case {
        const char* name;
        int removed;
    } cases[] = {{"one removed", 1}, {"all removed", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_told = Told{};
        std::vector<UpgradeBatch::Job> jobs = OnlineCameras(2);
        m_batch.Stage(m_batch.NextBatch(), m_chosen, jobs);
        m_told.rows.erase(m_told.rows.begin(), m_told.rows.begin() + c.removed);
        ASSERT_TRUE(m_owner.RunUntil([&] {
            return m_told.started.size() == static_cast<size_t>(2 - c.removed) &&
                   (c.removed < 2 || m_told.neverStarted == 1);
        }));
        EXPECT_EQ(m_told.neverStarted, c.removed == 2 ? 1 : 0);
        for (int i = 0; i < c.removed; ++i) {
            EXPECT_FALSE(fs::exists(jobs[static_cast<size_t>(i)].staged));
            EXPECT_EQ(jobs[static_cast<size_t>(i)].device->UpgradeHandle(), 0);
        }
        for (const UpgradeBatch::Job& job : jobs) {
            job.device->CancelUpgrade();
            m_batch.Ended(job.device);
        }
        m_batch.Leave();
    }
}

// With fewer at once than devices, the others wait staged and start in their
// order as upgrades end; a stop drops those still waiting, with their files.
TEST_F(UpgradeBatchTest, DevicesBeyondTheLimitWaitAndStartAsUpgradesEnd) {
    m_batch.SetMaxAtOnce(0);
    EXPECT_EQ(m_batch.MaxAtOnce(), 1u) << "at least one";
    m_batch.SetMaxAtOnce(100000);
    EXPECT_EQ(m_batch.MaxAtOnce(), UpgradeBatch::MOST_AT_ONCE);
    m_batch.SetMaxAtOnce(2);

    std::vector<UpgradeBatch::Job> jobs = OnlineCameras(5);
    m_batch.Stage(m_batch.NextBatch(), m_chosen, jobs);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_told.waiting.size() == 3; }));
    ASSERT_EQ(m_told.started.size(), 2u);
    EXPECT_EQ(m_batch.Waiting(), 3u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(m_told.waiting[i - 2], jobs[i].device) << "in the batch's order";
        EXPECT_EQ(jobs[i].device->UpgradeHandle(), 0) << "waiting, not started";
        EXPECT_TRUE(fs::exists(jobs[i].staged)) << "its file is ready";
    }

    // The first to end makes room for the first waiting one, and only it.
    auto done = [&](const CUpgradeDevice* device) {
        return m_listener.WaitFor(
            [&](const std::vector<lt::testing::ListenerEvent>& events) {
                return std::any_of(events.begin(), events.end(), [&](const auto& e) {
                    return e.device == device && e.report == Report::Progress && e.value == 100;
                });
            },
            WAIT_LIMIT);
    };
    ASSERT_TRUE(done(m_told.started[0]));
    m_batch.Ended(m_told.started[0]);
    EXPECT_EQ(m_told.started.size(), 2u) << "not from inside Ended";
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_told.started.size() == 3; }));
    EXPECT_EQ(m_told.started[2], jobs[2].device);
    EXPECT_EQ(m_batch.Waiting(), 2u);
    EXPECT_EQ(m_told.firsts, 1);

    // A stop: the two still waiting never start, their files go.
    std::vector<UpgradeBatch::NeverStarted> never = m_batch.Stop();
    ASSERT_EQ(never.size(), 2u);
    EXPECT_EQ(never[0].textBefore, "before 3");
    EXPECT_EQ(never[1].textBefore, "before 4");
    EXPECT_EQ(m_batch.Waiting(), 0u);
    for (const UpgradeBatch::Job& job : jobs) {
        job.device->CancelUpgrade();
        m_batch.Ended(job.device);
    }
    m_owner.RunUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(m_told.started.size(), 3u) << "nothing started after the stop";
    m_batch.Leave();
    m_workers.JoinAll();
    EXPECT_FALSE(fs::exists(jobs[3].staged));
    EXPECT_FALSE(fs::exists(jobs[4].staged));
}

}  // namespace
