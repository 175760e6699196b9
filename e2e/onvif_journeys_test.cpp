// ONVIF cameras of another make beside the native devices (e2e/lan.json,
// .51 to .61): found by the window's WS-Discovery search, added through the
// login dialog, detailed, re-addressed, restarted, restored, their clocks
// set, their passwords changed and their firmware upgraded, all from the
// window with the mouse and the keyboard. What the cameras themselves did is read apart from the
// program: their Hello and Bye on the LAN, and their device service asked
// afresh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/tests/window_probe.h"
#include "device/upgrade_device.h"
#include "e2e/journeys.h"
#include "onvif/discovery_messages.h"
#include "onvif/namespaces.h"
#include "onvifdevice/service_endpoint.h"
#include "site/activity_log.h"
#include "site/password_store.h"
#include "site/site_file.h"
#include "toolkit/control.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"
#include "ui/network_config_wnd.h"

namespace lt::e2e {
namespace {

constexpr const char* ONVIF_MARK = "IPC \u00B7 ONVIF";
// The login the journeys know; the camera at .52 has one of its own.
constexpr const char* CAMERA_USER = "admin";
constexpr const char* CAMERA_PASSWORD = "Onvif#e2e";
constexpr const char* CAR_PARK_PASSWORD = "Car#Park7";
constexpr int BOTH_PROTOCOLS = 56;
constexpr milliseconds CHANGE_LIMIT{60000};

std::vector<std::string> Hosts(std::initializer_list<int> hosts) {
    std::vector<std::string> ips;
    for (int host : hosts) {
        ips.push_back(Lan(host));
    }
    return ips;
}

std::string DeviceService(const std::string& ip) {
    return "http://" + ip + "/onvif/device_service";
}

// The camera's clock minus this PC's, asked of its device service now
// (the question needs no login); none when it does not answer.
std::optional<double> ClockOffsetSeconds(const std::string& ip) {
    lt::onvifdevice::CServiceEndpoint endpoint(DeviceService(ip), CAMERA_USER, "");
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto clock = endpoint.Ask<lt::onvif::SystemDateAndTime>(
        lt::onvif::GetSystemDateAndTime{}, false, lt::http::Limits{},
        lt::onvif::ParseGetSystemDateAndTimeResponse);
    const QDateTime answered = QDateTime::currentDateTimeUtc();
    if (!clock || !clock.value->utc.isValid()) {
        return std::nullopt;
    }
    // Whole seconds: the middle of the second told against the middle of
    // the exchange.
    const QDateTime then = asked.addMSecs(asked.msecsTo(answered) / 2);
    return static_cast<double>(then.msecsTo(clock.value->utc.addMSecs(500))) / 1000.0;
}

// What the camera tells of itself to this login now, asked with a request
// of its own; none when it refuses the login or does not answer.
std::optional<lt::onvif::DeviceInformation> InformationFor(const std::string& ip,
                                                           const char* password) {
    lt::onvifdevice::CServiceEndpoint endpoint(DeviceService(ip), CAMERA_USER, password);
    if (auto offset = ClockOffsetSeconds(ip)) {
        endpoint.SetClockOffset(milliseconds(std::llround(*offset * 1000.0)));
    }
    auto information = endpoint.Ask<lt::onvif::DeviceInformation>(
        lt::onvif::GetDeviceInformation{}, true, lt::http::Limits{},
        lt::onvif::ParseGetDeviceInformationResponse);
    if (!information) {
        return std::nullopt;
    }
    return *information.value;
}

bool TakesLogin(const std::string& ip, const char* password) {
    return InformationFor(ip, password).has_value();
}

// The cameras' Hello and Bye as they cross the PC's segment: a camera that
// really restarts says Bye from its address and Hello once it is back.
class Announcements {
public:
    // Joined on the PC's address on the main segment.
    Announcements() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(lt::onvif::DISCOVERY_PORT);
        ip_mreq membership{};
        inet_pton(AF_INET, lt::onvif::DISCOVERY_GROUP, &membership.imr_multiaddr);
        inet_pton(AF_INET, "192.168.77.2", &membership.imr_interface);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Announcements() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    bool Listening() const { return m_fd >= 0; }

    // "Hello 192.168.77.51" or "Bye 192.168.77.51" for each announcement
    // heard so far, by the address it came from, oldest first.
    const std::vector<std::string>& Heard() {
        char datagram[65536];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = recvfrom(m_fd, datagram, sizeof datagram, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0) {
                break;
            }
            char address[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            const std::string_view text(datagram, static_cast<size_t>(got));
            if (lt::onvif::ParseHello(text)) {
                m_heard.push_back(std::string("Hello ") + address);
            } else if (lt::onvif::ParseBye(text)) {
                m_heard.push_back(std::string("Bye ") + address);
            }
        }
        return m_heard;
    }

    // True once `first` and then `second` were heard since `since` entries.
    bool HeardInOrder(size_t since, const std::string& first, const std::string& second) {
        const std::vector<std::string>& heard = Heard();
        auto at = std::find(heard.begin() + static_cast<long>(std::min(since, heard.size())),
                            heard.end(), first);
        return at != heard.end() && std::find(at + 1, heard.end(), second) != heard.end();
    }

private:
    int m_fd;
    std::vector<std::string> m_heard;
};

// The texts of the details dialog of the listed device at `ip`, opened
// from its row's menu and closed again.
std::map<std::string, std::string> DetailsOf(const std::string& ip) {
    LanSession& s = Session();
    std::map<std::string, std::string> texts;
    OnWindow dialog("device_local_info_wnd", [&](CWindowWnd* window, CPaintManagerUI& pm) {
        for (const char* name : {"devtypeedit", "makeredit", "modeledit", "serialedit",
                                 "hardwareedit", "clockedit", "macedit", "versionedit"}) {
            if (CControlUI* edit = pm.FindControl(name)) {
                texts[name] = std::string(edit->GetText());
            }
        }
        Click(window->GetHWND(), pm.FindControl("cancelbtn"));
    });
    const char* entry = s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Offline" ? "menu_local_info"
                                                                            : "menu_remote_info";
    EXPECT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(ip), entry)) << ip;
    EXPECT_TRUE(WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran()) << ip;
    return texts;
}

// The row menu's command `item` for the devices `ips`, ticked as a user
// ticks them: the right-click that opens the menu on the first one ticks
// its row (the device list's menu toggles the tick of the row it opens on),
// so the others are ticked by their boxes before.
::testing::AssertionResult MenuCommandForTicked(const std::vector<std::string>& ips,
                                                const char* item) {
    LanSession& s = Session();
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {ips.begin() + 1, ips.end()});
    const int row = s.DeviceRow(ips.front());
    if (row < 0 || !s.MenuCommand(s.DeviceList(), row, item)) {
        return ::testing::AssertionFailure() << "no " << item << " in the menu of " << ips.front();
    }
    for (const std::string& ip : ips) {
        if (!LanSession::Ticked(s.DeviceList(), s.DeviceRow(ip))) {
            return ::testing::AssertionFailure() << ip << " is not ticked";
        }
    }
    return ::testing::AssertionSuccess();
}

bool AllOnline(const std::vector<std::string>& ips, milliseconds limit) {
    LanSession& s = Session();
    return WaitFor(
        [&] {
            return std::all_of(ips.begin(), ips.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online";
            });
        },
        limit);
}

std::string Describe(const std::vector<std::string>& ips, int column) {
    std::string text;
    for (const std::string& ip : ips) {
        text += (text.empty() ? "" : "; ") + ip + ": " + Session().DeviceCell(ip, column);
    }
    return text;
}

// The seconds a text tells after `lead`, as in "Time set: -420.3 s → +0.2 s".
std::optional<double> SecondsAfter(const std::string& text, const std::string& lead) {
    const size_t at = text.find(lead);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    try {
        return std::stod(text.substr(at + lead.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The ONVIF cameras the journeys add.
const std::vector<std::string> LISTED = Hosts({51, 52, 53, 54, 55, 57});

}  // namespace

// One search lists the native devices, then the ONVIF cameras with their
// mark and no MAC or version before a login; the camera that answers both
// searches is one native row.
TEST(OnvifJourney, TheSearchListsCamerasBesideTheNativeDevicesOncePerDevice) {
    LanSession& s = Session();
    const std::vector<std::string> found = s.Search();
    CListUI* list = s.SearchList();
    int lastNative = -1;
    int firstCamera = list->GetCount();
    for (int row = 0; row < list->GetCount(); ++row) {
        if (LanSession::Cell(list, row, SEARCH_KIND_COLUMN) == ONVIF_MARK) {
            firstCamera = std::min(firstCamera, row);
        } else {
            lastNative = row;
        }
    }
    EXPECT_LT(lastNative, firstCamera) << "a camera is listed among the native devices";
    for (const std::string& ip : OnvifCameras()) {
        SCOPED_TRACE(ip);
        const int row = LanSession::RowOf(list, SEARCH_IP_COLUMN, ip);
        ASSERT_GE(row, 0) << "not found";
        EXPECT_EQ(LanSession::Cell(list, row, SEARCH_KIND_COLUMN), ONVIF_MARK);
        EXPECT_EQ(LanSession::Cell(list, row, SEARCH_HTTP_PORT_COLUMN), "80");
        EXPECT_EQ(LanSession::Cell(list, row, SEARCH_MAC_COLUMN), "");
        EXPECT_EQ(LanSession::Cell(list, row, SEARCH_VERSION_COLUMN), "");
    }
    const std::string both = Lan(BOTH_PROTOCOLS);
    EXPECT_EQ(std::count(found.begin(), found.end(), both), 1) << "one row for " << both;
    const int row = LanSession::RowOf(list, SEARCH_IP_COLUMN, both);
    ASSERT_GE(row, 0);
    EXPECT_EQ(LanSession::Cell(list, row, SEARCH_KIND_COLUMN), "IPC");
    EXPECT_NE(LanSession::Cell(list, row, SEARCH_MAC_COLUMN), "");
}

// "Add Selected…" with the cameras' login typed into the dialog: they come
// online with the MAC and version their login told, except the one whose
// password is another, which is offline for a wrong login and comes online
// once "Change Login…" gives it its own.
TEST(OnvifJourney, AddedCamerasComeOnlineAndAWrongLoginIsMendedByChangeLogin) {
    LanSession& s = Session();
    s.AddFromSearchWithLogin(LISTED, CAMERA_USER, CAMERA_PASSWORD);
    s.AddFromSearch({Lan(BOTH_PROTOCOLS)});
    const struct {
        int host;
        const char* version;
    } cameras[] = {{51, "2.4.1"}, {53, "2.4.1"}, {54, "3.0.0"}, {55, "2.3.9"}, {57, "3.0.0"}};
    for (const auto& c : cameras) {
        const std::string ip = Lan(c.host);
        SCOPED_TRACE(ip);
        ASSERT_GE(s.DeviceRow(ip), 0) << "not listed";
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT))
            << s.DeviceCell(ip, DEVICE_STATUS_COLUMN) << " "
            << LanSession::CellTip(s.DeviceList(), s.DeviceRow(ip), DEVICE_STATUS_COLUMN);
        EXPECT_EQ(s.DeviceCell(ip, DEVICE_KIND_COLUMN), ONVIF_MARK);
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_VERSION_COLUMN, c.version, ONLINE_LIMIT))
            << s.DeviceCell(ip, DEVICE_VERSION_COLUMN);
        EXPECT_NE(s.DeviceCell(ip, DEVICE_MAC_COLUMN), "");
    }
    EXPECT_TRUE(
        s.WaitForDeviceCell(Lan(BOTH_PROTOCOLS), DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
    EXPECT_EQ(s.DeviceCell(Lan(BOTH_PROTOCOLS), DEVICE_KIND_COLUMN), "IPC");

    // The wrong login says so, not just "Offline".
    const std::string carPark = Lan(52);
    ASSERT_GE(s.DeviceRow(carPark), 0);
    std::string tip;
    EXPECT_TRUE(WaitFor(
        [&] {
            tip = LanSession::CellTip(s.DeviceList(), s.DeviceRow(carPark), DEVICE_STATUS_COLUMN);
            return s.DeviceCell(carPark, DEVICE_STATUS_COLUMN) == "Offline" && !tip.empty();
        },
        ONLINE_LIMIT))
        << s.DeviceCell(carPark, DEVICE_STATUS_COLUMN);
    EXPECT_NE(tip.find("name or password"), std::string::npos) << tip;

    OnWindow login("user_info_wnd", [](CWindowWnd* dialog, CPaintManagerUI& pm) {
        Type(dialog->GetHWND(), pm.FindControl("user_edit"), CAMERA_USER);
        Type(dialog->GetHWND(), pm.FindControl("pwd_edit"), CAR_PARK_PASSWORD);
        Click(dialog->GetHWND(), pm.FindControl("okbtn"));
    });
    ASSERT_TRUE(MenuCommandForTicked({carPark}, "menu_change_login"));
    ASSERT_TRUE(WaitFor([&] { return login.Done(); }, milliseconds(8000)) && login.Ran())
        << "hint: " << s.Find("searchhintlbl")->GetText().c_str()
        << "; open: " << (VisibleWindowOf("user_info_wnd") != nullptr);
    EXPECT_TRUE(s.WaitForDeviceCell(carPark, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT))
        << LanSession::CellTip(s.DeviceList(), s.DeviceRow(carPark), DEVICE_STATUS_COLUMN);
    EXPECT_TRUE(s.WaitForDeviceCell(carPark, DEVICE_VERSION_COLUMN, "3.0.0", ONLINE_LIMIT));
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// A camera's details add what its device service told: maker, model,
// serial number and how far its clock is off; the device that speaks both
// protocols says so.
TEST(OnvifJourney, TheDetailsOfACameraShowItsMakerModelSerialAndClock) {
    ASSERT_TRUE(AllOnline(LISTED, ONLINE_LIMIT)) << Describe(LISTED, DEVICE_STATUS_COLUMN);
    const struct {
        int host;
        const char* model;
        const char* serial;
        const char* clock;
    } cases[] = {
        {51, "TC100", "NG-5101", "7 min slow"},
        {52, "TC200", "NG-5202", "3 min fast"},
        {55, "TC100", "NG-5505", "1 h 2 min fast"},
    };
    for (const auto& c : cases) {
        const std::string ip = Lan(c.host);
        SCOPED_TRACE(ip);
        std::map<std::string, std::string> shown = DetailsOf(ip);
        EXPECT_EQ(shown["devtypeedit"], ONVIF_MARK);
        EXPECT_EQ(shown["makeredit"], "Northgate Optics");
        EXPECT_EQ(shown["modeledit"], c.model);
        EXPECT_EQ(shown["serialedit"], c.serial);
        EXPECT_EQ(shown["clockedit"], c.clock);
        EXPECT_EQ(shown["macedit"], Session().DeviceCell(ip, DEVICE_MAC_COLUMN));
    }
    EXPECT_EQ(DetailsOf(Lan(BOTH_PROTOCOLS))["devtypeedit"], "IPC \u00B7 also speaks ONVIF");
}

// From the device list's network dialog: the camera that takes the change
// is found again at its new address and its row says it was verified there;
// the one that comes back at its old address has its row say the change
// failed because it was refused, and stays listed where it is.
TEST(OnvifJourney, AnAddressChangeIsVerifiedAndARefusedOneIsReportedAsSuch) {
    LanSession& s = Session();
    const struct {
        int from;
        int to;
        bool taken;
    } cases[] = {{53, 63, true}, {54, 64, false}};
    for (const auto& c : cases) {
        const std::string from = Lan(c.from);
        const std::string to = Lan(c.to);
        SCOPED_TRACE(from + " to " + to);
        ASSERT_TRUE(s.WaitForDeviceCell(from, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
        OnWindow dialog("networkconfig_wnd", [&](CWindowWnd* window, CPaintManagerUI& pm) {
            // The camera's settings are read on a worker first.
            auto* config = dynamic_cast<CNetWorkConfigWnd*>(window);
            WaitFor([config] { return config != nullptr && !config->IsExchanging(); },
                    milliseconds(8000));
            Type(window->GetHWND(), pm.FindControl("ipedit"), to);
            ApplyNetworkChange(window, pm);
        });
        ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(from), "menu_network"));
        ASSERT_TRUE(WaitFor([&] { return dialog.Done(); }, milliseconds(12000)) && dialog.Ran());
        const std::string listedAt = c.taken ? to : from;
        const std::string outcome = c.taken ? "Network change verified" : "Network change failed";
        ASSERT_TRUE(s.WaitForDeviceCell(listedAt, DEVICE_PROGRESS_COLUMN, outcome, CHANGE_LIMIT))
            << "at " << listedAt << ": " << s.DeviceCell(listedAt, DEVICE_PROGRESS_COLUMN)
            << "; at " << to << ": " << s.DeviceCell(to, DEVICE_PROGRESS_COLUMN) << " / "
            << s.DeviceCell(to, DEVICE_STATUS_COLUMN);
        EXPECT_LT(s.DeviceRow(c.taken ? from : to), 0);
        // The log says why.
        std::string logged;
        for (const lt::site::LogEntry& entry : lt::apptest::WindowProbe::SiteLog(s.Window())) {
            if (entry.device.toStdString() == listedAt &&
                entry.action == lt::site::log_action::NETWORK_CHANGED) {
                logged = entry.detail.toStdString();
            }
        }
        EXPECT_EQ(logged, c.taken ? "Verified: the device logged in at " + to + " with its MAC"
                                  : "Failed: the device came back at its old address " + from +
                                        ": it refused the change");
        EXPECT_TRUE(s.WaitForDeviceCell(listedAt, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
        // The next search finds the camera where its row says it is.
        const std::vector<std::string> found = s.Search();
        EXPECT_EQ(std::count(found.begin(), found.end(), listedAt), 1);
        EXPECT_EQ(std::count(found.begin(), found.end(), c.taken ? from : to), 0);
    }
}

// A restart and a factory restore of cameras: each really goes (its Bye is
// heard) and comes back (its Hello), and its row comes online again. The
// restore's question says that the camera keeps its network settings.
TEST(OnvifJourney, RestartAndSoftRestoreBringTheCamerasBackOnline) {
    LanSession& s = Session();
    Announcements announcements;
    ASSERT_TRUE(announcements.Listening());
    const struct {
        int host;
        const char* command;
    } cases[] = {{51, "menu_restart"}, {55, "menu_default"}};
    for (const auto& c : cases) {
        const std::string ip = Lan(c.host);
        SCOPED_TRACE(ip + " " + c.command);
        ASSERT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
        const size_t since = announcements.Heard().size();
        s.TakeQuestions();
        ASSERT_TRUE(s.MenuCommand(s.DeviceList(), s.DeviceRow(ip), c.command));
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Offline", milliseconds(8000)))
            << s.DeviceCell(ip, DEVICE_STATUS_COLUMN);
        EXPECT_TRUE(
            WaitFor([&] { return announcements.HeardInOrder(since, "Bye " + ip, "Hello " + ip); },
                    CHANGE_LIMIT))
            << "the camera did not restart";
        EXPECT_TRUE(s.WaitForDeviceCell(ip, DEVICE_STATUS_COLUMN, "Online", ONLINE_LIMIT));
        const std::vector<std::string> questions = s.TakeQuestions();
        if (std::string(c.command) == "menu_default") {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_NE(questions[0].find(ip), std::string::npos) << questions[0];
            EXPECT_NE(questions[0].find("network settings are kept"), std::string::npos)
                << questions[0];
        }
    }
}

// Set Time for every ticked camera: each row tells the offset before and
// after, and each camera's clock, asked afresh, is within 2 s of this PC's.
TEST(OnvifJourney, SetTimeBringsEveryCameraClockWithinTwoSeconds) {
    LanSession& s = Session();
    const std::vector<std::string> cameras = Hosts({51, 52, 54, 55, 57, 63});
    ASSERT_TRUE(AllOnline(cameras, ONLINE_LIMIT)) << Describe(cameras, DEVICE_STATUS_COLUMN);
    // .55's restore took its clock back to an hour off.
    std::map<std::string, double> before;
    for (const std::string& ip : cameras) {
        std::optional<double> offset = ClockOffsetSeconds(ip);
        ASSERT_TRUE(offset.has_value()) << ip;
        before[ip] = *offset;
    }
    EXPECT_GT(std::abs(before[Lan(55)]), 3600.0);
    // Asked once for an NTP server for all: none, the clocks are set by hand.
    OnWindow ntp("ntp_server_wnd", [](CWindowWnd* window, CPaintManagerUI& pm) {
        Click(window->GetHWND(), pm.FindControl("okbtn"));
    });
    ASSERT_TRUE(MenuCommandForTicked(cameras, "menu_set_time"));
    ASSERT_TRUE(WaitFor([&] { return ntp.Done(); }, milliseconds(8000)) && ntp.Ran());
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(cameras.begin(), cameras.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_STATUS_COLUMN).rfind("Time set: ", 0) == 0;
            });
        },
        CHANGE_LIMIT))
        << Describe(cameras, DEVICE_STATUS_COLUMN);
    for (const std::string& ip : cameras) {
        SCOPED_TRACE(ip);
        const std::string shown = s.DeviceCell(ip, DEVICE_STATUS_COLUMN);
        const std::optional<double> told = SecondsAfter(shown, "Time set: ");
        const std::optional<double> after = SecondsAfter(shown, "\u2192 ");
        ASSERT_TRUE(told && after) << shown;
        EXPECT_NEAR(*told, before[ip], 2.0) << shown;
        EXPECT_LE(std::abs(*after), 2.0) << shown;
        const std::optional<double> now = ClockOffsetSeconds(ip);
        ASSERT_TRUE(now.has_value());
        EXPECT_LE(std::abs(*now), 2.0) << "the camera's clock is " << *now << " s off";
    }
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// Change Password… for two cameras, one of which answers SetUser as done
// but keeps its old password: the one that took it logs in with the new
// one, which the keyring of the saved site then holds; the other keeps the
// old one on the camera and in the keyring, and its row says so. The log
// never holds the new password.
TEST(OnvifJourney, ChangePasswordKeepsKeyringAndCamerasInStepWhenOneFails) {
    LanSession& s = Session();
    constexpr const char* NEW_PASSWORD = "Fresh-Pass#2027";
    const std::string changed = Lan(51);
    const std::string kept = Lan(57);
    // Their rows still tell the clock set before.
    ASSERT_TRUE(WaitFor(
        [&] {
            return s.ListedDevice(changed) != nullptr && s.ListedDevice(changed)->Online() != 0 &&
                   s.ListedDevice(kept) != nullptr && s.ListedDevice(kept)->Online() != 0;
        },
        ONLINE_LIMIT));
    // The site stays open for the rest of the day, in the HOME of this run
    // (e2e/run gives it one of its own).
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string sitePath = std::string(home) + "/onvif-site.json";
    SaveFromSiteMenu("menu_site_saveas", sitePath);
    const QString siteId = lt::site::LoadSiteFile(QString::fromStdString(sitePath)).site.id;
    lt::site::PasswordStore keyring;
    const auto stored = [&](const std::string& ip) {
        std::optional<QString> read;
        keyring.FetchAll(siteId, {QString::fromStdString(ip)},
                         [&](const QHash<QString, QString>& passwords) {
                             read = passwords.value(QString::fromStdString(ip));
                         });
        WaitFor([&] { return read.has_value(); }, milliseconds(5000));
        return read.value_or(QStringLiteral("(no answer)")).toStdString();
    };
    ASSERT_TRUE(WaitFor([&] { return stored(changed) == CAMERA_PASSWORD; }, milliseconds(10000)))
        << "the saved site's keyring holds " << stored(changed);
    ASSERT_EQ(stored(kept), CAMERA_PASSWORD);

    OnWindow dialog("new_password_wnd", [&](CWindowWnd* window, CPaintManagerUI& pm) {
        Type(window->GetHWND(), pm.FindControl("new_pwd_edit"), NEW_PASSWORD);
        Type(window->GetHWND(), pm.FindControl("confirm_pwd_edit"), NEW_PASSWORD);
        Click(window->GetHWND(), pm.FindControl("okbtn"));
    });
    ASSERT_TRUE(MenuCommandForTicked({changed, kept}, "menu_change_password"));
    ASSERT_TRUE(WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran());
    ASSERT_TRUE(WaitFor(
        [&] {
            return s.DeviceCell(changed, DEVICE_PROGRESS_COLUMN) == "Password changed" &&
                   s.DeviceCell(kept, DEVICE_PROGRESS_COLUMN) == "Password not changed";
        },
        CHANGE_LIMIT))
        << Describe({changed, kept}, DEVICE_PROGRESS_COLUMN) << " | "
        << Describe({changed, kept}, DEVICE_STATUS_COLUMN);
    const std::string tip =
        LanSession::CellTip(s.DeviceList(), s.DeviceRow(kept), DEVICE_PROGRESS_COLUMN);
    EXPECT_NE(tip.find("keep the old password"), std::string::npos) << tip;

    // The cameras, asked with logins of their own.
    EXPECT_TRUE(TakesLogin(changed, NEW_PASSWORD));
    EXPECT_FALSE(TakesLogin(changed, CAMERA_PASSWORD));
    EXPECT_TRUE(TakesLogin(kept, CAMERA_PASSWORD));
    EXPECT_FALSE(TakesLogin(kept, NEW_PASSWORD));
    // The keyring and the rows, logged in again with what each camera takes.
    EXPECT_TRUE(WaitFor([&] { return stored(changed) == NEW_PASSWORD; }, milliseconds(10000)))
        << stored(changed);
    EXPECT_EQ(stored(kept), CAMERA_PASSWORD);
    EXPECT_TRUE(AllOnline({changed, kept}, ONLINE_LIMIT))
        << Describe({changed, kept}, DEVICE_STATUS_COLUMN);
    ASSERT_NE(s.ListedDevice(changed), nullptr);
    ASSERT_NE(s.ListedDevice(kept), nullptr);
    EXPECT_EQ(s.ListedDevice(changed)->Password(), NEW_PASSWORD);
    EXPECT_EQ(s.ListedDevice(kept)->Password(), CAMERA_PASSWORD);
    for (const lt::site::LogEntry& entry : lt::apptest::WindowProbe::SiteLog(s.Window())) {
        EXPECT_FALSE(entry.detail.contains(QLatin1String(NEW_PASSWORD)))
            << entry.detail.toStdString();
    }
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

// A firmware batch of ONVIF cameras of two models (.58 to .61): the file
// the window offers for one model is refused for the other, which gets its
// own; the cameras that install their image come back reporting its
// version, and the one that refuses its image and the one whose upload is
// cut at 40 % fail with their reasons.
TEST(OnvifJourney, AFirmwareBatchGivesEachModelItsOwnFileAndFailuresTheirReasons) {
    LanSession& s = Session();
    const std::vector<std::string> cameras = Hosts({58, 59, 60, 61});
    if (LanSession::RowOf(s.SearchList(), SEARCH_IP_COLUMN, cameras.back()) < 0) {
        s.Search();
    }
    s.AddFromSearchWithLogin(cameras, CAMERA_USER, CAMERA_PASSWORD);
    // The login tells the model the confirmation groups by.
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(cameras.begin(), cameras.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online" &&
                       !s.DeviceCell(ip, DEVICE_MAC_COLUMN).empty();
            });
        },
        ONLINE_LIMIT))
        << Describe(cameras, DEVICE_STATUS_COLUMN);
    const std::string forTc100 = FirmwareFile("onvif/TC100_2.5.0.bin");
    const std::string forTc200 = FirmwareFile("onvif/TC200_3.1.0.bin");

    std::vector<std::string> models;
    std::string sharedHint;
    bool okWhileShared = true;
    OnWindow dialog("model_confirm_wnd", [&](CWindowWnd* window, CPaintManagerUI& pm) {
        pm.UpdateLayout();
        int tc100 = -1;
        int tc200 = -1;
        for (int i = 0;
             CControlUI* box = pm.FindControl(("confirmbox_" + std::to_string(i)).c_str()); ++i) {
            const std::string text(box->GetText());
            models.push_back(text);
            (text.rfind("Northgate Optics TC100 ", 0) == 0 ? tc100 : tc200) = i;
        }
        const auto control = [&](const char* name, int row) {
            return pm.FindControl((std::string(name) + "_" + std::to_string(row)).c_str());
        };
        if (tc100 < 0 || tc200 < 0) {
            Click(window->GetHWND(), pm.FindControl("cancelbtn"));
            return;
        }
        // The window's file is offered for the first model, and is its.
        Click(window->GetHWND(), control("confirmbox", tc100));
        // The same file for the other model is refused.
        s.ChooseFile(forTc100);
        Click(window->GetHWND(), control("choosebtn", tc200));
        Click(window->GetHWND(), control("confirmbox", tc200));
        sharedHint = std::string(pm.FindControl("hintlbl")->GetText());
        okWhileShared = pm.FindControl("okbtn")->IsEnabled();
        // Its own file, confirmed anew.
        s.ChooseFile(forTc200);
        Click(window->GetHWND(), control("choosebtn", tc200));
        Click(window->GetHWND(), control("confirmbox", tc200));
        Click(window->GetHWND(), pm.FindControl("okbtn"));
    });
    StartUpgrade(forTc100, cameras);
    ASSERT_TRUE(WaitFor([&] { return dialog.Done(); }, milliseconds(8000)) && dialog.Ran())
        << "no confirmation of the models";
    EXPECT_TRUE(s.TakeMessages().empty());
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models, (std::vector<std::string>{
                          "Northgate Optics TC100 \u00B7 3 cameras: the file is for this model",
                          "Northgate Optics TC200 \u00B7 1 camera: the file is for this model"}));
    EXPECT_EQ(sharedHint,
              "One file goes to one model: Northgate Optics TC100 and Northgate Optics TC200 "
              "have the same file.");
    EXPECT_FALSE(okWhileShared);

    const struct {
        int host;
        const char* progress;
        const char* version;  // reported afterwards
        const char* reason;   // in the row's tip
    } cases[] = {
        {58, "Upgrade Success.", "2.5.0", ""},
        {59, "Upgrade Success.", "3.1.0", ""},
        {60, "Upgrade Failed.", "2.4.1", "came back with its old firmware version 2.4.1"},
        {61, "Upgrade Failed.", "2.4.1", "the upload of the image broke off at "},
    };
    const bool ended = WaitFor(
        [&] {
            bool all = true;
            for (const auto& c : cases) {
                const std::string ip = Lan(c.host);
                all = all && s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN) == c.progress &&
                      s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online" &&
                      s.DeviceCell(ip, DEVICE_VERSION_COLUMN) == c.version;
            }
            return all;
        },
        UPGRADE_LIMIT);
    for (const auto& c : cases) {
        const std::string ip = Lan(c.host);
        SCOPED_TRACE(ip);
        const std::string tip =
            LanSession::CellTip(s.DeviceList(), s.DeviceRow(ip), DEVICE_PROGRESS_COLUMN);
        EXPECT_TRUE(ended) << s.DeviceCell(ip, DEVICE_STATUS_COLUMN) << ", "
                           << s.DeviceCell(ip, DEVICE_VERSION_COLUMN) << ", "
                           << s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN) << " (" << tip << ")";
        EXPECT_NE(tip.find(c.reason), std::string::npos) << tip;
        const std::optional<lt::onvif::DeviceInformation> told =
            InformationFor(ip, CAMERA_PASSWORD);
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->firmwareVersion, c.version);
    }
    if (!s.Find("upgradeallbtn")->IsEnabled()) {
        // A batch that ends with rows still ticked leaves by the stop button.
        s.ClickOn("stopupgradebtn");
    }
    EXPECT_TRUE(UpgradeModeLeft());
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});
}

}  // namespace lt::e2e
