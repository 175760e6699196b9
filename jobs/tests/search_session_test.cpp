// The search session through its API: real search threads against emulated
// devices on loopback, their results handed to the test's thread.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/tests/emulated_lan.h"
#include "discovery/device_record.h"
#include "jobs/search_session.h"
#include "jobs/tests/owner_thread.h"

namespace {

using lt::jobs::SearchSession;
using lt::jobstest::OwnerThread;
using lt::testing::DeviceAt;
using lt::testing::EmulatedLan;

constexpr std::chrono::milliseconds SEARCH_IDLE{300};

// What the session told, in order.
struct Told : lt::jobs::SearchListener {
    std::vector<std::string> events;
    std::vector<int> progress;
    std::string notSent;
    int finished = 0;
    void OnSearchStarted() override { events.push_back("started"); }
    void OnSearchProgress(int found) override {
        events.push_back("progress");
        progress.push_back(found);
    }
    void OnSearchFinished(const std::string& why) override {
        events.push_back("finished");
        notSent = why;
        ++finished;
    }
};

class SearchSessionTest : public ::testing::Test {
protected:
    EmulatedLan m_lan;
    OwnerThread m_owner;
    Told m_told;
    std::unique_ptr<SearchSession> m_session =
        std::make_unique<SearchSession>(m_told, m_owner.Poster());

    void SetUp() override { m_session->SetEndpointsForTests(m_lan.Endpoints(), SEARCH_IDLE); }
    void TearDown() override { EXPECT_TRUE(lt::jobs::WaitForSearchThreads(std::chrono::seconds(20))); }

    bool SearchAndWait() {
        const int before = m_told.finished;
        if (!m_session->Start()) {
            return false;
        }
        return m_owner.RunUntil([&] { return m_told.finished > before; });
    }
};

TEST_F(SearchSessionTest, FindsEveryAnsweringDeviceAndTellsItsProgressInOrder) {
    std::vector<int> devices;
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        devices.push_back(m_lan.Add(DeviceAt(ip)));
        ASSERT_GE(devices.back(), 0);
    }
    ASSERT_TRUE(m_session->Start());
    EXPECT_TRUE(m_session->IsRunning());
    // One search at a time: a second start while it runs is refused.
    EXPECT_FALSE(m_session->Start());
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_told.finished == 1; }));

    EXPECT_FALSE(m_session->IsRunning());
    EXPECT_EQ(m_told.notSent, "");
    ASSERT_EQ(m_told.events.front(), "started");
    EXPECT_EQ(m_told.events.back(), "finished");
    EXPECT_TRUE(std::is_sorted(m_told.progress.begin(), m_told.progress.end()));
    for (int found : m_told.progress) {
        EXPECT_GE(found, 1);
        EXPECT_LE(found, 3);
    }
    ASSERT_EQ(m_session->ResultCount(), 3);
    std::set<std::string> expected, got;
    for (int device : devices) {
        expected.insert(std::string(lt::discovery::FieldText(m_lan.SearchRecord(device).mac)));
    }
    for (int i = 0; i < m_session->ResultCount(); ++i) {
        got.insert(std::string(lt::discovery::FieldText(m_session->Results()[i].mac)));
    }
    EXPECT_EQ(got, expected);
}

// A new search empties the results at its start, and what it finds replaces
// them: a device gone silent is not kept from the search before.
TEST_F(SearchSessionTest, EachSearchReplacesTheResultsOfTheOneBefore) {
    const int first = m_lan.Add(DeviceAt("127.0.0.2"));
    const int second = m_lan.Add(DeviceAt("127.0.0.3"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(SearchAndWait());
    ASSERT_EQ(m_session->ResultCount(), 2);

    m_lan.Emulator().SetFaults(second, {.silentToSearch = true});
    ASSERT_TRUE(m_session->Start());
    EXPECT_EQ(m_session->ResultCount(), 0);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_told.finished == 2; }));
    ASSERT_EQ(m_session->ResultCount(), 1);
    EXPECT_EQ(lt::discovery::FieldText(m_session->Results()[0].ip), "127.0.0.2");
}

TEST_F(SearchSessionTest, ASearchThatCouldNotSendEndsEmptyAndSaysWhy) {
    ASSERT_GE(m_lan.Add(DeviceAt("127.0.0.2")), 0);
    // Holds the search's port, as another program would.
    const lt::testing::HeldLoopbackPort held;
    ASSERT_NE(held.Port(), 0);
    lt::discovery::SearchEndpoints portTaken = m_lan.Endpoints();
    portTaken.bindPort = held.Port();
    m_session->SetEndpointsForTests(portTaken, SEARCH_IDLE);

    ASSERT_TRUE(SearchAndWait());
    EXPECT_NE(m_told.notSent.find(std::to_string(portTaken.bindPort)), std::string::npos)
        << m_told.notSent;
    EXPECT_EQ(m_session->ResultCount(), 0);
}

// The owner may go while a search runs: the search thread ends on its own,
// and nothing it posts reaches the freed session.
TEST_F(SearchSessionTest, TheSessionMayBeFreedWhileItsSearchRuns) {
    ASSERT_GE(m_lan.Add(DeviceAt("127.0.0.2")), 0);
    ASSERT_TRUE(m_session->Start());
    m_owner.Leave();
    m_session.reset();
    EXPECT_TRUE(lt::jobs::WaitForSearchThreads(std::chrono::seconds(20)));
    EXPECT_EQ(m_told.finished, 0);
}

// The devices' look-up of their details goes where the user's search goes
// once endpoints are set, and is the device's own default otherwise.
TEST_F(SearchSessionTest, DevicesSearchForTheirDetailsOnTheSessionsEndpoints) {
    const int device = m_lan.Add(DeviceAt("127.0.0.2"));
    ASSERT_GE(device, 0);
    DetailsSearch search = m_session->DetailsSearchForDevices();
    ASSERT_TRUE(search);
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    EXPECT_EQ(search(results.data(), 1), 1);
    EXPECT_EQ(lt::discovery::FieldText(results[0].mac),
              lt::discovery::FieldText(m_lan.SearchRecord(device).mac));

    OwnerThread owner;
    SearchSession plain(m_told, owner.Poster());
    EXPECT_FALSE(plain.DetailsSearchForDevices());
}

}  // namespace

namespace {

// The ONVIF search beside the native one: a camera that answers only it
// follows the native devices, a device that answers both is one native
// row, and a MAC a login told of a camera joins it with the native device
// of that MAC.
TEST_F(SearchSessionTest, CamerasJoinTheResultsOncePerDevice) {
    using lt::discovery::FieldText;
    using lt::discovery::ProtocolKind;
    ASSERT_GE(m_lan.Add(DeviceAt("127.0.0.2", DEV_TYPE_NVR)), 0);
    for (const auto& [ip, protocols] :
         {std::pair{"127.0.0.5", lt::devsim::Protocols::Onvif},
          std::pair{"127.0.0.6", lt::devsim::Protocols::Both},
          std::pair{"127.0.0.7", lt::devsim::Protocols::Onvif}}) {
        lt::devsim::DeviceConfig config = DeviceAt(ip);
        config.protocols = protocols;
        ASSERT_GE(m_lan.Add(config), 0);
    }
    m_session->SetEndpointsForTests(
        m_lan.Endpoints(), SEARCH_IDLE,
        lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                       m_lan.Emulator().OnvifDiscoveryPort(), false});
    // A login told the camera at .7 the MAC of the native recorder at .2:
    // one device with two addresses.
    const std::string recorderMac(FieldText(m_lan.SearchRecord(0).mac));
    m_session->SetKnownDetails([recorderMac] {
        return [recorderMac](std::string_view ip) -> std::optional<lt::onvifsearch::KnownDetails> {
            if (ip == "127.0.0.7") {
                return lt::onvifsearch::KnownDetails{recorderMac, "V9"};
            }
            return std::nullopt;
        };
    });
    ASSERT_TRUE(SearchAndWait());
    std::vector<std::string> rows;
    for (int i = 0; i < m_session->ResultCount(); ++i) {
        const SearchSession::ResultProtocol found = m_session->ResultProtocolAt(i);
        rows.push_back(std::string(FieldText(m_session->Results()[i].ip)) +
                       (found.protocol == ProtocolKind::Onvif ? " onvif" : " native") +
                       (found.alsoOnvif ? "+onvif" : ""));
    }
    // The native devices come in any order, the camera after them.
    ASSERT_EQ(rows.size(), 3u);
    std::sort(rows.begin(), rows.begin() + 2);
    EXPECT_EQ(rows, (std::vector<std::string>{"127.0.0.2 native+onvif", "127.0.0.6 native+onvif",
                                              "127.0.0.5 onvif"}));
    EXPECT_EQ(m_told.progress.empty() ? 0 : m_told.progress.back(), 5)
        << "two native answers (.2, .6) and three cameras (.5, .6, .7), counted apart";
}

}  // namespace
