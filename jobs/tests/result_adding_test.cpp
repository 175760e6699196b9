// The listing of ticked search results through its API: a few at once and
// the rest over the owner's turns, each address once, a listed device that
// follows its MAC to a new address, and a clear that drops what waits.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "jobs/result_adding.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/upgrade_batch.h"
#include "jobs/working_list.h"

namespace {

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;
using lt::jobs::ResultAdding;
using lt::jobs::ResultToAdd;
using lt::jobs::WorkingList;
using lt::jobstest::OwnerThread;
using lt::jobstest::Workers;

struct NoBatch : lt::jobs::UpgradeBatchListener {
    int RowOf(const CUpgradeDevice*, uint64_t) const override { return -1; }
    void OnBatchStaging() override {}
    void OnStagingFailed(CUpgradeDevice*, int, const std::string&) override {}
    void OnUpgradeStarted(CUpgradeDevice*, int, bool) override {}
    void OnBatchNeverStarted() override {}
    void OnBatchIdle() override {}
};

struct Told : lt::jobs::ResultAddingListener {
    std::vector<std::string> listed;
    std::vector<std::string> moved;  // "listed at -> now at"
    void OnResultListed(const CUpgradeDevice& device) override {
        listed.emplace_back(FieldText(device.RecordCopy().ip));
    }
    void OnListedDeviceMoved(const lt::jobs::MovedDevice& move) override {
        moved.push_back(move.listedIp + " -> " +
                        std::string(FieldText(move.device->RecordCopy().ip)));
    }
};

class ResultAddingTest : public lt::testing::LanTest {
protected:
    OwnerThread m_owner;
    Workers m_workers;
    lt::jobstest::NoStatusRetries m_retries;
    NoBatch m_batchTold;
    Told m_told;
    WorkingList m_list{m_listener, m_retries, m_owner.Poster()};
    lt::jobs::UpgradeBatch m_batch{m_batchTold, m_owner.Poster(), m_workers.Runner()};
    ResultAdding m_adding{m_list, m_batch, m_told, m_owner.Poster()};

    ~ResultAddingTest() override {
        m_owner.Leave();
        for (std::unique_ptr<CUpgradeDevice>& device : m_list.TakeAll()) {
            m_list.Forget(device.get());
            m_devices.push_back(std::move(device));
        }
    }
    // Results at hosts first..first+count-1 of 127.0.5.x (nothing answers
    // there: the listing is what is tested, not the logins).
    static std::vector<ResultToAdd> Results(int first, int count, const char* mac = "") {
        std::vector<ResultToAdd> results;
        for (int host = first; host < first + count; ++host) {
            ResultToAdd result;
            SetFieldText(result.record.ip, "127.0.5." + std::to_string(host));
            SetFieldText(result.record.mac, mac);
            result.record.dataPort = 1;
            results.push_back(result);
        }
        return results;
    }
    // Runs the owner's queue up to what is posted now.
    void RunPostedSoFar() {
        bool reached = false;
        m_owner.Post([&reached] { reached = true; });
        ASSERT_TRUE(m_owner.RunUntil([&reached] { return reached; }));
    }
};

TEST_F(ResultAddingTest, ListsAFewAtOnceTheRestOverTheOwnersTurnsEachAddressOnce) {
    ASSERT_EQ(m_adding.Add(Results(1, 1), "admin", ""), 1u);
    ASSERT_EQ(m_list.Count(), 1u) << "one result is listed at once";

    // 90 results: one listed already, one twice among them.
    std::vector<ResultToAdd> results = Results(1, 89);
    results.push_back(Results(7, 1)[0]);
    results.push_back(Results(200, 1)[0]);
    EXPECT_EQ(m_adding.Add(results, "installer", "pw"), 89u);
    EXPECT_EQ(m_list.Count(), 1 + ResultAdding::ADDS_PER_TURN) << "the first turn's share";
    EXPECT_EQ(m_adding.Pending(), 89 - ResultAdding::ADDS_PER_TURN);
    // A second click meanwhile queues behind them, without its duplicates.
    EXPECT_EQ(m_adding.Add(Results(85, 10), "admin", ""), 5u);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_adding.Pending() == 0; }));
    EXPECT_EQ(m_list.Count(), 95u);
    std::set<std::string> addresses(m_told.listed.begin(), m_told.listed.end());
    EXPECT_EQ(addresses.size(), m_told.listed.size()) << "each address once";
    EXPECT_EQ(m_told.listed.size(), 95u);
    EXPECT_EQ(m_list.Devices()[1]->Snapshot().userName, "installer");
    EXPECT_EQ(m_list.Devices()[90]->Snapshot().userName, "admin");
}

// A result with a listed device's MAC at another address moves that device
// there instead of listing it twice; a running batch keeps it where it is.
TEST_F(ResultAddingTest, AListedDeviceFollowsItsMacUnlessABatchRuns) {
    ASSERT_EQ(m_adding.Add(Results(1, 1, "00:11:22:33:44:55"), "admin", ""), 1u);
    m_batch.SetRunning(true);
    EXPECT_EQ(m_adding.Add(Results(2, 1, "00:11:22:33:44:55"), "admin", ""), 1u);
    EXPECT_TRUE(m_told.moved.empty());
    EXPECT_EQ(FieldText(m_list.Devices()[0]->RecordCopy().ip), "127.0.5.1");
    m_batch.SetRunning(false);
    EXPECT_EQ(m_adding.Add(Results(2, 1, "00:11:22:33:44:55"), "admin", ""), 1u);
    EXPECT_EQ(m_told.moved, std::vector<std::string>{"127.0.5.1 -> 127.0.5.2"});
    EXPECT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_told.listed.size(), 1u);
}

// The list the results were for goes (a site replaces it): a turn posted
// before lists nothing, and a later click starts afresh.
TEST_F(ResultAddingTest, AClearDropsWhatWaitsAndItsPostedTurn) {
    EXPECT_EQ(m_adding.Add(Results(1, 100), "admin", ""), 100u);
    m_adding.Clear();
    EXPECT_EQ(m_adding.Pending(), 0u);
    EXPECT_EQ(m_adding.Add(Results(150, 3), "admin", ""), 3u);
    RunPostedSoFar();
    EXPECT_EQ(m_list.Count(), ResultAdding::ADDS_PER_TURN + 3);
    EXPECT_EQ(m_adding.Pending(), 0u);
}

}  // namespace
