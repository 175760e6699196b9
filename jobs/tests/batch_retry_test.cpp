// The retry of an ended batch through its API: what it ticks follows the
// listings it was offered, through a sort, a removal and a device listed
// again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "jobs/batch_retry.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/working_list.h"

namespace {

using lt::discovery::SetFieldText;
using lt::jobs::BatchRetry;
using lt::jobs::WorkingList;

class BatchRetryTest : public lt::testing::LanTest {
protected:
    lt::jobstest::OwnerThread m_owner;
    lt::jobstest::NoStatusRetries m_told;
    WorkingList m_list{m_listener, m_told, m_owner.Poster()};
    std::vector<CUpgradeDevice*> m_rows;

    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            auto device = std::make_unique<CUpgradeDevice>();
            DeviceRecord record{};
            SetFieldText(record.ip, "127.0.3." + std::to_string(i + 1));
            device->SetRecord(record);
            m_rows.push_back(device.get());
            // Never started: the retry knows listings, not logins.
            m_list.Append(std::move(device), false);
        }
    }
    ~BatchRetryTest() override {
        for (std::unique_ptr<CUpgradeDevice>& device : m_list.TakeAll()) {
            m_list.Forget(device.get());
        }
    }
};

TEST_F(BatchRetryTest, TicksTheOfferedListingsWhereverTheyAreAndNothingElse) {
    BatchRetry retry;
    EXPECT_EQ(retry.Ticks(m_list), std::vector<bool>(5, false)) << "nothing offered";
    const CUpgradeDevice* offered[] = {m_rows[1], m_rows[3], m_rows[4]};
    retry.Offer(m_list, offered);
    EXPECT_EQ(retry.Count(m_list), 3u);
    EXPECT_EQ(retry.Ticks(m_list), (std::vector<bool>{false, true, false, true, true}));

    // A sort moves the devices; their ticks go with them.
    const int reversed[] = {4, 3, 2, 1, 0};
    ASSERT_TRUE(m_list.Reorder(reversed));
    EXPECT_EQ(retry.Ticks(m_list), (std::vector<bool>{true, true, false, true, false}));

    retry.Withdraw();
    EXPECT_EQ(retry.Count(m_list), 0u);
    EXPECT_EQ(retry.Ticks(m_list), std::vector<bool>(5, false));
}

// A device removed since the batch is no longer its listing: the same
// object listed again (as a later device may reuse a freed one's memory)
// is not ticked for a batch it never was in.
TEST_F(BatchRetryTest, ADeviceRemovedAndListedAgainIsNotTicked) {
    BatchRetry retry;
    const CUpgradeDevice* offered[] = {m_rows[0], m_rows[2]};
    retry.Offer(m_list, offered);
    std::unique_ptr<CUpgradeDevice> removed = m_list.TakeAt(0);
    m_list.Forget(removed.get());
    EXPECT_EQ(retry.Count(m_list), 1u);
    EXPECT_EQ(retry.Ticks(m_list), (std::vector<bool>{false, true, false, false}));

    m_list.Append(std::move(removed), false);
    EXPECT_EQ(retry.Count(m_list), 1u);
    EXPECT_EQ(retry.Ticks(m_list), (std::vector<bool>{false, true, false, false, false}));

    // An offer leaves out what is not listed, and forgets the one before.
    std::unique_ptr<CUpgradeDevice> gone = m_list.TakeAt(0);
    m_list.Forget(gone.get());
    const CUpgradeDevice* again[] = {gone.get(), m_rows[4]};
    retry.Offer(m_list, again);
    EXPECT_EQ(retry.Count(m_list), 1u);
    EXPECT_EQ(retry.Ticks(m_list), (std::vector<bool>{false, false, true, false}));
}

}  // namespace
