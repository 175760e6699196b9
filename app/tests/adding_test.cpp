/*
 * Drives the main window's two ways of adding devices, ticking search results and typing an
 * address by hand, and checks the devices, their rows, the notes and the stored login. The
 * credentials dialog runs its own modal loop inside the click, so a test arms WhenDialogShows
 * first and clicks afterwards. Tests that need devices able to answer start with FindThree; those
 * that need only rows hand made-up records to ShowSearchResults. Where the test is about what a
 * click does at once, the checks come before the event loop runs again.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "app/tests/app_fixture.h"
#include "app/user_info_wnd.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "device/upgrade_device.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

// Finds the dialog among all top-level widgets, since the tests hold no pointer to it. It gives
// nullptr while none is open, which callers use both for polling and for proving that no dialog
// appeared.
CUserInfoWnd* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<CUserInfoWnd*>(CWindowWnd::FromHandle(widget))) {
            return dialog;
        }
    }
    return nullptr;
}

// What the user does in the credentials dialog once it shows (its
// "windowinit" has filled the user name and its edits are laid out); runs
// inside its modal loop.
void WhenDialogShows(std::function<void(CUserInfoWnd&)> act) {
    // The timer outlives this function, so it is on the heap and the lambda holds copies of all it
    // needs; both ways out delete it.
    auto* timer = new QTimer;
    auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
        CUserInfoWnd* dialog = OpenDialog();
        CControlUI* user =
            dialog != nullptr ? dialog->PaintManager().FindControl("user_edit") : nullptr;
        auto* edit = dynamic_cast<CEditUI*>(user);
        // The text "admin" is the sign that the dialog has finished filling itself in. Anything
        // typed sooner would be overwritten by it.
        if (edit != nullptr && edit->GetText() == "admin" && edit->NativeEdit()->isVisible()) {
            // Stopped before acting, because the action may run events itself and must not be
            // started a second time. The timer is emitting this very signal, so it is deleted
            // later and not here.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        } else if (std::chrono::steady_clock::now() > deadline) {
            // Past the limit the test fails with a message instead of polling on.
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the credentials dialog did not open";
        }
    });
    timer->start(5);
}

void TypeAndPress(CUserInfoWnd& dialog, const char* user, const char* password,
                  const char* button) {
    CPaintManagerUI& pm = dialog.PaintManager();
    // The texts are set directly, without key presses; the keyboard has its own test below.
    pm.FindControl("user_edit")->SetText(user);
    pm.FindControl("pwd_edit")->SetText(password);
    dynamic_cast<CButtonUI*>(pm.FindControl(button))->Activate();
}

class Adding : public MainWindowTest {
protected:
    // Three devices found by a search, all answering with their own login.
    void FindThree() {
        ASSERT_GE(AddDevice("127.0.0.2", DEV_TYPE_IPC, "installer", "pw1"), 0);
        ASSERT_GE(AddDevice("127.0.0.3", DEV_TYPE_NVR, "installer", "pw1"), 0);
        ASSERT_GE(AddDevice("127.0.0.4", DEV_TYPE_DVR, "installer", "pw1"), 0);
        SearchAndWait();
        ASSERT_EQ(SearchList()->GetCount(), 3);
    }
    // Rows are looked up by address, so that no test depends on the order in which the results are
    // listed. It gives -1 when no row has the address.
    int RowOf(const char* ip) {
        for (int row = 0; row < SearchList()->GetCount(); ++row) {
            if (Cell(SearchList(), row, SEARCH_IP_COLUMN) == ip) {
                return row;
            }
        }
        return -1;
    }
    // Gives nullptr for an address that is not listed, which the tests also use to prove that a
    // device was left out.
    const CUpgradeDevice* Listed(const char* ip) {
        for (const CUpgradeDevice* device : Devices()) {
            if (FieldText(device->RecordCopy().ip) == ip) {
                return device;
            }
        }
        return nullptr;
    }
};

TEST_F(Adding, AddWithoutATickedResultOpensNoDialogAndSaysWhatIsMissing) {
    FindThree();
    // Emptied first, so that the text checked below can come only from the click.
    SetText("searchhintlbl", "");
    bool opened = false;
    // Were a dialog to open, its modal loop would run inside the click, and this timer would still
    // fire there and see it.
    QTimer::singleShot(50, [&opened] { opened = OpenDialog() != nullptr; });
    Click("modifybtn");
    // Runs longer than the 50 ms of the timer above, so the look for a dialog has happened before
    // its result is checked.
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(Text("searchhintlbl"), "Tick devices in the results first.");

    // Ticked results that are all listed already.
    Click("searchcheckbox");
    // The first add lists all three; the second finds the same ticks and has nothing left to list.
    AddTickedResults("admin", "");
    ASSERT_EQ(Devices().size(), 3u);
    SetText("searchhintlbl", "");
    AddTickedResults("admin", "");
    EXPECT_EQ(Devices().size(), 3u);
    EXPECT_EQ(Text("searchhintlbl"), "The ticked devices are already in the device list.");
}

// The hint line says what the last click did: an add that listed devices
// replaces the note of one that listed none, and "Assign Addresses…" with
// nothing ticked says so, as the adds do.
TEST_F(Adding, TheHintSaysWhatTheLastClickDid) {
    FindThree();
    Click("assignbtn");
    EXPECT_EQ(Text("searchhintlbl"),
              "Tick the devices to give new addresses in the results first.");
    Click("modifybtn");
    EXPECT_EQ(Text("searchhintlbl"), "Tick devices in the results first.");
    Click("searchcheckbox");
    // The same click is made twice with the ticks unchanged: the first lists three devices, the
    // second none, and each note must replace the one before.
    for (const char* note : {"3 devices added to the device list.",
                             "The ticked devices are already in the device list."}) {
        WhenDialogShows([](CUserInfoWnd& dialog) {
            TypeAndPress(dialog, "installer", "pw1", "okbtn");
        });
        Click("modifybtn");
        EXPECT_EQ(Text("searchhintlbl"), note);
    }

    Click("manualmenubtn");
    SetText("useredit", "admin");
    SetText("ipedit", "127.0.0.2");
    Click("addmanualbtn");
    EXPECT_EQ(Text("manualhintlbl"), "A device at this address is already in the device list.");
    SetText("ipedit", "10.0.3.1");
    Click("addmanualbtn");
    EXPECT_EQ(Text("manualhintlbl"), "1 device added to the device list.");
}

TEST_F(Adding, ModifyWithOkAddsTheTickedResultsNotYetListedWithTheDialogsLogin) {
    FindThree();
    // One of them is listed already, with its own login.
    ASSERT_TRUE(
        AddManualDevice("127.0.0.3", 0, m_lan.Emulator().DataPort(1), 80, "other", "x", ""));
    // Gives the device added directly its row before the click, so the one added by the dialog
    // becomes row 1, as the last checks expect.
    RefillDeviceList();
    SelectRow(SearchList(), RowOf("127.0.0.2"));
    SelectRow(SearchList(), RowOf("127.0.0.3"));

    // Noted from inside the dialog, which is gone by the time the click returns.
    bool passwordHidden = false;
    WhenDialogShows([&passwordHidden](CUserInfoWnd& dialog) {
        auto* pwd = dynamic_cast<CEditUI*>(dialog.PaintManager().FindControl("pwd_edit"));
        passwordHidden = pwd != nullptr && pwd->IsPasswordMode() && pwd->GetPasswordChar() == '*';
        TypeAndPress(dialog, "installer", "pw1", "okbtn");
    });
    Click("modifybtn");

    EXPECT_TRUE(passwordHidden);
    // OK also stores the login for the whole program, beside giving it to the added device.
    EXPECT_EQ(LoginCredentials::Instance().userName, "installer");
    EXPECT_EQ(LoginCredentials::Instance().password, "pw1");
    ASSERT_EQ(Devices().size(), 2u);
    const CUpgradeDevice* added = Listed("127.0.0.2");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->UserName(), "installer");
    EXPECT_EQ(added->Password(), "pw1");
    EXPECT_EQ(Listed("127.0.0.3")->UserName(), "other") << "a listed device keeps its login";
    EXPECT_EQ(Listed("127.0.0.4"), nullptr) << "unticked";
    EXPECT_EQ(DeviceList()->GetCount(), 2);
    // The dialog's login is right for the emulated device: it comes online.
    ASSERT_TRUE(
        WaitFor([this] { return Cell(DeviceList(), 1, DEVICE_STATUS_COLUMN) == "Online"; }));
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_IP_COLUMN), "127.0.0.2");
}

TEST_F(Adding, ModifyCancelledAddsNothingAndKeepsTheStore) {
    FindThree();
    // A value the dialog would not produce by itself, so that a store written in spite of Cancel
    // shows.
    LoginCredentials::Instance().userName = "earlier";
    SelectRow(SearchList(), 0);
    WhenDialogShows(
        [](CUserInfoWnd& dialog) { TypeAndPress(dialog, "someone", "secret", "cancelbtn"); });
    Click("modifybtn");
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(LoginCredentials::Instance().userName, "earlier");

    // A second opening starts again with "admin"; OK with empty edits
    // stores two empty texts.
    WhenDialogShows([](CUserInfoWnd& dialog) { TypeAndPress(dialog, "", "", "okbtn"); });
    Click("modifybtn");
    EXPECT_EQ(LoginCredentials::Instance().userName, "");
    EXPECT_EQ(LoginCredentials::Instance().password, "");
    // The tick from before the cancelled dialog still holds, so OK now adds that one device even
    // with an empty user name.
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(Devices()[0]->UserName(), "");
}

// The keyboard alone: Tab from the user name goes to the password, OK and
// Cancel and round; Return is OK wherever the focus is but on Cancel, which
// takes it itself; Escape cancels.
TEST_F(Adding, TheCredentialsDialogAnswersTabReturnAndEscape) {
    using lt::toolkit::testing::PressKeyIn;
    using lt::toolkit::testing::TabWalk;
    using Names = std::vector<std::string>;
    FindThree();
    // The number of tabs decides where the key is pressed: 1 leads to the password, 2 to OK, 3 to
    // Cancel, and 0 stays in the user name.
    struct Case {
        const char* name;
        int tabs;  // from the user name, before the key
        Qt::Key key;
        bool added;
    } cases[] = {
        {"Return in the password", 1, Qt::Key_Return, true},
        {"Enter on OK", 2, Qt::Key_Enter, true},
        {"Return on Cancel", 3, Qt::Key_Return, false},
        {"Escape in the user name", 0, Qt::Key_Escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectRow(SearchList(), RowOf("127.0.0.2"));
        Names walk;
        WhenDialogShows([&](CUserInfoWnd& dialog) {
            CPaintManagerUI& pm = dialog.PaintManager();
            HWND hwnd = dialog.GetHWND();
            auto* user = dynamic_cast<CEditUI*>(pm.FindControl("user_edit"));
            user->SetText("installer");
            pm.FindControl("pwd_edit")->SetText("pw1");
            // Focus is set outright, so the tabs are counted from a known place.
            user->NativeEdit()->setFocus(Qt::MouseFocusReason);
            // Only this case walks the whole round. Four tabs forward and four back both end in
            // the user name again, so Escape is still pressed where the case says.
            if (c.tabs == 0) {
                walk = TabWalk(hwnd, pm, 4);
                // The bar parts the way forward from the way back in the one list compared below.
                walk.insert(walk.end(), {"|"});
                const Names back = TabWalk(hwnd, pm, 4, true);
                walk.insert(walk.end(), back.begin(), back.end());
            } else {
                (void)TabWalk(hwnd, pm, c.tabs);
            }
            // The key has to close the dialog in each case; the click below returns only after
            // that.
            PressKeyIn(hwnd, c.key);
        });
        Click("modifybtn");
        // One check serves both outcomes: the device is listed exactly when the case expects the
        // key to mean OK.
        EXPECT_EQ(Listed("127.0.0.2") != nullptr, c.added);
        if (c.tabs == 0) {
            EXPECT_EQ(walk, (Names{"pwd_edit", "okbtn", "cancelbtn", "user_edit", "|",
                                   "cancelbtn", "okbtn", "pwd_edit", "user_edit"}));
        }
        if (c.added) {
            EXPECT_EQ(Listed("127.0.0.2")->UserName(), "installer");
            // Taken out again, so that the next case starts with the address unlisted; it is the
            // only device, hence index 0.
            RemoveDeviceAt(0);
        }
    }
}

// Adding many results must not wait for their threads: the rows are there
// at once, the threads follow; a device removed before its thread started
// is forgotten by the start.
TEST_F(Adding, TickedResultsAreListedAtOnceAndComeOnlineAfterTheClick) {
    FindThree();
    Click("searchcheckbox");
    AddTickedResults("installer", "pw1");
    ASSERT_EQ(Devices().size(), 3u);
    EXPECT_EQ(DeviceList()->GetCount(), 3) << "rows appended without a refill";
    // Checked before the event loop runs again, so a thread already started here must have been
    // started by the click itself.
    for (const CUpgradeDevice* device : Devices()) {
        EXPECT_FALSE(device->StatusThreadStarted()) << "started within the click";
    }
    // Removes a device that is still waiting for its start. The two that remain move up to rows 0
    // and 1 and must come online all the same.
    RemoveDeviceAt(0);
    ASSERT_TRUE(WaitFor([this] {
        return Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Online" &&
               Cell(DeviceList(), 1, DEVICE_STATUS_COLUMN) == "Online";
    }));
    EXPECT_EQ(Devices().size(), 2u);
}

// A click with many ticked results lists the first at once and the rest
// over the next turns of the event loop, in the search list's order; a
// second click meanwhile lists none of them twice.
TEST_F(Adding, ManyResultsAreListedOverSeveralTurnsInOrderAndOnce) {
    constexpr int COUNT = 150;
    std::vector<DeviceRecord> results(COUNT);
    auto ip = [](int i) {
        return "127.3." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200);
    };
    for (int i = 0; i < COUNT; ++i) {
        results[static_cast<size_t>(i)].devType = DEV_TYPE_IPC;
        SetFieldText(results[static_cast<size_t>(i)].ip, ip(i));
    }
    ShowSearchResults(results);
    Click("searchcheckbox");
    // The layout starts it hidden; the program shows it beside the results.
    Find("addsearchbtn")->SetVisible(true);
    Click("addsearchbtn");
    // Read before any further turn of the event loop, so it counts just the rows the click itself
    // built: more than none, fewer than 150.
    const int atOnce = DeviceList()->GetCount();
    EXPECT_GT(atOnce, 0) << "the first rows show with the click";
    EXPECT_LT(atOnce, COUNT) << "every row built within the click";
    // Clicked while part of the results still wait to be listed; those must not be queued a second
    // time.
    Click("addsearchbtn");
    ASSERT_TRUE(WaitFor([this] { return DeviceList()->GetCount() == COUNT; }));
    // The count is right by now, but rows listed twice could still follow, so some more turns run
    // before it is checked for good.
    RunEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(Devices().size(), static_cast<size_t>(COUNT));
    ASSERT_EQ(DeviceList()->GetCount(), COUNT);
    // Row and index must agree all the way, which shows that the later portions were appended in
    // the order of the search list.
    for (int row = 0; row < COUNT; ++row) {
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_IP_COLUMN), ip(row)) << "row " << row;
    }
}

// The address alone decides whether two results are the same device. Both are ticked, their MACs
// differ, and the first one listed is kept.
TEST_F(Adding, TwoResultsWithOneAddressGiveOneDevice) {
    DeviceRecord results[2] = {};
    for (int i = 0; i < 2; ++i) {
        DeviceRecord& r = results[i];
        SetFieldText(r.ip, "10.0.0.5");
        SetFieldText(r.mac, i == 0 ? "00:00:00:00:00:01" : "00:00:00:00:00:02");
    }
    ShowSearchResults(results);
    Click("searchcheckbox");
    AddTickedResults("admin", "");
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().mac), "00:00:00:00:00:01");
}

TEST_F(Adding, ManualPageChecksItsFieldsInOrder) {
    constexpr DWORD PASSED = 0x004DA333;
    constexpr DWORD FAILED = 0xFFFF0000;
    struct Case {
        const char* name;
        const char* ip;
        const char* dataPort;
        const char* httpPort;
        const char* user;
        int kind;
        // Expected border of ipedit, dataportedit, httpportedit, useredit;
        // 0 means "as before" (the layout's own colour).
        DWORD borders[4];
        bool added;
        const char* shownIp;
    } cases[] = {
        {"plain",
         "10.0.0.5",
         "5000",
         "80",
         "admin",
         2,
         {PASSED, PASSED, PASSED, PASSED},
         true,
         "10.0.0.5"},
        {"leading zeros become canonical",
         "010.000.000.006",
         "5000",
         "80",
         "admin",
         2,
         {PASSED, PASSED, PASSED, PASSED},
         true,
         "10.0.0.6"},
        {"bad address", "10.0.0.256", "50a0", "8x", "", 2, {FAILED, 0, 0, 0}, false, "10.0.0.256"},
        {"bad data port",
         "10.0.0.7",
         "50a0",
         "8x",
         "",
         2,
         {PASSED, FAILED, 0, 0},
         false,
         "10.0.0.7"},
        {"bad http port",
         "10.0.0.7",
         "5000",
         "8 0",
         "",
         2,
         {PASSED, PASSED, FAILED, 0},
         false,
         "10.0.0.7"},
        {"data port beyond 65535",
         "10.0.0.7",
         "70000",
         "80",
         "admin",
         2,
         {PASSED, FAILED, 0, 0},
         false,
         "10.0.0.7"},
        {"http port far beyond 65535",
         "10.0.0.7",
         "5000",
         "99999999999",
         "admin",
         2,
         {PASSED, PASSED, FAILED, 0},
         false,
         "10.0.0.7"},
        {"data port 0",
         "10.0.0.7",
         "0",
         "80",
         "admin",
         2,
         {PASSED, FAILED, 0, 0},
         false,
         "10.0.0.7"},
        {"empty user",
         "10.0.0.7",
         "5000",
         "80",
         "",
         2,
         {PASSED, PASSED, PASSED, FAILED},
         false,
         "10.0.0.7"},
        {"empty ports pass",
         "10.0.0.8",
         "",
         "",
         "abc",
         2,
         {PASSED, PASSED, PASSED, PASSED},
         true,
         "10.0.0.8"},
        {"no kind",
         "10.0.0.9",
         "1",
         "65535",
         "admin",
         -1,
         {PASSED, PASSED, PASSED, PASSED},
         true,
         "10.0.0.9"},
    };
    const char* edits[] = {"ipedit", "dataportedit", "httpportedit", "useredit"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD before[4];
        for (int i = 0; i < 4; ++i) {
            // Each case starts with a marker colour that is neither of the two results. A field
            // the page did not reach keeps it, and colours left by the case before cannot be
            // mistaken for new ones.
            Find(edits[i])->SetBorderColor(0xFF123456);
            before[i] = 0xFF123456;
        }
        SetText("ipedit", c.ip);
        SetText("dataportedit", c.dataPort);
        SetText("httpportedit", c.httpPort);
        SetText("useredit", c.user);
        // Item 2 yields an IPC, as checked below; -1 selects nothing, for the case without a kind.
        FindAs<CComboUI>("devtypecombo")->SelectItem(c.kind);
        const size_t count = Devices().size();
        AddByHand();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Find(edits[i])->GetBorderColor(),
                      c.borders[i] != 0 ? c.borders[i] : before[i])
                << edits[i];
        }
        EXPECT_EQ(Text("ipedit"), c.shownIp);
        // Compared with the count before the case, because the devices of earlier cases stay in
        // the list.
        ASSERT_EQ(Devices().size(), count + (c.added ? 1 : 0));
        EXPECT_EQ(DeviceList()->GetCount(), static_cast<int>(Devices().size()));
    }

    // What the added devices hold.
    const auto& devices = Devices();
    // The devices stand in the order of the cases that passed: 0 is "plain", 1 "leading zeros", 2
    // "empty ports" and 3 "no kind".
    EXPECT_EQ(FieldText(devices[1]->RecordCopy().ip), "10.0.0.6");
    EXPECT_EQ(devices[0]->RecordCopy().devType, DEV_TYPE_IPC);
    EXPECT_EQ(devices[0]->RecordCopy().dataPort, 5000u);
    EXPECT_EQ(devices[0]->RecordCopy().httpPort, 80);
    EXPECT_EQ(FieldText(devices[0]->RecordCopy().mac), "");
    EXPECT_EQ(devices[2]->UserName(), "abc");
    // An empty port passes the check and is stored as 0.
    EXPECT_EQ(devices[2]->RecordCopy().dataPort, 0u);
    EXPECT_EQ(devices[2]->RecordCopy().httpPort, 0);
    // Without a kind the type is stored as 0, which the list shows as "Unknown".
    EXPECT_EQ(devices[3]->RecordCopy().devType, 0u);
    EXPECT_EQ(devices[3]->RecordCopy().dataPort, 1u);
    EXPECT_EQ(devices[3]->RecordCopy().httpPort, 65535);
    EXPECT_EQ(Cell(DeviceList(), 3, DEVICE_KIND_COLUMN), "Unknown");
}

TEST_F(Adding, ManualAddAppendsOneRowAndKeepsTheRowsBefore) {
    const char* ips[] = {"10.0.1.1", "10.0.1.2", "10.0.1.3"};
    SetText("useredit", "admin");
    // Holds the row controls themselves. If an add rebuilt the list, the pointers at the same
    // places would differ even where the texts are equal.
    std::vector<CControlUI*> rows;
    for (const char* ip : ips) {
        SetText("ipedit", ip);
        AddByHand();
        ASSERT_EQ(DeviceList()->GetCount(), static_cast<int>(rows.size()) + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(DeviceList()->GetItemAt(static_cast<int>(i)), rows[i])
                << "row " << i << " was built again";
        }
        rows.push_back(DeviceList()->GetItemAt(DeviceList()->GetCount() - 1));
    }
    // What the rows show is what a refill of the whole list shows.
    auto cells = [this] {
        std::vector<std::string> texts;
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            for (int column = 1; column <= 6; ++column) {
                texts.push_back(Cell(DeviceList(), row, column));
            }
            texts.push_back(RowTickBox(DeviceList(), row)->GetCheck() ? "ticked" : "not ticked");
        }
        return texts;
    };
    const std::vector<std::string> appended = cells();
    // Builds every row anew from the devices; the appended rows must have shown exactly the same.
    RefillDeviceList();
    EXPECT_EQ(cells(), appended);
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_IP_COLUMN), "10.0.1.3");
}

// The header box ticks every row and every device with it; a row added
// afterwards comes unticked and unticks the header box. A refill and the
// next Delete then act on exactly the ticks the rows showed.
TEST_F(Adding, TicksOfTheHeaderBoxStayWithTheDevicesAcrossAnAddAndARefill) {
    SetText("useredit", "admin");
    for (const char* ip : {"10.0.2.1", "10.0.2.2"}) {
        SetText("ipedit", ip);
        AddByHand();
    }
    // Without a layout the header box has no position yet, and the mouse click below needs one.
    Window().PaintManager().UpdateLayout();
    auto* header = FindAs<CCheckBoxUI>("devicelistcheckbox");
    ASSERT_NE(header, nullptr);
    // A real mouse click goes the way a user's does, through the window to the box and on to its
    // rows.
    lt::toolkit::testing::MouseClickIn(Window().GetHWND(), header->GetPos());
    RunEventsFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(header->GetCheck());
    ASSERT_TRUE(RowTicked(DeviceList(), 0));

    SetText("ipedit", "10.0.2.3");
    AddByHand();
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    // Writes the ticks as one character a row, so "xx-" means that the first two rows are ticked
    // and the third is not.
    auto ticks = [this] {
        std::string shown;
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            shown += RowTicked(DeviceList(), row) ? 'x' : '-';
        }
        return shown;
    };
    EXPECT_EQ(ticks(), "xx-");
    EXPECT_FALSE(header->GetCheck()) << "not every row is ticked now";
    // The refill draws the ticks from the devices, so it would lose those that had been set on the
    // rows alone.
    RefillDeviceList();
    EXPECT_EQ(ticks(), "xx-") << "the devices remember what their rows showed";

    // Delete takes the two ticked devices and leaves the unticked one, which moves up to row 0.
    Click("deleteallbtn");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, 3), "10.0.2.3");
    EXPECT_EQ(ticks(), "-");
}

TEST_F(Adding, ManualAddRefusesAListedAddressWithANoteAndCutsLongTexts) {
    SetText("ipedit", "010.000.000.005");
    AddByHand();
    ASSERT_EQ(Devices().size(), 1u);
    EXPECT_EQ(Text("ipedit"), "10.0.0.5");
    // Kept to show that the refusal below replaces the page's own text and does not merely leave
    // it standing.
    const std::string instructions = Text("manualhintlbl");
    SetText("useredit", "changed");
    AddByHand();
    EXPECT_EQ(Devices().size(), 1u);
    EXPECT_EQ(Text("manualhintlbl"), "A device at this address is already in the device list.");
    EXPECT_NE(Text("manualhintlbl"), instructions);
    EXPECT_EQ(Text("useredit"), "changed") << "the page keeps its texts";
    EXPECT_EQ(DeviceList()->GetCount(), 1);
    // Another spelling is another address to the list.
    SetText("ipedit", "10.0.0.5");
    // The list compares addresses as plain text. It is the page that brings them into one spelling
    // before it asks, which is why the add above was refused and this spelling is not found.
    EXPECT_FALSE(IsListed([] {
        DeviceRecord r{};
        SetFieldText(r.ip, "010.000.000.005");
        return r;
    }()));

    // Ports above 65535 and texts longer than their fields.
    const std::string longText(40, 'u');
    // Called directly, so the page's checks do not apply and values it would refuse reach the
    // record.
    ASSERT_TRUE(AddManualDevice("10.0.0.20", 1, 70000, 70000, longText.c_str(), longText.c_str(),
                                longText.c_str()));
    const CUpgradeDevice* device = Devices().back();
    EXPECT_EQ(device->RecordCopy().dataPort, 70000u);
    // The data port keeps 70000 whole, but the HTTP port keeps just its low 16 bits: 70000 - 65536
    // = 4464.
    EXPECT_EQ(device->RecordCopy().httpPort, 70000 & 0xFFFF);
    // 40 characters are cut to 23, which leaves the last of the field's 24 places for the closing
    // null checked below.
    EXPECT_EQ(device->UserName(), std::string(23, 'u'));
    EXPECT_EQ(device->Password(), std::string(23, 'u'));
    EXPECT_EQ(FieldText(device->RecordCopy().version), std::string(23, 'u'));
    EXPECT_EQ(device->RecordCopy().version[23], '\0');
}

}  // namespace
}  // namespace lt::apptest
