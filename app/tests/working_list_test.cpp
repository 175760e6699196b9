/*
 * Checks the device list of the main window: adding, deleting, coming online, dropping off, and
 * reports that arrive late. Each test compares two views of one list, the objects behind
 * `Devices()` and the rows that `DeviceList()` shows. Changes of state reach the rows only while
 * events run, so tests poll with `WaitFor` or let events run for a fixed time before reading a
 * cell. Device pointers are borrowed from the list and dangle once their row is removed.
 */
#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/upgrade_device.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

using WorkingList = MainWindowTest;

TEST_F(WorkingList, DeleteRemovesTheTickedRowsAndKeepsTheOthersInOrder) {
    for (const char* ip : {"10.0.1.1", "10.0.1.2", "10.0.1.3"}) {
        SetText("ipedit", ip);
        AddByHand();
    }
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    Click("deleteallbtn");
    EXPECT_EQ(Devices().size(), 3u) << "nothing ticked, nothing removed";
    EXPECT_EQ(DeviceList()->GetCount(), 3);

    SelectRow(DeviceList(), 0);
    SelectRow(DeviceList(), 2);
    ASSERT_TRUE(RowTicked(DeviceList(), 0) && RowTicked(DeviceList(), 2));
    Click("deleteallbtn");
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().ip), "10.0.1.2");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_IP_COLUMN), "10.0.1.2");

    // An index past the end (5 with one device left) must change nothing.
    RemoveDeviceAt(5);
    EXPECT_EQ(Devices().size(), 1u);
    RemoveDeviceAt(0);
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(DeviceList()->GetCount(), 0);
}

TEST_F(WorkingList, DevicesComeOnlineAndAHandAddedOneLearnsItsMacAndVersion) {
    const int found = AddDevice("127.0.0.2", DEV_TYPE_NVR);
    const int typed = AddDevice("127.0.0.3", DEV_TYPE_IPC);
    ASSERT_GE(found, 0);
    ASSERT_GE(typed, 0);
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 2);
    const int row = Cell(SearchList(), 0, SEARCH_IP_COLUMN) == "127.0.0.2" ? 0 : 1;
    SelectRow(SearchList(), row);
    AddTickedResults("admin", "");
    RefillDeviceList();

    SetText("ipedit", "127.0.0.3");
    SetText("dataportedit", std::to_string(m_lan.Emulator().DataPort(typed)));
    FindAs<CComboUI>("devtypecombo")->SelectItem(2);
    AddByHand();
    // The device from the search was added first, so it holds row 0 and the typed one row 1 in the
    // checks below.
    ASSERT_EQ(DeviceList()->GetCount(), 2);
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_MAC_COLUMN), "") << "no MAC before the device answered";

    ASSERT_TRUE(WaitFor([this] {
        return Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Online" &&
               Cell(DeviceList(), 1, DEVICE_STATUS_COLUMN) == "Online";
    }));
    const DeviceRecord expected = m_lan.SearchRecord(typed);
    // The MAC gets a wait of its own, as Online may show before it. The version is then read
    // without waiting, so it has to be in place by the time the MAC shows.
    ASSERT_TRUE(WaitFor(
        [&] { return Cell(DeviceList(), 1, DEVICE_MAC_COLUMN) == FieldText(expected.mac); }));
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_VERSION_COLUMN), FieldText(expected.version));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_MAC_COLUMN), FieldText(m_lan.SearchRecord(found).mac));

    // A device that drops off the LAN shows Offline again.
    m_lan.Emulator().Reboot(found);
    ASSERT_TRUE(
        WaitFor([this] { return Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Offline"; }));
}

// A device whose status thread the system could not make at its addition
// is listed Offline and tried again, so it still comes online.
TEST_F(WorkingList, DeviceWhoseThreadCouldNotStartIsOfflineThenRetried) {
    const int typed = AddDevice("127.0.0.4", DEV_TYPE_IPC);
    ASSERT_GE(typed, 0);
    SetText("ipedit", "127.0.0.4");
    SetText("dataportedit", std::to_string(m_lan.Emulator().DataPort(typed)));
    FindAs<CComboUI>("devtypecombo")->SelectItem(2);
    // Set before the addition, which makes the first attempt to start the thread. With a count of
    // 2, one failed attempt is not enough to use it up.
    FailNextThreadStarts(2);
    AddByHand();
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Offline");
    // An EXPECT, so that the reset below still runs when the wait fails.
    EXPECT_TRUE(WaitForStatus(0, "Online"));
    FailNextThreadStarts(0);
}

TEST_F(WorkingList, AReportForARemovedDeviceChangesNoRow) {
    ASSERT_TRUE(AddManualDevice("10.0.2.1", 2, 1, 80, "admin", "", ""));
    ASSERT_TRUE(AddManualDevice("10.0.2.2", 2, 1, 80, "admin", "", ""));
    RefillDeviceList();
    CUpgradeDevice* first = Devices()[0];
    CUpgradeDevice* second = Devices()[1];

    // Reports made on a device thread, handed over, and the device removed
    // before the UI thread gets to them.
    Window().OnStatusChanged(first, 1);
    Window().OnDetailsFound(first);
    // From here `first` dangles and `second` is in row 0.
    RemoveDeviceAt(0);
    Window().OnStatusChanged(second, 1);
    // A fixed time, since a dropped report gives no change to wait for.
    RunEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_IP_COLUMN), "10.0.2.2");
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online")
        << "the report of the listed device arrives";

    // A new device that happens to get the freed object's address is not
    // the one the old report was about.
    Window().OnStatusChanged(second, 0);
    RemoveDeviceAt(0);
    ASSERT_TRUE(AddManualDevice("10.0.2.3", 2, 1, 80, "admin", "", ""));
    RefillDeviceList();
    // A text of the test's own, so that a stale report writing any status over it would show.
    SetCellText(DeviceList(), 0, DEVICE_STATUS_COLUMN, "Marked");
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Marked");
}

TEST_F(WorkingList, NetworkChangeShowsOfflineAndTheNewAddress) {
    ASSERT_TRUE(AddManualDevice("10.0.3.1", 2, 1, 80, "admin", "", ""));
    RefillDeviceList();
    CUpgradeDevice* device = Devices()[0];
    NetworkParams moved = device->NetParams();
    SetFieldText(moved.ip, "10.0.3.99");
    device->SetNetParams(moved);
    // Set by hand so that the Offline expected below can only come from the change.
    SetCellText(DeviceList(), 0, DEVICE_STATUS_COLUMN, "Online");
    Window().OnNetworkChanged(device);
    ASSERT_TRUE(WaitFor([this] { return Cell(DeviceList(), 0, DEVICE_IP_COLUMN) == "10.0.3.99"; }));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Offline");
}

}  // namespace
}  // namespace lt::apptest
