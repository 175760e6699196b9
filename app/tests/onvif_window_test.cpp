// ONVIF cameras in the real main window: found by its search beside the
// native devices (emulated ones on loopback), shown with their mark, added
// with the login dialog by mouse and keyboard, kept online by their own
// protocol's keep-alive, and kept with their protocol by the site.
#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "jobs/device_protocols.h"
#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "app/tests/window_probe.h"
#include "app/user_info_wnd.h"
#include "device/tests/recording_protocol.h"
#include "device/upgrade_device.h"
#include "onvifdevice/onvif_protocol.h"
#include "site/site_file.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "ui/device_local_info_wnd.h"
#include "ui/list_rows.h"
#include "ui/network_config_wnd.h"
#include "site/activity_log.h"

namespace lt::apptest {
namespace {

using lt::discovery::FieldText;
using lt::discovery::ProtocolKind;

constexpr const char* CAMERA_MARK = "IPC \u00B7 ONVIF";

class OnvifWindow : public MainWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_startSite = m_dir.filePath("site.json");
        SetMessageBoxHook([](HWND, const CDuiString&, const CDuiString&, UINT) { return IDOK; });
        m_onvif.loginSession.store(41);
        SetOnvifProtocolForTests(&m_onvif);
        MainWindowTest::SetUp();
        PointSearchAtTheLan();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetOnvifProtocolForTests(nullptr);
        SetMessageBoxHook(nullptr);
    }

    // Both searches go to the emulator on loopback.
    void PointSearchAtTheLan() {
        Window().SetSearchEndpointsForTests(
            m_lan.Endpoints(), SEARCH_IDLE,
            lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                           m_lan.Emulator().OnvifDiscoveryPort(), false});
    }

    // A native recorder, a camera that speaks only ONVIF and a recorder
    // that speaks both, found by one search.
    void FindTheMixedLan() {
        ASSERT_GE(AddDevice("127.0.0.2", DEV_TYPE_NVR), 0);
        lt::devsim::DeviceConfig camera = lt::testing::DeviceAt("127.0.0.5", DEV_TYPE_IPC);
        camera.protocols = lt::devsim::Protocols::Onvif;
        camera.httpPort = 8080;
        ASSERT_GE(m_lan.Add(camera), 0);
        lt::devsim::DeviceConfig dual = lt::testing::DeviceAt("127.0.0.6", DEV_TYPE_NVR);
        dual.protocols = lt::devsim::Protocols::Both;
        dual.httpPort = 8081;
        ASSERT_GE(m_lan.Add(dual), 0);
        // The WS-Discovery socket is bound with the first ONVIF device.
        PointSearchAtTheLan();
        SearchAndWait();
    }

    int RowOf(CListUI* list, const char* ip, int column = SEARCH_IP_COLUMN) {
        for (int row = 0; row < list->GetCount(); ++row) {
            if (Cell(list, row, column) == ip) {
                return row;
            }
        }
        return -1;
    }

    // Ticks a search row with a press on its tick box, as the mouse gives it.
    void TickWithTheMouse(int row) {
        Window().PaintManager().UpdateLayout();
        CCheckBoxUI* tick = RowTickBox(SearchList(), row);
        ASSERT_NE(tick, nullptr);
        const RECT& rc = tick->GetPos();
        QTest::mouseClick(Window().GetHWND(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        ASSERT_TRUE(RowTicked(SearchList(), row));
    }

    // The program's ONVIF protocol, but one of this test's own: a window
    // that goes abandons the logins of the program's one for good. It
    // outlives the window (TearDown).
    void UseAFreshOnvifProtocol() {
        m_ownOnvif = std::make_unique<lt::onvifdevice::COnvifProtocol>();
        SetOnvifProtocolForTests(m_ownOnvif.get());
    }

    lt::testing::CRecordingProtocol m_onvif;
    std::unique_ptr<lt::onvifdevice::COnvifProtocol> m_ownOnvif;
    QTemporaryDir m_dir;
};

// One row per device: the camera with its mark and the port of its XAddr,
// no MAC or version yet; the device that answered both searches once, as
// the native recorder it also is.
TEST_F(OnvifWindow, TheSearchListsCamerasBesideTheNativeDevicesOncePerDevice) {
    FindTheMixedLan();
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(Text("searchhintlbl"), "3 devices found");
    const struct {
        const char* ip;
        const char* kind;
        const char* httpPort;
        bool hasMac;
    } rows[] = {
        {"127.0.0.2", "NVR", "80", true},
        {"127.0.0.6", "NVR", "8081", true},
        {"127.0.0.5", CAMERA_MARK, "8080", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ip);
        const int row = RowOf(list, r.ip);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(list, row, SEARCH_KIND_COLUMN), r.kind);
        EXPECT_EQ(Cell(list, row, SEARCH_HTTP_PORT_COLUMN), r.httpPort);
        EXPECT_EQ(Cell(list, row, SEARCH_MAC_COLUMN).empty(), !r.hasMac);
        EXPECT_EQ(Cell(list, row, SEARCH_VERSION_COLUMN).empty(), !r.hasMac);
    }
    // The camera comes after the native devices.
    EXPECT_EQ(RowOf(list, "127.0.0.5"), 2);
}

// Ticked and added with the login dialog, the camera is reached through the
// ONVIF protocol: online while its keep-alive answers, offline when it
// stops, and saved and reopened as an ONVIF device.
TEST_F(OnvifWindow, AnAddedCameraIsReachedByOnvifAndTheSiteKeepsIt) {
    FindTheMixedLan();
    const int cameraRow = RowOf(SearchList(), "127.0.0.5");
    ASSERT_GE(cameraRow, 0);
    TickWithTheMouse(cameraRow);
    TickWithTheMouse(RowOf(SearchList(), "127.0.0.6"));
    AddTickedWithLogin("Cam#1", "operator");
    ASSERT_EQ(DeviceList()->GetCount(), 2);
    const int camera = Cell(DeviceList(), 0, DEVICE_IP_COLUMN) == "127.0.0.5" ? 0 : 1;
    const int dual = 1 - camera;
    EXPECT_EQ(Cell(DeviceList(), camera, DEVICE_KIND_COLUMN), CAMERA_MARK);
    EXPECT_EQ(Cell(DeviceList(), dual, DEVICE_KIND_COLUMN), "NVR");
    ASSERT_TRUE(WaitForStatus(camera, "Online"));
    // Only the camera went to the ONVIF protocol, at its XAddr's port.
    const std::vector<std::string> calls = m_onvif.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Login 127.0.0.5:8080 operator");
    for (const std::string& call : calls) {
        EXPECT_EQ(call.find("127.0.0.6"), std::string::npos) << call;
    }
    EXPECT_EQ(KindOf(*Devices()[static_cast<size_t>(camera)]), ProtocolKind::Onvif);
    EXPECT_EQ(KindOf(*Devices()[static_cast<size_t>(dual)]), ProtocolKind::Native);

    m_onvif.alive.store(false);
    EXPECT_TRUE(WaitForStatus(camera, "Offline"));
    m_onvif.alive.store(true);
    EXPECT_TRUE(WaitForStatus(camera, "Online"));

    // Saved with its protocol, and listed again as a camera at the next start.
    ASSERT_TRUE(WaitFor([this] {
        const lt::site::SiteLoad load = lt::site::LoadSiteFile(m_startSite);
        return load.site.devices.size() == 2;
    }));
    for (const lt::site::SiteDevice& saved : lt::site::LoadSiteFile(m_startSite).site.devices) {
        EXPECT_EQ(saved.protocol, saved.ip == "127.0.0.5" ? ProtocolKind::Onvif
                                                           : ProtocolKind::Native)
            << saved.ip;
    }
    Click("closebtn");
    DestroyWindowNow();
    m_onvif.Reset();
    m_onvif.loginSession.store(42);
    MainWindowTest::SetUp();
    ASSERT_TRUE(WaitFor([this] { return DeviceList()->GetCount() == 2; }));
    const int reopened = Cell(DeviceList(), 0, DEVICE_IP_COLUMN) == "127.0.0.5" ? 0 : 1;
    EXPECT_EQ(Cell(DeviceList(), reopened, DEVICE_KIND_COLUMN), CAMERA_MARK);
    ASSERT_TRUE(WaitForStatus(reopened, "Online"));
    ASSERT_FALSE(m_onvif.Calls().empty());
    EXPECT_EQ(m_onvif.Calls().front(), "Login 127.0.0.5:8080 operator");
}

// With the program's own ONVIF protocol the camera logs in to its device
// service: online, with the MAC and version its login told, which the next
// search shows in the camera's row too.
TEST_F(OnvifWindow, TheProgramsOnvifProtocolLogsTheCameraIn) {
    SetOnvifProtocolForTests(nullptr);
    FindTheMixedLan();
    const int cameraRow = RowOf(SearchList(), "127.0.0.5");
    ASSERT_GE(cameraRow, 0);
    TickWithTheMouse(cameraRow);
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    const lt::devsim::DeviceSnapshot camera = m_lan.Emulator().Snapshot(1);
    EXPECT_TRUE(WaitFor([&] { return Cell(DeviceList(), 0, DEVICE_MAC_COLUMN) == camera.config.mac; }))
        << Cell(DeviceList(), 0, DEVICE_MAC_COLUMN);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_VERSION_COLUMN), camera.config.version);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_KIND_COLUMN), CAMERA_MARK);
    // The camera's device service saw the login, not the SDK port.
    bool askedOverOnvif = false;
    for (const std::string& operation : m_lan.Emulator().Operations(1)) {
        askedOverOnvif = askedOverOnvif || operation.rfind("ONVIF ", 0) == 0;
    }
    EXPECT_TRUE(askedOverOnvif);
    // The next search shows the camera's MAC and version from that login.
    SearchAndWait();
    const int again = RowOf(SearchList(), "127.0.0.5");
    ASSERT_GE(again, 0);
    EXPECT_EQ(Cell(SearchList(), again, SEARCH_MAC_COLUMN), camera.config.mac);
    EXPECT_EQ(Cell(SearchList(), again, SEARCH_KIND_COLUMN), CAMERA_MARK);
}

// A sorted list keeps each row's protocol with it: the mark stays on the
// camera's row, and the camera ticked there is added as a camera; so does
// a new search into the sorted list.
TEST_F(OnvifWindow, SortingKeepsEachRowsProtocol) {
    FindTheMixedLan();
    CListUI* list = SearchList();
    const auto kindsByAddress = [&] {
        std::vector<std::string> rows;
        for (int row = 0; row < list->GetCount(); ++row) {
            rows.push_back(Cell(list, row, SEARCH_IP_COLUMN) + " " +
                           Cell(list, row, SEARCH_KIND_COLUMN));
        }
        return rows;
    };
    const std::vector<std::string> descending = {"127.0.0.6 NVR",
                                                 std::string("127.0.0.5 ") + CAMERA_MARK,
                                                 "127.0.0.2 NVR"};
    Window().PaintManager().UpdateLayout();
    for (int click = 0; click < 2; ++click) {
        const RECT& rc = list->GetHeader()->GetItemAt(SEARCH_IP_COLUMN)->GetPos();
        QTest::mouseClick(Window().GetHWND(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        RunEventsFor(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Cell(list, 0, SEARCH_IP_COLUMN), "127.0.0.6") << "sorted by address, descending";
    EXPECT_EQ(kindsByAddress(), descending);
    SearchAndWait();
    EXPECT_EQ(kindsByAddress(), descending);

    TickWithTheMouse(RowOf(list, "127.0.0.5"));
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_KIND_COLUMN), CAMERA_MARK);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    EXPECT_EQ(m_onvif.Calls().front(), "Login 127.0.0.5:8080 admin");
}

// The details say which device is reached by ONVIF and which native one
// speaks it too.
TEST_F(OnvifWindow, TheDetailsNameTheProtocols) {
    FindTheMixedLan();
    for (const char* ip : {"127.0.0.2", "127.0.0.5", "127.0.0.6"}) {
        TickWithTheMouse(RowOf(SearchList(), ip));
    }
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    std::string shown;
    ModalWatch watch("device_local_info_wnd", [&](CWindowWnd* dialog) {
        shown = dynamic_cast<CDeviceLocalInfoWnd*>(dialog)
                    ->PaintManager()
                    .FindControl("devtypeedit")
                    ->GetText();
    });
    const struct {
        const char* ip;
        const char* kind;
    } cases[] = {
        {"127.0.0.2", "NVR"},
        {"127.0.0.5", CAMERA_MARK},
        {"127.0.0.6", "NVR \u00B7 also speaks ONVIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const int seen = watch.Seen();
        SelectRow(DeviceList(), RowOf(DeviceList(), c.ip, DEVICE_IP_COLUMN));
        TNotifyUI command;
        command.sType = "menu_local_info";
        command.pSender = DeviceList();
        Window().HandleNotification(command);
        ASSERT_TRUE(WaitFor([&] { return watch.Seen() == seen + 1; }));
        EXPECT_EQ(shown, c.kind);
    }
}

// The restore question of a camera says that its (soft) restore keeps the
// network settings; a native device's question stays as it was. No sends
// nothing.
TEST_F(OnvifWindow, TheRestoreQuestionOfACameraSaysItKeepsItsNetwork) {
    FindTheMixedLan();
    for (const char* ip : {"127.0.0.2", "127.0.0.5"}) {
        TickWithTheMouse(RowOf(SearchList(), ip));
    }
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 2);
    std::vector<std::string> questions;
    SetMessageBoxHook([&](HWND, const CDuiString& text, const CDuiString&, UINT) {
        questions.push_back(text);
        return IDNO;
    });
    const std::string lost = "? Its configuration will be lost.";
    const struct {
        const char* ip;
        std::string question;
    } cases[] = {
        {"127.0.0.2", "Restore factory settings of 127.0.0.2" + lost},
        {"127.0.0.5", "Restore factory settings of 127.0.0.5" + lost +
                          " Its network settings are kept, so it stays reachable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const int row = RowOf(DeviceList(), c.ip, DEVICE_IP_COLUMN);
        ASSERT_TRUE(WaitForStatus(row, "Online"));
        questions.clear();
        SelectRow(DeviceList(), row);
        TNotifyUI command;
        command.sType = "menu_default";
        command.pSender = DeviceList();
        Window().HandleNotification(command);
        EXPECT_EQ(questions, std::vector<std::string>{c.question});
    }
    for (const std::string& call : m_onvif.Calls()) {
        EXPECT_EQ(call.find("Restore"), std::string::npos) << call;
    }
}

// The details of a camera logged in by ONVIF add what its device service
// told: maker, model, serial number, hardware id and how far its clock is
// off, in rows below the others that still fit the dialog. A native
// device's details keep the dialog as it was.
TEST_F(OnvifWindow, TheDetailsOfACameraShowWhatItsDeviceServiceTold) {
    UseAFreshOnvifProtocol();
    ASSERT_GE(AddDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    lt::devsim::DeviceConfig camera = lt::testing::DeviceAt("127.0.0.5", DEV_TYPE_IPC);
    camera.protocols = lt::devsim::Protocols::Onvif;
    camera.httpPort = 8080;
    camera.onvif.clockOffsetSeconds = 361;
    camera.onvif.manufacturer = "Northgate Optics";
    camera.onvif.serial = "NG-0042";
    camera.onvif.hardware = "NG-H7";  // its model too
    ASSERT_GE(m_lan.Add(camera), 0);
    PointSearchAtTheLan();
    SearchAndWait();
    for (const char* ip : {"127.0.0.2", "127.0.0.5"}) {
        TickWithTheMouse(RowOf(SearchList(), ip));
    }
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 2);
    const int cameraRow = RowOf(DeviceList(), "127.0.0.5", DEVICE_IP_COLUMN);
    const int nvrRow = RowOf(DeviceList(), "127.0.0.2", DEVICE_IP_COLUMN);
    ASSERT_TRUE(WaitForStatus(cameraRow, "Online"))
        << Cell(DeviceList(), cameraRow, DEVICE_STATUS_COLUMN);
    ASSERT_TRUE(WaitForStatus(nvrRow, "Online"));

    struct Shown {
        bool moreRows = false;
        std::map<std::string, std::string> texts;
        bool fits = false;
    } shown;
    ModalWatch watch("device_local_info_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CDeviceLocalInfoWnd*>(window);
        dialog->PaintManager().UpdateLayout();
        shown.moreRows = dialog->PaintManager().FindControl("morerows")->IsVisible();
        for (const char* name :
             {"devtypeedit", "makeredit", "modeledit", "serialedit", "hardwareedit", "clockedit"}) {
            shown.texts[name] = dialog->PaintManager().FindControl(name)->GetText();
        }
        RECT client{};
        GetClientRect(dialog->GetHWND(), &client);
        shown.fits = dialog->PaintManager().FindControl("okbtn")->GetPos().bottom <= client.bottom &&
                     dialog->PaintManager().FindControl("makeredit")->GetPos().top >=
                         dialog->PaintManager().FindControl("deviceidedit")->GetPos().bottom;
    });
    const auto openDetails = [&](int row) {
        const int seen = watch.Seen();
        SelectRow(DeviceList(), row);
        TNotifyUI command;
        command.sType = "menu_local_info";
        command.pSender = DeviceList();
        Window().HandleNotification(command);
        ASSERT_TRUE(WaitFor([&] { return watch.Seen() == seen + 1; }));
    };

    openDetails(cameraRow);
    EXPECT_TRUE(shown.moreRows);
    EXPECT_TRUE(shown.fits);
    const std::map<std::string, std::string> expected = {
        {"devtypeedit", CAMERA_MARK},
        {"makeredit", "Northgate Optics"},
        {"modeledit", "NG-H7"},
        {"serialedit", "NG-0042"},
        {"hardwareedit", "HW-1.0"},
        {"clockedit", "6 min fast"},
    };
    EXPECT_EQ(shown.texts, expected);

    openDetails(nvrRow);
    EXPECT_FALSE(shown.moreRows);
    EXPECT_EQ(shown.texts["devtypeedit"], "NVR");
}

// A camera's address change from the device list is checked after its
// restart: found again at its new address with its MAC, or back at its old
// one, the change refused; the row and the log say which, and a refused
// camera is reached where it is again.
TEST_F(OnvifWindow, ACamerasAddressChangeIsVerifiedAfterItsReturn) {
    UseAFreshOnvifProtocol();
    const struct {
        const char* name;
        const char* from;
        const char* to;
        bool refuses;
        const char* progress;
        const char* logged;
        const char* listedAt;
    } cases[] = {
        {"taken", "127.0.0.21", "127.0.0.31", false, "Network change verified",
         "Verified: the device logged in at 127.0.0.31 with its MAC", "127.0.0.31"},
        {"refused", "127.0.0.22", "127.0.0.32", true, "Network change failed",
         "Failed: the device came back at its old address 127.0.0.22: it refused the change",
         "127.0.0.22"},
    };
    for (const auto& c : cases) {
        lt::devsim::DeviceConfig camera = lt::testing::DeviceAt(c.from, DEV_TYPE_IPC);
        camera.protocols = lt::devsim::Protocols::Onvif;
        camera.httpPort = 8080;
        camera.faults.onvifRebootOnNetworkChange = !c.refuses;
        camera.faults.onvifRefuseNetworkChange = c.refuses;
        // Away long enough for its absence to be seen, as a real restart is.
        camera.rebootMs = 2000;
        ASSERT_GE(m_lan.Add(camera), 0);
    }
    PointSearchAtTheLan();
    SearchAndWait();
    for (const auto& c : cases) {
        TickWithTheMouse(RowOf(SearchList(), c.from));
    }
    AddTickedWithLogin("");
    ASSERT_EQ(DeviceList()->GetCount(), 2);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = RowOf(DeviceList(), c.from, DEVICE_IP_COLUMN);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(WaitForStatus(row, "Online"));
        const std::string to = c.to;
        bool applied = false;
        QTimer::singleShot(0, [to, &applied] {
            ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("networkconfig_wnd") != nullptr; }));
            auto* dialog = dynamic_cast<CNetWorkConfigWnd*>(VisibleWindowOf("networkconfig_wnd"));
            ASSERT_NE(dialog, nullptr);
            // The camera's settings are read on a worker first.
            ASSERT_TRUE(WaitFor([dialog] {
                return !dialog->IsExchanging() &&
                       !std::string(dialog->PaintManager().FindControl("ipedit")->GetText())
                            .empty();
            }));
            dialog->PaintManager().FindControl("ipedit")->SetText(to.c_str());
            dialog->RefreshApplyButton();
            // The dialog closes itself once the camera took the change.
            applied = dialog->ApplyChanges();
        });
        SetMenuFromSearchList(false);
        SelectRow(DeviceList(), row);
        Window().SendMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
        ASSERT_TRUE(applied);
        ASSERT_TRUE(WaitFor(
            [&] { return Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN) == c.progress; },
            std::chrono::seconds(60)))
            << Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN);
        const lt::site::LogEntry last = WindowProbe::SiteLog(Window()).back();
        EXPECT_EQ(last.action.toStdString(), lt::site::log_action::NETWORK_CHANGED);
        EXPECT_EQ(last.detail.toStdString(), c.logged);
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_IP_COLUMN), c.listedAt);
        EXPECT_TRUE(WaitForStatus(row, "Online"));
    }
}

// A broadcast change frame reaches only devices of the native search: a
// camera row takes neither the search list's network dialog nor "Assign
// Addresses…", and says where its network is changed.
TEST_F(OnvifWindow, NoBroadcastChangeGoesToACameraRow) {
    FindTheMixedLan();
    const int cameraRow = RowOf(SearchList(), "127.0.0.5");
    TickWithTheMouse(cameraRow);
    Click("assignbtn");
    EXPECT_EQ(Text("searchhintlbl"),
              "ONVIF cameras are left out: their addresses are changed from the device list.");

    // The search list's network dialog does not open for the camera's row.
    ModalWatch network("networkconfig_wnd");
    SetMenuFromSearchList(true);
    SelectRow(SearchList(), cameraRow);
    TNotifyUI command;
    command.sType = "menu_network";
    command.pSender = SearchList();
    Window().HandleNotification(command);
    ASSERT_TRUE(WaitFor([this] {
        return Text("searchhintlbl") ==
               "An ONVIF camera's network is changed from the device list: add it first.";
    }));
    EXPECT_EQ(network.Seen(), 0);
    // The native recorder's row still opens it.
    SelectRow(SearchList(), RowOf(SearchList(), "127.0.0.2"));
    Window().HandleNotification(command);
    EXPECT_TRUE(WaitFor([&] { return network.Seen() == 1; }));
}

}  // namespace
}  // namespace lt::apptest
