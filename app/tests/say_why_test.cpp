// A device that is offline says why, in its row's tooltip and in its
// details: the reasons a user can act on are told apart.
#include <string>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/device_protocol.h"
#include "device/offline_reason.h"
#include "ui/device_local_info_wnd.h"

namespace lt::apptest {
namespace {

class SayWhy : public MainWindowTest {
protected:
    // Lists `ip` by hand with the default login and the given data port.
    void ListByHand(const std::string& ip, uint32_t dataPort) {
        ASSERT_TRUE(AddManualDevice(ip.c_str(), 2, dataPort, 80, "admin", "", ""));
        RefillDeviceList();
    }
};

TEST_F(SayWhy, EachOfflineRowTellsItsReasonInItsTooltip) {
    // A camera with a login of its own, taken as admin.
    const int guarded = AddDevice("127.0.0.50", DEV_TYPE_IPC, "installer", "Cam#2024");
    ASSERT_GE(guarded, 0);
    ListByHand("127.0.0.50", m_lan.Emulator().DataPort(guarded));
    // A camera that takes the connection and never answers it.
    const int silent = AddDevice("127.0.0.51");
    ASSERT_GE(silent, 0);
    lt::devsim::Faults faults;
    faults.stopAnswering = true;
    m_lan.Emulator().SetFaults(silent, faults);
    ListByHand("127.0.0.51", m_lan.Emulator().DataPort(silent));
    // A camera listed with a data port nothing listens on.
    const int elsewhere = AddDevice("127.0.0.52");
    ASSERT_GE(elsewhere, 0);
    ListByHand("127.0.0.52", m_lan.Emulator().DataPort(elsewhere) + 1);
    // An address in none of this PC's networks (here only loopback's).
    ListByHand("10.20.30.40", 5000);
    // A camera that is online has no reason to give.
    ASSERT_GE(ListDevice("127.0.0.53"), 0);

    const struct {
        int row;
        std::string tip;
    } cases[] = {
        {0, std::string("Offline: ") + lt::device::LOGIN_WRONG_CREDENTIALS},
        {1, std::string("Offline: ") + lt::device::LOGIN_NO_ANSWER},
        {2, std::string("Offline: ") + lt::device::LOGIN_CONNECTION_REFUSED},
        {3, std::string("Offline: ") + lt::device::OTHER_SUBNET_REASON + "; " +
                lt::device::LOGIN_NO_ANSWER},
        {4, ""},
    };
    ASSERT_TRUE(WaitForStatus(4, "Online"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(WaitFor([&] { return CellTip(DeviceList(), c.row, DEVICE_STATUS_COLUMN) == c.tip; }))
            << CellTip(DeviceList(), c.row, DEVICE_STATUS_COLUMN);
        EXPECT_EQ(Cell(DeviceList(), c.row, DEVICE_STATUS_COLUMN), c.tip.empty() ? "Online" : "Offline");
    }

    // A refill shows the same reasons again.
    RefillDeviceList();
    EXPECT_EQ(CellTip(DeviceList(), 0, DEVICE_STATUS_COLUMN), cases[0].tip);

    // The details dialog says it too; the right login there brings it online,
    // and the reason goes.
    std::string shown;
    ModalWatch watch("device_local_info_wnd", [&](CWindowWnd* dialog) {
        auto* info = dynamic_cast<CDeviceLocalInfoWnd*>(dialog);
        ASSERT_NE(info, nullptr);
        shown = info->PaintManager().FindControl("statuslabel")->GetText();
    });
    SelectRow(DeviceList(), 0);
    TNotifyUI msg;
    msg.sType = "menu_remote_info";
    msg.pSender = DeviceList();
    Window().HandleNotification(msg);
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    EXPECT_EQ(shown, cases[0].tip);

    Devices()[0]->SetCredentials("installer", "Cam#2024");
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    EXPECT_EQ(CellTip(DeviceList(), 0, DEVICE_STATUS_COLUMN), "");
}

}  // namespace
}  // namespace lt::apptest
