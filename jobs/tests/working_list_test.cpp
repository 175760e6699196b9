// The working list through its API: devices listed against emulated devices
// on loopback, their status threads started over the owner's turns, their
// serials, removal and the following of moved devices.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "discovery/device_record.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/working_list.h"

namespace {

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;
using lt::jobs::WorkingList;
using lt::jobstest::OwnerThread;
using lt::testing::DeviceAt;
using lt::testing::WAIT_LIMIT;

struct WaitingCount : lt::jobs::WorkingListListener {
    int waiting = 0;
    void OnStatusThreadsWaiting() override { ++waiting; }
};

class WorkingListTest : public lt::testing::LanTest {
protected:
    OwnerThread m_owner;
    WaitingCount m_told;
    WorkingList m_list{m_listener, m_told, m_owner.Poster()};

    ~WorkingListTest() override {
        for (std::unique_ptr<CUpgradeDevice>& device : m_list.TakeAll()) {
            m_list.Forget(device.get());
            m_devices.push_back(std::move(device));
        }
    }

    // An unstarted device for an emulated device at `ip`.
    std::unique_ptr<CUpgradeDevice> DeviceFor(const std::string& ip) {
        const int emulated = m_lan.Add(DeviceAt(ip));
        EXPECT_GE(emulated, 0);
        auto device = std::make_unique<CUpgradeDevice>();
        device->SetRecord(m_lan.SearchRecord(emulated));
        device->SetDetailsSearch(m_lan.Search());
        return device;
    }
    static DeviceRecord At(const std::string& ip, const std::string& mac = {}) {
        DeviceRecord record{};
        SetFieldText(record.ip, ip);
        SetFieldText(record.mac, mac);
        return record;
    }
};

// Many devices listed at once start their threads over the owner's later
// turns, a few a turn, and each comes online and reports to the list's
// listener.
TEST_F(WorkingListTest, DevicesListedTogetherStartOverTheOwnersTurnsAndComeOnline) {
    constexpr int COUNT = WorkingList::STATUS_STARTS_PER_TURN + 8;
    std::vector<CUpgradeDevice*> listed;
    for (int i = 0; i < COUNT; ++i) {
        auto device = DeviceFor("127.0.1." + std::to_string(i + 1));
        listed.push_back(device.get());
        m_list.Append(std::move(device), false);
    }
    ASSERT_EQ(m_list.Count(), static_cast<size_t>(COUNT));
    // Nothing starts on the turn that lists them.
    for (CUpgradeDevice* device : listed) {
        EXPECT_FALSE(device->StatusThreadStarted());
    }
    ASSERT_TRUE(m_owner.RunUntil([&] {
        for (CUpgradeDevice* device : listed) {
            if (!device->StatusThreadStarted()) {
                return false;
            }
        }
        return true;
    }));
    for (CUpgradeDevice* device : listed) {
        EXPECT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
    }
    EXPECT_EQ(m_told.waiting, 0);
    EXPECT_TRUE(m_list.RetryStatusThreads());
}

// Each listing has a serial of its own: a device taken out is unknown at
// once, and one listed again at the same address is a new listing, so a
// report made for the old one never lands on it.
TEST_F(WorkingListTest, ATakenOutDeviceIsForgottenAndARelistingIsNew) {
    m_list.Append(DeviceFor("127.0.0.2"));
    m_list.Append(DeviceFor("127.0.0.3"));
    CUpgradeDevice* first = m_list.Devices()[0].get();
    CUpgradeDevice* second = m_list.Devices()[1].get();
    const uint64_t firstSerial = m_list.SerialOf(first);
    const uint64_t secondSerial = m_list.SerialOf(second);
    EXPECT_NE(firstSerial, 0u);
    EXPECT_NE(firstSerial, secondSerial);
    EXPECT_EQ(m_list.PositionOf(second, secondSerial), 1);
    EXPECT_EQ(m_list.PositionOf(second, firstSerial), -1);
    EXPECT_TRUE(m_list.IsListed(At("127.0.0.2")));
    EXPECT_FALSE(m_list.IsListed(At("127.0.0.4")));

    std::unique_ptr<CUpgradeDevice> taken = m_list.TakeAt(0);
    ASSERT_EQ(taken.get(), first);
    EXPECT_EQ(m_list.TakeAt(5), nullptr);
    m_list.Forget(first);
    EXPECT_EQ(m_list.SerialOf(first), 0u);
    EXPECT_EQ(m_list.PositionOf(first, firstSerial), -1);
    EXPECT_EQ(m_list.PositionOf(second, secondSerial), 0);
    EXPECT_FALSE(m_list.IsListed(At("127.0.0.2")));

    const DeviceRecord record = taken->RecordCopy();
    m_devices.push_back(std::move(taken));
    auto again = std::make_unique<CUpgradeDevice>();
    again->SetRecord(record);
    CUpgradeDevice* relisted = again.get();
    m_list.Append(std::move(again));
    EXPECT_GT(m_list.SerialOf(relisted), secondSerial);
    EXPECT_EQ(m_list.PositionOf(relisted, firstSerial), -1);
    EXPECT_TRUE(m_listener.WaitForStatus(relisted, {1}, WAIT_LIMIT));
}

// A device taken out before its turn to start never starts: its pending
// start goes with it, and the others still start.
TEST_F(WorkingListTest, ADeviceTakenOutBeforeItsStartIsNeverStarted) {
    m_list.Append(DeviceFor("127.0.0.2"), false);
    m_list.Append(DeviceFor("127.0.0.3"), false);
    std::unique_ptr<CUpgradeDevice> taken = m_list.TakeAt(0);
    m_list.Forget(taken.get());
    CUpgradeDevice* kept = m_list.Devices()[0].get();
    ASSERT_TRUE(m_owner.RunUntil([&] { return kept->StatusThreadStarted(); }));
    EXPECT_FALSE(taken->StatusThreadStarted());
    m_devices.push_back(std::move(taken));
}

// A sort of the rows moves the devices and keeps each one's listing; an
// order that is not one of the positions moves nothing.
TEST_F(WorkingListTest, AReorderMovesTheDevicesAndKeepsTheirSerials) {
    std::vector<CUpgradeDevice*> listed;
    for (const char* ip : {"10.0.9.1", "10.0.9.2", "10.0.9.3", "10.0.9.4"}) {
        auto device = std::make_unique<CUpgradeDevice>();
        device->SetRecord(At(ip));
        listed.push_back(device.get());
        m_list.Append(std::move(device), false);
    }
    std::vector<uint64_t> serials;
    for (CUpgradeDevice* device : listed) {
        serials.push_back(m_list.SerialOf(device));
    }
    auto order = [this] {
        std::string ips;
        for (const auto& device : m_list.Devices()) {
            ips += std::string(FieldText(device->RecordCopy().ip)).substr(7) + " ";
        }
        return ips;
    };
    const std::vector<int> bad[] = {{0, 1, 2}, {0, 1, 1, 2}, {0, 1, 2, 4}, {-1, 0, 1, 2}};
    for (const std::vector<int>& wrong : bad) {
        EXPECT_FALSE(m_list.Reorder(wrong));
        EXPECT_EQ(order(), "1 2 3 4 ");
    }
    ASSERT_TRUE(m_list.Reorder(std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(order(), "3 1 4 2 ");
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(m_list.SerialOf(listed[i]), serials[i]);
    }
    EXPECT_EQ(m_list.PositionOf(listed[2], serials[2]), 0);
    m_list.MoveLastTo(1);
    EXPECT_EQ(order(), "3 2 1 4 ");
    m_list.MoveLastTo(9);
    EXPECT_EQ(order(), "3 2 1 4 ") << "past the end: nothing moves";
}

TEST_F(WorkingListTest, ADeviceFoundUnderItsMacAtOneOtherAddressFollowsIt) {
    struct Case {
        const char* name;
        std::vector<DeviceRecord> found;
        bool moves;
    } cases[] = {
        {"found at one other address", {At("127.0.0.9", "aa:00:00:00:00:01")}, true},
        {"found where it is listed", {At("127.0.0.2", "aa:00:00:00:00:01")}, false},
        {"found at two addresses",
         {At("127.0.0.9", "aa:00:00:00:00:01"), At("127.0.0.8", "aa:00:00:00:00:01")},
         false},
        {"found at another listed device's address", {At("127.0.0.3", "aa:00:00:00:00:01")},
         false},
        {"another MAC", {At("127.0.0.9", "aa:00:00:00:00:07")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Its own owner: the list's pending starts go with them unrun.
        OwnerThread owner;
        WorkingList list(m_listener, m_told, owner.Poster());
        for (const DeviceRecord& record :
             {At("127.0.0.2", "aa:00:00:00:00:01"), At("127.0.0.3", "aa:00:00:00:00:02")}) {
            auto device = std::make_unique<CUpgradeDevice>();
            device->SetRecord(record);
            list.Append(std::move(device), false);
        }
        const std::vector<lt::jobs::MovedDevice> moved =
            list.FollowMoved(c.found.data(), static_cast<int>(c.found.size()));
        const DeviceRecord now = list.Devices()[0]->RecordCopy();
        if (c.moves) {
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].device, list.Devices()[0].get());
            EXPECT_EQ(moved[0].listedIp, "127.0.0.2");
            EXPECT_EQ(FieldText(now.ip), FieldText(c.found[0].ip));
        } else {
            EXPECT_TRUE(moved.empty());
            EXPECT_EQ(FieldText(now.ip), "127.0.0.2");
        }
        for (std::unique_ptr<CUpgradeDevice>& device : list.TakeAll()) {
            list.Forget(device.get());
        }
    }
}

}  // namespace
