// Set Time in the real main window: ticked emulated ONVIF cameras and a
// native recorder, the context menu opened and used with the mouse, the
// cameras' clocks set through the program's own ONVIF protocol.
#include <netinet/in.h>

#include <QTest>
#include <QTimer>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "app/tests/window_probe.h"
#include "app/user_info_wnd.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace lt::apptest {
namespace {

using lt::toolkit::testing::MouseClickIn;

class SettingsWindow : public MainWindowTest {
protected:
    void SetUp() override {
        SetMessageBoxHook([](HWND, const CDuiString&, const CDuiString&, UINT) { return IDOK; });
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
    }

    // Emulated ONVIF cameras at `ips`, clocks `offsets` seconds off the
    // host's, found by a search and added with the default login.
    void ListCameras(const std::vector<std::pair<const char*, int64_t>>& cameras) {
        for (const auto& [ip, offset] : cameras) {
            lt::devsim::DeviceConfig camera = lt::testing::DeviceAt(ip, DEV_TYPE_IPC);
            camera.protocols = lt::devsim::Protocols::Onvif;
            camera.httpPort = 8080;
            camera.onvif.clockOffsetSeconds = offset;
            m_cameras.push_back(m_lan.Add(camera));
            ASSERT_GE(m_cameras.back(), 0);
        }
        Window().SetSearchEndpointsForTests(
            m_lan.Endpoints(), SEARCH_IDLE,
            lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                           m_lan.Emulator().OnvifDiscoveryPort(), false});
        SearchAndWait();
        ASSERT_EQ(SearchList()->GetCount(), static_cast<int>(cameras.size()));
        for (int row = 0; row < SearchList()->GetCount(); ++row) {
            ClickTickBox(SearchList(), row);
        }
        QTimer::singleShot(0, [] {
            ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("user_info_wnd") != nullptr; }));
            auto* dialog = dynamic_cast<CUserInfoWnd*>(VisibleWindowOf("user_info_wnd"));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(WaitFor([dialog] {
                return std::string(dialog->PaintManager().FindControl("user_edit")->GetText()) ==
                       "admin";
            }));
            lt::toolkit::testing::PressKeyIn(dialog->GetHWND(), Qt::Key_Return);
        });
        Click("modifybtn");
    }

    void ClickTickBox(CListUI* list, int row) {
        Window().PaintManager().UpdateLayout();
        CCheckBoxUI* tick = RowTickBox(list, row);
        ASSERT_NE(tick, nullptr);
        const bool was = RowTicked(list, row);
        MouseClickIn(Window().GetHWND(), tick->GetPos());
        ASSERT_NE(RowTicked(list, row), was);
    }

    int DeviceRow(const char* ip) {
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            if (Cell(DeviceList(), row, DEVICE_IP_COLUMN) == ip) {
                return row;
            }
        }
        return -1;
    }

    // A click on the row, a right-click on it for its menu (the two leave
    // its tick as it was), and the menu's entry; null when the menu did not
    // open.
    CMenuWnd* OpenRowMenu(int row) {
        CControlUI* element = DeviceList()->GetItemAt(row);
        if (element == nullptr ||
            !WaitFor([&] { return element->GetPos().bottom > element->GetPos().top; })) {
            return nullptr;
        }
        MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::LeftButton);
        MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::RightButton);
        CMenuWnd* menu = nullptr;
        WaitFor([&] {
            menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
            return menu != nullptr;
        });
        return menu;
    }
    void ClickEntry(CMenuWnd* menu, const char* name) {
        CControlUI* entry = menu->PaintManager().FindControl(name);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_TRUE(WaitFor([&] { return entry->GetPos().bottom > 0; }));
        MouseClickIn(menu->GetHWND(), entry->GetPos(), Qt::LeftButton);
    }

    std::vector<int> m_cameras;
};

// Two cameras whose clocks are off by minutes and a native recorder, all
// ticked: Set Time brings both clocks within 2 s of the host's, each row
// and the log tell the offsets before and after, and the recorder is
// skipped as unsupported.
TEST_F(SettingsWindow, SetTimeSetsTheTickedCamerasAndSkipsTheNativeRecorder) {
    ListCameras({{"127.0.0.5", 300}, {"127.0.0.6", -125}});
    ASSERT_GE(ListDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    for (const char* ip : {"127.0.0.5", "127.0.0.6", "127.0.0.2"}) {
        ASSERT_TRUE(WaitForStatus(DeviceRow(ip), "Online")) << ip;
        if (!RowTicked(DeviceList(), DeviceRow(ip))) {
            ClickTickBox(DeviceList(), DeviceRow(ip));
        }
    }
    CMenuWnd* menu = OpenRowMenu(DeviceRow("127.0.0.5"));
    ASSERT_NE(menu, nullptr);
    ClickEntry(menu, "menu_set_time");

    const struct {
        const char* ip;
        int camera;
        double before;
    } cases[] = {{"127.0.0.5", 0, 300}, {"127.0.0.6", 1, -125}};
    // The seconds a text tells after `lead`, as "+300.1 s".
    const auto secondsAfter = [](const std::string& text, const std::string& lead) {
        const size_t at = text.find(lead);
        return at == std::string::npos ? 1e9 : std::stod(text.substr(at + lead.size()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const int row = DeviceRow(c.ip);
        ASSERT_TRUE(WaitFor([&] {
            return Cell(DeviceList(), row, DEVICE_STATUS_COLUMN).rfind("Time set: ", 0) == 0;
        })) << Cell(DeviceList(), row, DEVICE_STATUS_COLUMN);
        const std::string shown = Cell(DeviceList(), row, DEVICE_STATUS_COLUMN);
        EXPECT_NEAR(secondsAfter(shown, "Time set: "), c.before, 2.0) << shown;
        EXPECT_NEAR(secondsAfter(shown, "\u2192 "), 0.0, 2.0) << shown;
        const int64_t now =
            m_lan.Emulator().Snapshot(m_cameras[static_cast<size_t>(c.camera)]).clockOffsetSeconds;
        EXPECT_LE(std::abs(now), 2) << "the camera's clock is still " << now << " s off";
        bool logged = false;
        for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
            if (entry.device == c.ip && entry.action == "Clock set") {
                const std::string detail = entry.detail.toStdString();
                logged = std::abs(secondsAfter(detail, "Offset before ") - c.before) < 2.0 &&
                         std::abs(secondsAfter(detail, "after ")) < 2.0;
            }
        }
        EXPECT_TRUE(logged);
    }
    const int recorder = DeviceRow("127.0.0.2");
    EXPECT_EQ(Cell(DeviceList(), recorder, DEVICE_STATUS_COLUMN), "Unsupported");
    EXPECT_EQ(CellTip(DeviceList(), recorder, DEVICE_STATUS_COLUMN),
              "Its protocol has no clock operation.");
}

// With only native devices ticked the entry is there but disabled, says
// why, and a click on it changes nothing.
TEST_F(SettingsWindow, SetTimeIsDisabledWhenOnlyNativeDevicesAreTicked) {
    ASSERT_GE(ListDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    if (!RowTicked(DeviceList(), 0)) {
        ClickTickBox(DeviceList(), 0);
    }
    CMenuWnd* menu = OpenRowMenu(0);
    ASSERT_NE(menu, nullptr);
    CControlUI* entry = menu->PaintManager().FindControl("menu_set_time");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->IsEnabled());
    EXPECT_EQ(std::string(entry->GetToolTip()),
              "The ticked devices speak only the native protocol, which has no clock operation.");
    ClickEntry(menu, "menu_set_time");
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");
}

}  // namespace
}  // namespace lt::apptest
