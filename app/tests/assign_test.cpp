// "Assign Addresses…" on real windows: ticked results sharing one address
// get the plan shown, then one change frame each over loopback, and the
// verifying search marks each device; a device that loses its frame is
// "Not confirmed" until a retry.
#include <map>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "ui/assign_addresses_wnd.h"
#include "ui/list_rows.h"

using lt::discovery::FieldText;

namespace lt::apptest {
namespace {

// Shared by the tests below: it puts cameras on the emulated LAN and reads back from the emulator
// what reached them. The tests compare that with what the dialog and the window claim, so a row
// that says "Answered" is checked against the device itself.
class Assigning : public MainWindowTest {
protected:
    // `dropChanges` is how many change frames the camera loses before it takes one: with 1, the
    // first frame vanishes and a retry gets through. The restart of 200 ms has to stay well under
    // the `m_rebootWait` the tests set (600 ms), or the verifying search would run while the
    // camera is still down. Returns the emulator index, which the tests check to be at least 0.
    int AddCamera(const std::string& ip, uint32_t dropChanges = 0) {
        lt::devsim::DeviceConfig config = lt::testing::DeviceAt(ip);
        config.rebootMs = 200;
        config.faults.dropNetworkChanges = dropChanges;
        return m_lan.Add(config);
    }
    std::string MacOf(int device) { return m_lan.Emulator().Snapshot(device).config.mac; }
    // Counts the operations whose text begins with "NetworkChange 127"; `rfind` at position 0 is a
    // prefix test. The addresses planned in these tests are on 127.x, so their changes match. A
    // frame the camera was told to drop is not counted, which is why the lossy camera ends at 1
    // after two sends.
    int ChangesTaken(int device) {
        int taken = 0;
        for (const std::string& line : m_lan.Emulator().Operations(device)) {
            taken += line.rfind("NetworkChange 127", 0) == 0 ? 1 : 0;
        }
        return taken;
    }
};

// A failed ASSERT here leaves just this helper, not the test that called it, so the script goes on
// after a failed press with the failure recorded.
void Press(CAssignAddressesWnd& dialog, const char* name) {
    auto* button = dynamic_cast<CButtonUI*>(dialog.PaintManager().FindControl(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->Activate()) << name << " is hidden or disabled";
}

// `name` must be a control of the dialog, since the result of the lookup is used directly.
bool Enabled(CAssignAddressesWnd& dialog, const char* name) {
    return dialog.PaintManager().FindControl(name)->IsEnabled();
}

// Replaces the whole text of the field, so an empty `text` clears it.
void Type(CAssignAddressesWnd& dialog, const char* name, const char* text) {
    dialog.PaintManager().FindControl(name)->SetText(text);
}

TEST_F(Assigning, ShowsThePlanThenAssignsEachDeviceAndRetriesTheOneNotConfirmed) {
    std::vector<int> cameras;
    for (int i = 0; i < 4; ++i) {
        cameras.push_back(AddCamera("127.0.0.7", i == 2 ? 1 : 0));
        ASSERT_GE(cameras.back(), 0);
    }
    // Sits inside the range the plan will hand out and is left unticked, so the plan has to step
    // over an address that a device outside the selection holds.
    const int installed = AddCamera("127.0.0.102");
    ASSERT_GE(installed, 0);
    SearchAndWait();
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 5);
    // Rows are chosen by address because the order in which replies arrive, and so the order of
    // the rows, is not fixed.
    for (int row = 0; row < 5; ++row) {
        if (Cell(list, row, SEARCH_IP_COLUMN) == "127.0.0.7") {
            RowTickBox(list, row)->SetCheck(true, false);
        }
    }

    // Keyed by MAC, the one thing that stays the same when a camera moves; it is filled in the
    // dialog and read after it has closed.
    std::map<std::string, std::string> planned;  // MAC -> new address
    ModalWatch watch("assignaddresses_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CAssignAddressesWnd*>(window);
        ASSERT_NE(dialog, nullptr);
        // Long enough for the 200 ms restart, short enough for a test. The notice checked below
        // shows these 600 ms as 1 s.
        dialog->m_rebootWait = std::chrono::milliseconds(600);
        dialog->m_frameGap = std::chrono::milliseconds(20);
        auto* plan = dynamic_cast<CListUI*>(dialog->PaintManager().FindControl("planlist"));
        ASSERT_EQ(plan->GetCount(), 4);
        EXPECT_EQ(CellText(plan, 0, CAssignAddressesWnd::OLD_IP_COLUMN), "127.0.0.7");
        EXPECT_EQ(CellText(plan, 0, CAssignAddressesWnd::NEW_IP_COLUMN), "");
        EXPECT_FALSE(Enabled(*dialog, "applybtn")) << "nothing to apply before a plan";

        Type(*dialog, "firstedit", "127.0.0.100");
        Type(*dialog, "maskedit", "255.0.255.0");
        Type(*dialog, "gatewayedit", "127.0.0.1");
        Type(*dialog, "dnsedit", "127.0.0.1");
        Press(*dialog, "planbtn");
        EXPECT_NE(std::string(dialog->PaintManager().FindControl("notice")->GetText())
                      .find("run of ones"),
                  std::string::npos);
        EXPECT_EQ(dynamic_cast<CEditUI*>(dialog->PaintManager().FindControl("maskedit"))
                      ->GetBorderColor(),
                  CAssignAddressesWnd::FAILED_BORDER);
        EXPECT_FALSE(Enabled(*dialog, "applybtn"));

        Type(*dialog, "maskedit", "255.0.0.0");
        Press(*dialog, "planbtn");
        // .102 is the installed camera's.
        const char* expected[] = {"127.0.0.100", "127.0.0.101", "127.0.0.103", "127.0.0.104"};
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::NEW_IP_COLUMN), expected[row]);
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::RESULT_COLUMN), "Planned");
            planned[std::string(CellText(plan, row, CAssignAddressesWnd::MAC_COLUMN))] =
                expected[row];
        }
        for (int camera : cameras) {
            EXPECT_EQ(ChangesTaken(camera), 0) << "the plan alone sends nothing";
        }

        Press(*dialog, "applybtn");
        EXPECT_TRUE(Enabled(*dialog, "closebtn")) << "usable through the wait";
        EXPECT_FALSE(Enabled(*dialog, "applybtn"));
        EXPECT_EQ(std::string(dialog->PaintManager().FindControl("notice")->GetText()),
                  "Sent. The devices restart: searching for them in 1 s…");
        // Busy lasts through the sending, the wait for the restart and the verifying search, so
        // the results are final once it ends.
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
        for (int row = 0; row < 4; ++row) {
            // The lossy camera is found by its MAC, as its row in the plan need not be the third.
            const bool lossy = CellText(plan, row, CAssignAddressesWnd::MAC_COLUMN) ==
                               CDuiString(MacOf(cameras[2]).c_str());
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::RESULT_COLUMN),
                      lossy ? "Not confirmed" : "Answered at its new address");
        }
        EXPECT_FALSE(Enabled(*dialog, "applybtn"));
        // Retry is offered because one row was not confirmed; Apply stays off, so the plan is not
        // sent again to the devices that already moved.
        ASSERT_TRUE(Enabled(*dialog, "retrybtn"));

        Press(*dialog, "retrybtn");
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::RESULT_COLUMN),
                      "Answered at its new address");
        }
        EXPECT_FALSE(Enabled(*dialog, "retrybtn"));
        // Three cameras were confirmed in the first round. A count of 1 for them shows that the
        // retry left them alone; for the lossy one it is the retry's frame.
        for (int camera : cameras) {
            EXPECT_EQ(ChangesTaken(camera), 1) << "one frame each is taken";
        }
    });
    Click("assignbtn");
    ASSERT_EQ(watch.Seen(), 1);

    // The window searches again at once and finds each camera where the plan put it.
    ASSERT_TRUE(WaitFor([this] { return !Window().IsSearching(); }));
    ASSERT_EQ(list->GetCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const std::string mac = Cell(list, row, SEARCH_MAC_COLUMN);
        // The lookup goes through `count` first because `planned[mac]` would insert an empty entry
        // for the installed camera, and the size check after the loop would then see 5.
        if (planned.count(mac) != 0) {
            EXPECT_EQ(Cell(list, row, SEARCH_IP_COLUMN), planned[mac]);
            EXPECT_EQ(CellText(list, row, SEARCH_IP_COLUMN), planned[mac].c_str());
        }
    }
    EXPECT_EQ(planned.size(), 4u);

    // The activity log has each frame's outcome: the lost one twice.
    int confirmed = 0;
    int unconfirmed = 0;
    for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
        if (entry.action != "Network change") {
            continue;
        }
        // Entries are filed under the address the camera had when its frame was sent. That holds
        // for the retry too, since the camera that lost its frame was still at 127.0.0.7.
        EXPECT_EQ(entry.device, "127.0.0.7");
        const std::string detail = entry.detail.toStdString();
        // The leading comma matters: ", not confirmed by a search" also contains "confirmed by a
        // search", but not with the comma right before it.
        const bool confirmedEntry = detail.find(", confirmed by a search") != std::string::npos;
        confirmed += confirmedEntry ? 1 : 0;
        unconfirmed += confirmedEntry ? 0 : 1;
        bool named = false;
        for (const auto& [mac, ip] : planned) {
            // The address and the MAC must come from the same planned pair, so an entry that mixes
            // two cameras fails.
            named = named || detail == "address " + ip + " assigned by broadcast to MAC " + mac +
                                           (confirmedEntry ? ", confirmed by a search"
                                                           : ", not confirmed by a search");
        }
        EXPECT_TRUE(named) << detail;
    }
    // Five frames in all: the first round gives three confirmed and one not, the retry gives the
    // fourth confirmed.
    EXPECT_EQ(confirmed, 4);
    EXPECT_EQ(unconfirmed, 1);
}

// The window's plan leaves out this PC's address (127.0.0.1 here), the
// gateway and the DNS server typed in, and refuses a gateway the devices
// could not reach.
TEST_F(Assigning, ThePlanSkipsThisPcTheGatewayAndTheDnsServer) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(AddCamera("127.0.0.7"), 0);
    }
    SearchAndWait();
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 3);
    for (int row = 0; row < 3; ++row) {
        RowTickBox(list, row)->SetCheck(true, false);
    }
    ModalWatch watch("assignaddresses_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CAssignAddressesWnd*>(window);
        ASSERT_NE(dialog, nullptr);
        auto* plan = dynamic_cast<CListUI*>(dialog->PaintManager().FindControl("planlist"));
        auto* gateway = dynamic_cast<CEditUI*>(dialog->PaintManager().FindControl("gatewayedit"));
        Type(*dialog, "firstedit", "127.0.0.1");
        Type(*dialog, "maskedit", "255.255.255.0");
        Type(*dialog, "gatewayedit", "127.0.0.2");
        Type(*dialog, "dnsedit", "127.0.0.4");
        Press(*dialog, "planbtn");
        const char* expected[] = {"127.0.0.3", "127.0.0.5", "127.0.0.6"};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::NEW_IP_COLUMN), expected[row]);
        }
        EXPECT_TRUE(Enabled(*dialog, "applybtn"));

        Type(*dialog, "gatewayedit", "127.0.1.1");
        Press(*dialog, "planbtn");
        EXPECT_NE(std::string(dialog->PaintManager().FindControl("notice")->GetText())
                      .find("gateway 127.0.1.1 is no host of 127.0.0.0/24"),
                  std::string::npos)
            << dialog->PaintManager().FindControl("notice")->GetText();
        EXPECT_EQ(gateway->GetBorderColor(), CAssignAddressesWnd::FAILED_BORDER);
        EXPECT_EQ(CellText(plan, 0, CAssignAddressesWnd::NEW_IP_COLUMN), "");
        EXPECT_FALSE(Enabled(*dialog, "applybtn"));
    });
    Click("assignbtn");
    ASSERT_EQ(watch.Seen(), 1);
}

// The tooltip a hover over the cell finds, as the toolkit looks for one:
// the label, then its parents.
std::string CellTooltip(CListUI* list, int row, int column) {
    auto* cell = dynamic_cast<CContainerUI*>(
        dynamic_cast<CContainerUI*>(list->GetItemAt(row))->GetItemAt(column));
    // The walk does not stop at the cell: a tip on the row or the list is returned as well when
    // the label and the cell have none. A cell without a child gives "".
    for (CControlUI* at = cell->GetItemAt(0); at != nullptr; at = at->GetParent()) {
        if (!at->GetToolTip().empty()) {
            return std::string(at->GetToolTip());
        }
    }
    return "";
}

// Two cameras with one MAC: a change frame, addressed by MAC, would put
// both on the same address. The search list shows the conflict and the
// plan refuses the MAC while both answer.
TEST_F(Assigning, AMacThatAnswersFromTwoAddressesIsAConflictAndIsNotPlanned) {
    const int original = AddCamera("127.0.0.7");
    ASSERT_GE(original, 0);
    lt::devsim::DeviceConfig clone = lt::testing::DeviceAt("127.0.0.8");
    // The first camera must be added before this, since its MAC is read back from the emulator.
    clone.mac = MacOf(original);
    clone.cloneMac = true;
    const int cloned = m_lan.Add(clone);
    ASSERT_GE(cloned, 0);
    const int other = AddCamera("127.0.0.9");
    ASSERT_GE(other, 0);
    SearchAndWait();
    CListUI* list = SearchList();
    ASSERT_EQ(list->GetCount(), 3);
    const std::string conflict = "MAC " + MacOf(original) +
                                 " answered from 127.0.0.7 and 127.0.0.8: a change sent to it "
                                 "reaches every one of them.";
    for (int row = 0; row < 3; ++row) {
        const bool clash = Cell(list, row, SEARCH_IP_COLUMN) != "127.0.0.9";
        SCOPED_TRACE(Cell(list, row, SEARCH_IP_COLUMN));
        // Compares two truths: the tip must begin with the conflict on the rows of .7 and .8, and
        // must not on the row of .9.
        EXPECT_EQ(CellTooltip(list, row, SEARCH_MAC_COLUMN).rfind(conflict, 0) == 0, clash)
            << CellTooltip(list, row, SEARCH_MAC_COLUMN);
        // Picking one of the two is no way out: the frame reaches both.
        if (Cell(list, row, SEARCH_IP_COLUMN) != "127.0.0.8") {
            RowTickBox(list, row)->SetCheck(true, false);
        }
    }
    ModalWatch watch("assignaddresses_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CAssignAddressesWnd*>(window);
        ASSERT_NE(dialog, nullptr);
        auto* plan = dynamic_cast<CListUI*>(dialog->PaintManager().FindControl("planlist"));
        // The ticked rows are .7, one half of the clashing pair, and .9, which has a MAC of its
        // own.
        ASSERT_EQ(plan->GetCount(), 2);
        Type(*dialog, "firstedit", "127.0.0.100");
        Type(*dialog, "maskedit", "255.0.0.0");
        Type(*dialog, "gatewayedit", "127.0.0.1");
        Type(*dialog, "dnsedit", "127.0.0.1");
        Press(*dialog, "planbtn");
        const std::string notice(dialog->PaintManager().FindControl("notice")->GetText());
        EXPECT_EQ(notice.rfind("No plan: " + conflict, 0), 0u) << notice;
        // One conflict refuses the plan as a whole: the row of .9 gets no address either.
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(CellText(plan, row, CAssignAddressesWnd::NEW_IP_COLUMN), "");
        }
        EXPECT_FALSE(Enabled(*dialog, "applybtn"));
    });
    Click("assignbtn");
    ASSERT_EQ(watch.Seen(), 1);
    for (int camera : {original, cloned, other}) {
        EXPECT_EQ(ChangesTaken(camera), 0);
    }
}

// A listed camera given a new address: the search that follows finds its
// MAC there, and its row (and its login) follow it instead of a second row
// with the same MAC appearing at the next add.
TEST_F(Assigning, AListedDeviceMovedByAnAssignmentKeepsItsOneRowAtItsNewAddress) {
    const int camera = AddCamera("127.0.0.7");
    ASSERT_GE(camera, 0);
    ASSERT_TRUE(AddManualDevice("127.0.0.7", 2, m_lan.Emulator().DataPort(camera), 80, "admin",
                                "", ""));
    RefillDeviceList();
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    RowTickBox(SearchList(), 0)->SetCheck(true, false);
    ModalWatch watch("assignaddresses_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CAssignAddressesWnd*>(window);
        ASSERT_NE(dialog, nullptr);
        dialog->m_rebootWait = std::chrono::milliseconds(600);
        dialog->m_frameGap = std::chrono::milliseconds(20);
        Type(*dialog, "firstedit", "127.0.0.100");
        Type(*dialog, "maskedit", "255.0.0.0");
        Type(*dialog, "gatewayedit", "127.0.0.1");
        Type(*dialog, "dnsedit", "127.0.0.1");
        Press(*dialog, "planbtn");
        Press(*dialog, "applybtn");
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    });
    Click("assignbtn");
    ASSERT_EQ(watch.Seen(), 1);
    ASSERT_TRUE(WaitFor([this] { return !Window().IsSearching(); }));

    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, 3), "127.0.0.100");
    // The status thread's next login goes there.
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().ip), "127.0.0.100");
    EXPECT_TRUE(WaitForStatus(0, "Online"));
    RowTickBox(SearchList(), 0)->SetCheck(true, false);
    // The login is passed straight in, so no login dialog opens. The result now carries the new
    // address, and the add must recognise the row that moved there.
    AddTickedResults("admin", "");
    EXPECT_EQ(DeviceList()->GetCount(), 1) << "a re-add finds it listed";
}

// The same rule as the command line: no DNS server keeps each device's
// own. A wrong address says how one looks; Close ends the wait for the
// devices at once, and the log has the frames as not confirmed.
TEST_F(Assigning, AnEmptyDnsKeepsTheDevicesOwnAndCloseEndsTheWait) {
    const int camera = AddCamera("127.0.0.7");
    ASSERT_GE(camera, 0);
    // Read before the assignment, to compare with afterwards.
    const std::string dnsBefore = m_lan.Emulator().Snapshot(camera).config.dns;
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    RowTickBox(SearchList(), 0)->SetCheck(true, false);
    bool closedAtOnce = false;
    bool seen = false;
    // The script closes the dialog itself, so no watch may close it after.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CAssignAddressesWnd*>(VisibleWindowOf("assignaddresses_wnd"));
        if (dialog == nullptr || seen) {
            return;
        }
        // Set, and the timer stopped, before events run again: `processEvents` and the waits below
        // could otherwise enter this callback a second time.
        seen = true;
        poll.stop();
        QApplication::processEvents();
        // Longer than the wait for the close below.
        dialog->m_rebootWait = lt::testing::WAIT_LIMIT * 2;
        dialog->m_frameGap = std::chrono::milliseconds(20);
        auto notice = [&] {
            return std::string(dialog->PaintManager().FindControl("notice")->GetText());
        };
        Type(*dialog, "firstedit", "127.0.0.100");
        // 256 does not fit in one part of an address, so the field is refused as text before any
        // plan is made.
        Type(*dialog, "gatewayedit", "127.0.0.256");
        Press(*dialog, "planbtn");
        EXPECT_EQ(notice(), "The gateway: enter an address like 192.168.1.10.");
        Type(*dialog, "maskedit", "255.0.0.0");
        Type(*dialog, "gatewayedit", "127.0.0.1");
        Type(*dialog, "dnsedit", "");
        Press(*dialog, "planbtn");
        ASSERT_TRUE(Enabled(*dialog, "applybtn")) << notice();
        Press(*dialog, "applybtn");
        // The 20 s is the `m_rebootWait` set above, so this text depends on `WAIT_LIMIT`.
        EXPECT_EQ(notice(), "Sent. The devices restart: searching for them in 20 s…");
        // The frame must have been taken before the dialog closes, as the checks after the click
        // expect the camera to move.
        ASSERT_TRUE(WaitFor([&] { return ChangesTaken(camera) == 1; }));
        // Turns null if the widget is destroyed, so the wait below can tell that the dialog is
        // gone without touching `dialog`.
        QPointer<QWidget> hwnd = dialog->GetHWND();
        Press(*dialog, "closebtn");
        // The limit is half of `m_rebootWait`, so a dialog that just sat out its wait would not
        // pass.
        closedAtOnce = WaitFor([&] { return hwnd.isNull() || !hwnd->isVisible(); },
                               lt::testing::WAIT_LIMIT);
        // Without this a dialog that ignored Close would keep the click below from returning, and
        // the test would hang instead of failing.
        if (!closedAtOnce && hwnd) {
            dialog->Close(2);
        }
    });
    poll.start(10);
    Click("assignbtn");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(closedAtOnce);
    // The camera applies the change on its own time, and the dialog no longer waits for it, so the
    // test does.
    EXPECT_TRUE(
        WaitFor([&] { return m_lan.Emulator().Snapshot(camera).config.ip == "127.0.0.100"; }));
    EXPECT_EQ(m_lan.Emulator().Snapshot(camera).config.dns, dnsBefore) << "its own DNS server";
    int unconfirmed = 0;
    for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
        unconfirmed += entry.detail.endsWith("not confirmed by a search") ? 1 : 0;
    }
    EXPECT_EQ(unconfirmed, 1);
}

// There is a result in the list but no tick on it. Events run for another 200 ms after the click,
// so that a dialog opening late would still be counted.
TEST_F(Assigning, OpensNothingWithoutATickedResult) {
    ASSERT_GE(AddCamera("127.0.0.7"), 0);
    SearchAndWait();
    ModalWatch watch("assignaddresses_wnd");
    Click("assignbtn");
    RunEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.Seen(), 0);
}

}  // namespace
}  // namespace lt::apptest
