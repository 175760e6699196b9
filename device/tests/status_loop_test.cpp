#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/tests/observed_protocol.h"
#include "device/tests/wait_until.h"
#include "device/upgrade_device.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::testing {
namespace {

// Counts the lines that begin with the prefix; text after it does not matter, so "Login" also
// counts "Login refused".
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class StatusLoopTest : public LanTest {
protected:
    // Refused logins are included, so a test that expects exactly 2 also rules out failed tries in
    // between.
    int Logins(int device) const {
        return CountPrefix(m_lan.Emulator().Operations(device), "Login");
    }
};

TEST_F(StatusLoopTest, DeviceThatAnswersLateGoesOnlineOnce) {
    struct Case {
        const char* name;
        void (*delay)(lt::devsim::Emulator& emulator, int emulated);
        void (*undelay)(lt::devsim::Emulator& emulator, int emulated);
    } cases[] = {
        {"silent while it restarts",
         [](lt::devsim::Emulator& emulator, int emulated) { emulator.Reboot(emulated); },
         [](lt::devsim::Emulator& emulator, int emulated) {
             ASSERT_TRUE(emulator.WaitFor(
                 emulated,
                 [](const lt::devsim::DeviceSnapshot& s) {
                     return s.status == lt::devsim::DeviceStatus::Running;
                 },
                 WAIT_LIMIT));
         }},
        {"refuses the credentials for a while",
         [](lt::devsim::Emulator& emulator, int emulated) {
             emulator.SetFaults(emulated, {.rejectCredentials = true});
         },
         [](lt::devsim::Emulator& emulator, int emulated) {
             ASSERT_TRUE(WaitUntil(
                 [&] { return CountPrefix(emulator.Operations(emulated), "Login refused") >= 2; },
                 WAIT_LIMIT));
             emulator.SetFaults(emulated, {});
         }},
        {"answers each login slowly, within the connect wait",
         [](lt::devsim::Emulator& emulator, int emulated) {
             emulator.SetFaults(emulated, {.loginDelayMs = TEST_CONNECT_WAIT_MS / 2});
         },
         [](lt::devsim::Emulator&, int) {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lt::devsim::DeviceConfig config = DeviceAt("127.0.0." + std::to_string(10 + index++));
        config.rebootMs = 1500;
        int emulated = m_lan.Add(config);
        ASSERT_GE(emulated, 0);
        DeviceRecord record = m_lan.SearchRecord(emulated);
        c.delay(m_lan.Emulator(), emulated);
        CUpgradeDevice* device = Connect(record);

        c.undelay(m_lan.Emulator(), emulated);
        EXPECT_TRUE(m_listener.StatusReports(device).empty() ||
                    m_listener.StatusReports(device) == std::vector<int>{1});
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
        EXPECT_EQ(device->Online(), 1);
        EXPECT_GT(device->LoginHandle(), 0);
        ASSERT_TRUE(m_lan.WaitForSessions(emulated, 1, WAIT_LIMIT));
        EXPECT_EQ(m_listener.StatusReports(device), std::vector<int>{1});
    }
}

TEST_F(StatusLoopTest, LostConnectionIsReportedOnceThenLogsInAgain) {
    struct Case {
        const char* name;
        void (*lose)(EmulatedLan& lan, int emulated, CUpgradeDevice& device);
    } cases[] = {
        {"connection dropped", [](EmulatedLan& lan, int emulated,
                                  CUpgradeDevice&) { lan.Emulator().DropConnections(emulated); }},
        {"m_online cleared by another part",
         [](EmulatedLan&, int, CUpgradeDevice& device) { device.MarkOffline(); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated = m_lan.Add(DeviceAt("127.0.0." + std::to_string(20 + index++)));
        ASSERT_GE(emulated, 0);
        CUpgradeDevice* device = Connect(m_lan.SearchRecord(emulated));
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
        int32_t firstLogin = device->LoginHandle();

        c.lose(m_lan, emulated, *device);
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1, 0, 1}, WAIT_LIMIT));
        EXPECT_EQ(device->Online(), 1);
        EXPECT_GT(device->LoginHandle(), 0);
        EXPECT_NE(device->LoginHandle(), firstLogin);
        ASSERT_TRUE(m_lan.WaitForSessions(emulated, 1, WAIT_LIMIT));
        EXPECT_EQ(Logins(emulated), 2);
    }
}

TEST_F(StatusLoopTest, NoOfflineReportWhileAnUpgradeHandleIsHeld) {
    int emulated = m_lan.Add(DeviceAt("127.0.0.30"));
    ASSERT_GE(emulated, 0);
    CUpgradeDevice* device = Connect(m_lan.SearchRecord(emulated));
    ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));

    CDeviceInternals::SetUpgradeHandle(*device, 77);
    m_lan.Emulator().DropConnections(emulated);
    // The device comes back: its new login is reported, the loss was not.
    ASSERT_TRUE(m_listener.WaitForStatus(device, {1, 1}, WAIT_LIMIT));
    EXPECT_EQ(Logins(emulated), 2);
}

TEST_F(StatusLoopTest, HandAddedDeviceTakesMacAndVersionFromTheSearch) {
    lt::devsim::DeviceConfig config = DeviceAt("127.0.0.40");
    config.version = "V7.1.2 build 240101";
    int emulated = m_lan.Add(config);
    ASSERT_GE(emulated, 0);
    DeviceRecord typed = m_lan.TypedRecord(emulated);
    // A version of its own makes the check below meaningful: the search has to replace text that
    // is already there, not just fill an empty field.
    SetFieldText(typed.version, "typed");
    CUpgradeDevice* device = Connect(typed);

    ASSERT_TRUE(m_listener.WaitForCount(Report::Details, device, 1, WAIT_LIMIT));
    // The details report comes first, so this copy already holds what the search found.
    DeviceRecord found = device->RecordCopy();
    DeviceRecord reply = m_lan.SearchRecord(emulated);
    EXPECT_EQ(FieldText(found.mac), FieldText(reply.mac));
    EXPECT_EQ(FieldText(found.version), "V7.1.2 build 240101");
    // Compares the whole field, including the bytes after the text, which the text comparison
    // above does not show.
    EXPECT_EQ(std::memcmp(found.mac, reply.mac, sizeof(found.mac)), 0);
}

TEST_F(StatusLoopTest, DetailsComeFromTheFirstReplyWithExactlyTheSameIp) {
    // The version repeats the MAC, so a record that mixed the fields of two replies would be
    // noticed.
    auto reply = [](const char* ip, const char* mac) {
        DeviceRecord record{};
        SetFieldText(record.ip, ip);
        SetFieldText(record.mac, mac);
        SetFieldText(record.version, std::string("version of ") + mac);
        return record;
    };
    struct Case {
        const char* name;
        std::vector<DeviceRecord> replies;
        const char* expectedMac;  // null: no match
    } cases[] = {
        {"leading zeros in an octet",
         {reply("127.0.0.050", "AA"), reply("127.000.0.50", "AB")},
         nullptr},
        {"longer address with the same start", {reply("127.0.0.501", "BB")}, nullptr},
        {"first of two matches",
         {reply("127.0.0.51", "CC"), reply("127.0.0.50", "DD"), reply("127.0.0.50", "EE")},
         "DD"},
        {"no reply", {}, nullptr},
    };
    int emulated = m_lan.Add(DeviceAt("127.0.0.50"));
    ASSERT_GE(emulated, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The search function shares ownership of the counter and holds its own copy of the
        // replies, so neither depends on how long this pass of the loop lasts.
        auto searches = std::make_shared<std::atomic<int>>(0);
        // One device at a time, each with a listener of its own: the one
        // details search of the process runs with the search of a device
        // that waits for it.
        RecordingListener listener;
        auto owned = MakeConnection(m_lan.TypedRecord(emulated), &listener,
                                    [replies = c.replies, searches](DeviceRecord* out, int) {
                                        // Writes the replies from the start of the caller's array,
                                        // at most three here; the returned number says how many
                                        // entries are valid.
                                        std::copy(replies.begin(), replies.end(), out);
                                        ++*searches;
                                        return static_cast<int>(replies.size());
                                    });
        CUpgradeDevice* device = owned.get();
        ASSERT_TRUE(device->StartStatusThread());
        if (c.expectedMac != nullptr) {
            ASSERT_TRUE(listener.WaitForCount(Report::Details, device, 1, WAIT_LIMIT));
            DeviceRecord record = device->RecordCopy();
            EXPECT_EQ(FieldText(record.mac), c.expectedMac);
            EXPECT_EQ(FieldText(record.version), std::string("version of ") + c.expectedMac);
        } else {
            // Searched again, later, while nothing matched.
            ASSERT_TRUE(WaitUntil([&] { return searches->load() >= 2; }, WAIT_LIMIT));
            EXPECT_EQ(listener.Count(Report::Details, device), 0);
            // The typed record starts without a MAC, so an empty field shows that no reply was
            // taken over.
            EXPECT_EQ(device->RecordCopy().mac[0], '\0');
        }
        // The device goes before the listener it reports to. If an ASSERT leaves the loop early,
        // the order of declaration has the same effect.
        owned.reset();
    }
}

// Several hand-added devices share one details search, which waits longer
// each time no reply carries their addresses; each still takes its details
// from the first search whose replies do, and is then searched for no more.
TEST_F(StatusLoopTest, HandAddedDevicesShareOneSearchThatBacksOff) {
    using Clock = std::chrono::steady_clock;
    // Never destroyed: a status thread may use its protocol until it ends.
    static CObservedProtocol& protocol = *new CObservedProtocol(lt::device::DefaultProtocol());
    std::vector<int> emulated;
    for (int i = 0; i < 5; ++i) {
        emulated.push_back(m_lan.Add(DeviceAt("127.0.0." + std::to_string(110 + i))));
        ASSERT_GE(emulated.back(), 0);
    }
    // When each search began.
    struct Searches {
        std::mutex mutex;
        std::vector<Clock::time_point> starts;
    };
    auto searches = std::make_shared<Searches>();
    auto made = [searches] {
        std::lock_guard lock(searches->mutex);
        return searches->starts;
    };
    auto answering = std::make_shared<std::atomic<bool>>(false);
    DetailsSearch lanSearch = m_lan.Search();
    DetailsSearch search = [=](DeviceRecord* out, int idle) {
        {
            std::lock_guard lock(searches->mutex);
            searches->starts.push_back(Clock::now());
        }
        return answering->load() ? lanSearch(out, idle) : 0;
    };
    std::vector<CUpgradeDevice*> devices;
    for (int index : emulated) {
        devices.push_back(
            Keep(MakeConnection(m_lan.TypedRecord(index), &m_listener, search, protocol)));
        ASSERT_TRUE(devices.back()->StartStatusThread());
    }
    // A status thread hands its device to the search right after its first
    // poll, and only a device handed in is polled a second time (by the
    // ticker, on its behalf). From then on nothing starts the pauses afresh.
    for (CUpgradeDevice* device : devices) {
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
        ASSERT_TRUE(protocol.WaitForStatusPolls(device->LoginHandle(), 2, WAIT_LIMIT));
    }
    // The next three searches come after pauses of at least 1 and 2 s: a
    // load only makes them longer, a search per device and second or one
    // without back-off makes them shorter. The pauses may be up to 1, 2, 4
    // and 8 s here.
    const size_t first = made().size();
    ASSERT_TRUE(WaitUntil([&] { return made().size() >= first + 3; }, 2 * WAIT_LIMIT));
    std::vector<Clock::time_point> starts = made();
    EXPECT_GE(starts[first + 1] - starts[first], std::chrono::seconds(1));
    EXPECT_GE(starts[first + 2] - starts[first + 1], std::chrono::seconds(2));

    answering->store(true);
    for (size_t i = 0; i < devices.size(); ++i) {
        ASSERT_TRUE(m_listener.WaitForCount(Report::Details, devices[i], 1, 2 * WAIT_LIMIT));
        EXPECT_EQ(FieldText(devices[i]->RecordCopy().mac),
                  FieldText(m_lan.SearchRecord(emulated[i]).mac));
    }
    // Found, they are searched for no more: the search for a device handed
    // in afterwards runs through that device's own search function, which
    // a device still waiting would have lent it instead.
    const size_t found = made().size();
    const int later = m_lan.Add(DeviceAt("127.0.0.115"));
    ASSERT_GE(later, 0);
    auto own = std::make_shared<std::atomic<int>>(0);
    CUpgradeDevice* added = Keep(MakeConnection(
        m_lan.TypedRecord(later), &m_listener, [own, lanSearch](DeviceRecord* out, int idle) {
            ++*own;
            return lanSearch(out, idle);
        }));
    ASSERT_TRUE(added->StartStatusThread());
    ASSERT_TRUE(m_listener.WaitForCount(Report::Details, added, 1, WAIT_LIMIT));
    EXPECT_GE(own->load(), 1);
    EXPECT_EQ(made().size(), found);
}

TEST_F(StatusLoopTest, DeviceFromTheSearchNeverSearches) {
    int emulated = m_lan.Add(DeviceAt("127.0.0.55"));
    ASSERT_GE(emulated, 0);
    auto searches = std::make_shared<std::atomic<int>>(0);
    CUpgradeDevice* device = Keep(
        MakeConnection(m_lan.SearchRecord(emulated), &m_listener, [searches](DeviceRecord*, int) {
            ++*searches;
            return 0;
        }));
    ASSERT_TRUE(device->StartStatusThread());
    ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
    // Two more cycles: a forced logout and a new login.
    device->MarkOffline();
    ASSERT_TRUE(m_listener.WaitForStatus(device, {1, 0, 1}, WAIT_LIMIT));
    EXPECT_EQ(searches->load(), 0);
}

TEST_F(StatusLoopTest, RecorderAfterAnUpgradeTransferSignalsItsReconnection) {
    struct Case {
        const char* name;
        uint32_t kind;
        int lastProgress;
        bool upgrading;
        bool signalled;
    } cases[] = {
        {"DVR at 100", DEV_TYPE_DVR, 100, true, true},
        {"NVR past 100", DEV_TYPE_NVR, 101, true, true},
        {"DVR at 99", DEV_TYPE_DVR, 99, true, false},
        {"IPC at 100", DEV_TYPE_IPC, 100, true, false},
        // An earlier upgrade's 100 is no reason: that one has ended.
        {"DVR at 100 after its upgrade ended", DEV_TYPE_DVR, 100, false, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emulated = m_lan.Add(DeviceAt("127.0.0." + std::to_string(60 + index++), c.kind));
        ASSERT_GE(emulated, 0);
        CUpgradeDevice* device =
            Keep(MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search()));
        CDeviceInternals::SetLastProgress(*device, c.lastProgress);
        // Only the status thread's view of a held upgrade matters here.
        CDeviceInternals::SetUpgradeHandle(*device, c.upgrading ? 1 : 0);
        ASSERT_TRUE(device->StartStatusThread());
        if (c.signalled) {
            EXPECT_TRUE(CDeviceInternals::Reconnected(*device).WaitFor(WAIT_LIMIT));
            continue;
        }
        // Two logins, so that a signal of the first would have been made
        // before the second is reported.
        ASSERT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
        m_lan.Emulator().DropConnections(emulated);
        // (A held upgrade handle keeps the offline report back.)
        std::vector<int> twice = c.upgrading ? std::vector<int>{1, 1} : std::vector<int>{1, 0, 1};
        ASSERT_TRUE(m_listener.WaitForStatus(device, twice, WAIT_LIMIT));
        EXPECT_FALSE(CDeviceInternals::Reconnected(*device).TryTake());
        CDeviceInternals::SetUpgradeHandle(*device, 0);
    }
}

TEST_F(StatusLoopTest, CredentialsLongerThanTheirFieldsAreCut) {
    lt::devsim::DeviceConfig config = DeviceAt("127.0.0.70");
    config.user = std::string(23, 'u');
    config.password = std::string(23, 'p');
    int emulated = m_lan.Add(config);
    ASSERT_GE(emulated, 0);
    CUpgradeDevice* device =
        Keep(MakeConnection(m_lan.SearchRecord(emulated), &m_listener, m_lan.Search()));
    device->SetCredentials(std::string(40, 'u'), std::string(30, 'p'));
    EXPECT_EQ(device->UserName(), config.user);
    EXPECT_EQ(device->Password(), config.password);
    ASSERT_TRUE(device->StartStatusThread());
    EXPECT_TRUE(m_listener.WaitForStatus(device, {1}, WAIT_LIMIT));
}

}  // namespace
}  // namespace lt::testing
