#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "ui/list_rows.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

using Search = MainWindowTest;

// True inside a network namespace that is not PID 1's and has only loopback
// (scripts/netns-run): a broadcast there has no way off the machine.
bool OnlyLoopbackHere() {
    struct stat self {};
    struct stat init {};
    if (stat("/proc/self/ns/net", &self) != 0 ||
        (stat("/proc/1/ns/net", &init) == 0 && self.st_ino == init.st_ino &&
         self.st_dev == init.st_dev)) {
        return false;
    }
    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces == nullptr) {
        return false;
    }
    bool only = true;
    for (struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
        only = only && std::string(i->if_name) == "lo";
    }
    if_freenameindex(interfaces);
    return only;
}

// A search whose request could not go out says that nothing was sent, and
// why, instead of "No devices found".
TEST_F(Search, ASearchThatCouldNotSendSaysSoAndWhy) {
    // Holds a loopback port, as another program would.
    const lt::testing::HeldLoopbackPort held;
    ASSERT_NE(held.Port(), 0);
    lt::discovery::SearchEndpoints portTaken = m_lan.Endpoints();
    portTaken.bindPort = held.Port();
    // The program's own broadcast, where no interface can carry it.
    lt::discovery::SearchEndpoints noInterface = lt::discovery::DefaultSearchEndpoints();
    noInterface.bindPort = 0;
    struct Case {
        const char* name;
        lt::discovery::SearchEndpoints endpoints;
        std::string note;
        bool needsOwnNamespace;
    } cases[] = {
        {"port taken", portTaken,
         "Nothing was sent: the search port " + std::to_string(portTaken.bindPort) +
             " is in use (another search or program holds it).",
         false},
        {"no interface up", noInterface,
         "Nothing was sent: no network interface that can broadcast is up (Network is "
         "unreachable).",
         true},
    };
    ASSERT_GE(AddDevice("127.0.0.2"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnNamespace && !OnlyLoopbackHere()) {
            ADD_FAILURE() << "runs only in a loopback-only namespace (scripts/netns-run)";
            continue;
        }
        Window().SetSearchEndpointsForTests(c.endpoints, SEARCH_IDLE);
        SearchAndWait();
        EXPECT_EQ(Text("searchhintlbl"), c.note);
        EXPECT_EQ(SearchList()->GetCount(), 0);
        EXPECT_TRUE(Find("searchbtn")->IsEnabled());
    }
}

// Hand-added devices that no search finds keep the program's own details
// search going. On the real search port, the user's searches still find
// every device that answers, each time.
TEST_F(Search, HandAddedDevicesWithoutMacDoNotSpoilTheUsersSearches) {
    lt::discovery::SearchEndpoints endpoints = m_lan.Endpoints();
    endpoints.bindPort = SEARCH_LOCAL_PORT;
    Window().SetSearchEndpointsForTests(endpoints, SEARCH_IDLE);
    ASSERT_GE(AddDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_GE(AddDevice("127.0.0.3", DEV_TYPE_IPC), 0);
    for (int i = 0; i < 4; ++i) {
        const std::string ip = "127.0.0." + std::to_string(10 + i);
        const int typed = AddDevice(ip);
        ASSERT_GE(typed, 0);
        m_lan.Emulator().SetFaults(typed, {.silentToSearch = true});
        ASSERT_TRUE(AddManualDevice(ip.c_str(), 2, m_lan.Emulator().DataPort(typed), 80,
                                    "admin", "", ""));
    }
    RefillDeviceList();
    ASSERT_TRUE(WaitFor([this] {
        for (int row = 0; row < 4; ++row) {
            if (Cell(DeviceList(), row, DEVICE_STATUS_COLUMN) != "Online") {
                return false;
            }
        }
        return true;
    }));
    for (int search = 0; search < 20; ++search) {
        SCOPED_TRACE(search);
        SearchAndWait();
        EXPECT_EQ(SearchList()->GetCount(), 2);
    }
}

TEST_F(Search, FillsTheSearchListWithEveryAnsweringDevice) {
    ASSERT_GE(AddDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_GE(AddDevice("127.0.0.3", DEV_TYPE_DVR), 0);
    ASSERT_GE(AddDevice("127.0.0.4", DEV_TYPE_IPC), 0);
    SearchAndWait();

    CListUI* list = SearchList();
    ASSERT_EQ(ResultCount(), 3);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(Text("searchhintlbl"), "3 devices found");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string ip = Cell(list, i, SEARCH_IP_COLUMN);
        const int device = ip == "127.0.0.2" ? 0 : ip == "127.0.0.3" ? 1 : 2;
        ASSERT_EQ(ip, "127.0.0." + std::to_string(device + 2));
        const DeviceRecord expected = m_lan.SearchRecord(device);
        EXPECT_EQ(Cell(list, i, SEARCH_KIND_COLUMN), device == 0   ? "NVR"
                                                     : device == 1 ? "DVR"
                                                                   : "IPC");
        EXPECT_EQ(Cell(list, i, SEARCH_MAC_COLUMN), FieldText(expected.mac));
        EXPECT_EQ(Cell(list, i, SEARCH_HTTP_PORT_COLUMN), std::to_string(expected.httpPort));
        EXPECT_EQ(Cell(list, i, SEARCH_VERSION_COLUMN), FieldText(expected.version));
        EXPECT_FALSE(RowTicked(list, i));
    }
    EXPECT_TRUE(Find("searchbtn")->IsEnabled());
    EXPECT_TRUE(Find("modifybtn")->IsEnabled());
}

TEST_F(Search, WithNoDeviceEndsAfterThreeRunsWithAnEmptyListAndTheHeaderBoxUnticked) {
    // Rows and a ticked header box from before.
    DeviceRecord earlier{};
    SetFieldText(earlier.ip, "10.0.0.1");
    ShowSearchResults({&earlier, 1});
    Click("searchcheckbox");
    ASSERT_TRUE(FindAs<CCheckBoxUI>("searchcheckbox")->GetCheck());

    QElapsedTimer timer;
    timer.start();
    SearchAndWait();
    // Three runs that each wait the whole idle time.
    EXPECT_GE(timer.elapsed(), 3 * SEARCH_IDLE.count());
    EXPECT_EQ(ResultCount(), 0);
    EXPECT_EQ(SearchList()->GetCount(), 0);
    EXPECT_EQ(Text("searchhintlbl"), "No devices found");
    EXPECT_FALSE(FindAs<CCheckBoxUI>("searchcheckbox")->GetCheck());
    EXPECT_TRUE(Find("searchbtn")->IsEnabled());
    EXPECT_TRUE(Find("modifybtn")->IsEnabled());
}

// Datagrams that are no replies keep a search open (each restarts its idle
// time): the hint line shows it still running, with its seconds so far.
TEST_F(Search, ASearchHeldOpenShowsItsSecondsOnTheHintLine) {
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof port;
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    {
        // A free loopback port for the search, known to this test.
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&port), sizeof port), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&port), &length), 0);
        close(probe);
    }
    lt::discovery::SearchEndpoints endpoints = m_lan.Endpoints();
    endpoints.bindPort = ntohs(port.sin_port);
    Window().SetSearchEndpointsForTests(endpoints, SEARCH_IDLE);
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] {
        (void)sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&port), sizeof port);
    });
    Click("searchbtn");
    noise.start(SEARCH_IDLE / 3);
    const auto counting = [this] {
        const std::string hint = Text("searchhintlbl");
        return hint.rfind("Searching… ", 0) == 0 && hint.size() > 2 &&
               hint.compare(hint.size() - 2, 2, " s") == 0;
    };
    EXPECT_TRUE(WaitFor(counting, std::chrono::seconds(20))) << Text("searchhintlbl");
    EXPECT_TRUE(Window().IsSearching());
    noise.stop();
    ASSERT_TRUE(WaitFor([this] { return !Window().IsSearching(); }));
    EXPECT_EQ(Text("searchhintlbl"), "No devices found");
    close(sender);
}

TEST_F(Search, DisablesItsButtonsAndKeepsTheOldRowsWhileItRuns) {
    ASSERT_GE(AddDevice("127.0.0.2"), 0);
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    ASSERT_GE(AddDevice("127.0.0.3"), 0);

    Click("searchbtn");
    ASSERT_TRUE(Window().IsSearching());
    EXPECT_FALSE(Find("searchbtn")->IsEnabled());
    EXPECT_FALSE(Find("modifybtn")->IsEnabled());
    EXPECT_EQ(SearchList()->GetCount(), 1) << "the old rows stay until the search ends";
    EXPECT_EQ(ResultCount(), 0);
    // A click on the disabled button starts nothing.
    EXPECT_FALSE(FindAs<CButtonUI>("searchbtn")->Activate());

    // The hint tells that it runs, then how many answered so far; the list
    // itself waits for the end.
    EXPECT_EQ(Text("searchhintlbl"), "Searching…");
    ASSERT_TRUE(WaitFor([this] {
        const std::string hint = Text("searchhintlbl");
        return hint.rfind("Searching…", 0) == 0 && hint.find(" 2 devices") != std::string::npos;
    }));
    EXPECT_TRUE(Window().IsSearching());
    EXPECT_EQ(SearchList()->GetCount(), 1);

    ASSERT_TRUE(WaitFor([this] { return !Window().IsSearching(); }));
    EXPECT_EQ(Text("searchhintlbl"), "2 devices found");
    EXPECT_EQ(SearchList()->GetCount(), 2);
    EXPECT_TRUE(Find("searchbtn")->IsEnabled());
    EXPECT_TRUE(Find("modifybtn")->IsEnabled());
}

// The control a hover over the row's address cell finds a tooltip on, as
// the toolkit looks for one: the label, then its parents.
std::string TooltipAt(CListUI* list, int row) {
    CControlUI* control = list->GetItemAt(row);
    auto* cell = dynamic_cast<CContainerUI*>(
        dynamic_cast<CContainerUI*>(control)->GetItemAt(SEARCH_IP_COLUMN));
    for (CControlUI* at = cell->GetItemAt(0); at != nullptr; at = at->GetParent()) {
        if (!at->GetToolTip().empty()) {
            return std::string(at->GetToolTip());
        }
    }
    return "";
}

unsigned AddressColor(CListUI* list, int row) {
    auto* row_ = dynamic_cast<CContainerUI*>(list->GetItemAt(row));
    auto* cell = dynamic_cast<CContainerUI*>(row_->GetItemAt(SEARCH_IP_COLUMN));
    return dynamic_cast<CLabelUI*>(cell->GetItemAt(0))->GetTextColor();
}

TEST_F(Search, MarksSharedAddressesAndAddressesOutsideThePcsNetworks) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_GE(AddDevice("127.0.0.7"), 0);
    }
    ASSERT_GE(AddDevice("127.0.0.8"), 0);
    SearchAndWait();
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 9);
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        const bool shared = Cell(list, row, SEARCH_IP_COLUMN) == "127.0.0.7";
        EXPECT_EQ(TooltipAt(list, row), shared ? "Address also used by 7 other devices" : "");
        EXPECT_EQ(AddressColor(list, row), shared ? CONFLICT_MARK.textColor : LIST_TEXT_COLOR);
    }

    // A device on a subnet the PC has no interface in; the namespace of the
    // test has only loopback.
    std::vector<DeviceRecord> records;
    for (int i = 0; i < ResultCount(); ++i) {
        records.push_back(WindowProbe::SearchResult(Window(), i));
    }
    DeviceRecord far{};
    SetFieldText(far.ip, "10.20.30.40");
    records.push_back(far);
    ShowSearchResults(records);
    ASSERT_EQ(list->GetCount(), 10);
    EXPECT_EQ(Cell(list, 9, SEARCH_IP_COLUMN), "10.20.30.40");
    EXPECT_EQ(TooltipAt(list, 9), "Not in this PC's networks: none");
    EXPECT_EQ(AddressColor(list, 9), UNREACHABLE_MARK.textColor);

    // A refill after the conflict is gone leaves no mark behind.
    ShowSearchResults({&far, 1});
    EXPECT_EQ(TooltipAt(list, 0), "Not in this PC's networks: none");
    records.resize(1);
    ShowSearchResults(records);
    EXPECT_EQ(TooltipAt(list, 0), "");
    EXPECT_EQ(AddressColor(list, 0), LIST_TEXT_COLOR);
}

}  // namespace
}  // namespace lt::apptest
