#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "app/search_threads.h"
#include "app/tests/app_fixture.h"
#include "device/staged_path.h"
#include "toolkit/tests/key_presses.h"
#include "platform/module_directory.h"
#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"

namespace lt::apptest {
namespace {

using MainWindow = MainWindowTest;

TEST_F(MainWindow, BindsEveryNamedControlOfItsLayout) {
    const MainWindowControls& c = Controls();
    // The layout's 24 controls of the device tool, its two hint labels, the
    // site's two, each list's Tick menu, filter and count line, the batch
    // size and the retry beside a batch's summary.
    ASSERT_EQ(MainWindowControlBindings().size(), 36u);
    std::set<std::string> names;
    MainWindowControls expected;
    for (const auto& binding : MainWindowControlBindings()) {
        SCOPED_TRACE(binding.name);
        EXPECT_TRUE(names.insert(binding.name).second) << "named twice";
        CControlUI* control = Find(binding.name);
        EXPECT_TRUE(binding.fits(control)) << "missing, or of another class";
        binding.store(expected, control);
    }
    EXPECT_TRUE(c == expected) << "the window holds what the table binds";
    EXPECT_STREQ(Window().WindowClassName(), "morvane_wnd");
    EXPECT_EQ(c.addSearchBtn->GetToolTip(),
              "Default login user name is admin and Password is empty.");
    EXPECT_EQ(c.modifyBtn->GetToolTip(), "Custom login user name and password.");
    EXPECT_EQ(c.searchList->GetItemLineColor(), 0xFFD0E7F4u);
    EXPECT_EQ(c.devicesList->GetItemLineColor(), 0xFFD0E7F4u);
}

TEST_F(MainWindow, WindowInitFillsTheManualPageAndHidesTwoButtons) {
    EXPECT_EQ(Text("dataportedit"), "5000");
    EXPECT_EQ(Text("ipedit"), "192.168.1.100");
    EXPECT_EQ(Text("httpportedit"), "80");
    EXPECT_EQ(Text("useredit"), "admin");
    EXPECT_EQ(Text("pwdedit"), "");
    EXPECT_EQ(Text("versionedit"), "");
    EXPECT_FALSE(Find("stopupgradebtn")->IsVisible());
    // Hidden and disabled are separate states, and this button must start with both.
    EXPECT_FALSE(Find("stopupgradebtn")->IsEnabled());
    EXPECT_FALSE(Find("addsearchbtn")->IsVisible());
    EXPECT_TRUE(Find("searchbtn")->IsEnabled());
    // No search runs by itself.
    EXPECT_FALSE(Window().IsSearching());
    // The local-address thread writes the label at once.
    ASSERT_TRUE(WaitFor([this] { return Text("iptext").rfind("Local IP Address: ", 0) == 0; }));
    // Only loopback in the test's namespace.
    EXPECT_TRUE(Text("iptext") == "Local IP Address: 127.0.0.1" ||
                Text("iptext") == "Local IP Address: Unknown")
        << Text("iptext");
}

// The title bar's subtitle shows whole or not at all: at the window's own
// width it was cut to "Device search and firmware upg...".
TEST_F(MainWindow, TheSubtitleShowsWholeOrNotAtAll) {
    Window().ShowWindow(true);
    for (const int width : {CMainSearchWnd::WIDTH, 1600}) {
        SCOPED_TRACE(width);
        ::SetWindowPos(Window().GetHWND(), nullptr, 0, 0, width, CMainSearchWnd::HEIGHT,
                       SWP_NOZORDER | SWP_NOMOVE);
        ASSERT_TRUE(WaitFor([&] { return Window().GetHWND()->width() == width; }));
        Window().PaintManager().UpdateLayout();
        auto* hint = FindAs<CLabelUI>("hinttext");
        ASSERT_NE(hint, nullptr);
        const RECT rc = hint->GetPos();
        const QImage shot = Window().GetHWND()->grab().toImage();
        const QRgb background = shot.pixel(rc.left + 1, rc.top + 1);
        bool drawn = false;
        for (int y = rc.top; y < rc.bottom && !drawn; ++y) {
            for (int x = rc.left; x < rc.right && !drawn; ++x) {
                drawn = shot.pixel(x, y) != background;
            }
        }
        EXPECT_TRUE(!hint->IsTextCut() || !drawn) << "cut and drawn";
        if (width == 1600) {
            EXPECT_TRUE(drawn && !hint->IsTextCut()) << "room enough: shown whole";
        }
    }
}

TEST_F(MainWindow, MinimiseButtonMinimisesAndActivationAnswersAsAFramelessWindow) {
    Window().ShowWindow(true);
    // The window becomes visible only as events are handled, so the test waits before it goes on
    // to minimise it.
    ASSERT_TRUE(WaitFor([this] { return IsWindowVisible(Window().GetHWND()) != 0; }));
    // The answers run opposite to wParam: a deactivation (0) is answered with TRUE, which lets it
    // go ahead, and an activation (1) with FALSE.
    EXPECT_EQ(Window().SendMessageA(WM_NCACTIVATE, 0, 0), TRUE);
    EXPECT_EQ(Window().SendMessageA(WM_NCACTIVATE, 1, 0), FALSE);
    Click("minbtn");
    EXPECT_TRUE(WaitFor([this] { return IsIconic(Window().GetHWND()) != 0; }));
}

TEST_F(MainWindow, TabOptionsSwitchThePages) {
    auto* tabs = FindAs<CTabLayoutUI>("tabctrl");
    ASSERT_NE(tabs, nullptr);
    Click("manualmenubtn");
    // Page 0 is the search page and page 1 the one for adding by hand; other tests rely on these
    // numbers as well.
    EXPECT_EQ(tabs->GetCurSel(), 1);
    Click("searchmenubtn");
    EXPECT_EQ(tabs->GetCurSel(), 0);
}

// Tab reaches every button, edit and list of the page shown and of the
// device list below it, in reading order; Space on a page option switches
// the page, and Tab then goes through the other page.
TEST_F(MainWindow, TabGoesThroughBothPagesInReadingOrder) {
    using lt::toolkit::testing::PressKeyIn;
    using lt::toolkit::testing::TabWalk;
    using Names = std::vector<std::string>;
    Window().ShowWindow(true);
    ASSERT_TRUE(WaitFor([this] { return IsWindowVisible(Window().GetHWND()) != 0; }));
    HWND hwnd = Window().GetHWND();
    CPaintManagerUI& pm = Window().PaintManager();
    const Names title = {"sitebtn", "minbtn", "closebtn", "searchmenubtn", "manualmenubtn"};
    const Names devices = {"deleteallbtn",    "batchsizeedit",    "pathedit",
                           "scanbtn",         "upgradeallbtn",    "devicetickcombo",
                           "devicefilteredit", "devicelistcheckbox", "deviceslistctrl"};
    Names search = title;
    for (const char* name : {"searchbtn", "modifybtn", "assignbtn", "searchtickcombo",
                             "searchfilteredit", "searchcheckbox", "searchlistctrl"}) {
        search.push_back(name);
    }
    search.insert(search.end(), devices.begin(), devices.end());
    EXPECT_EQ(TabWalk(hwnd, pm, static_cast<int>(search.size())), search);
    EXPECT_EQ(TabWalk(hwnd, pm, 1), Names{"sitebtn"}) << "round the end";
    EXPECT_EQ(TabWalk(hwnd, pm, 2, true), (Names{"deviceslistctrl", "devicelistcheckbox"}));

    // To "Add Manually" and on through its page.
    while (pm.GetFocus() == nullptr || pm.GetFocus()->GetName() != "manualmenubtn") {
        ASSERT_LT(TabWalk(hwnd, pm, 1).size(), 2u);
    }
    PressKeyIn(hwnd, Qt::Key_Space);
    ASSERT_EQ(FindAs<CTabLayoutUI>("tabctrl")->GetCurSel(), 1);
    Names manual = {"ipedit",   "dataportedit", "httpportedit", "useredit",
                    "pwdedit",  "versionedit",  "devtypecombo", "addmanualbtn"};
    manual.insert(manual.end(), devices.begin(), devices.end());
    EXPECT_EQ(TabWalk(hwnd, pm, static_cast<int>(manual.size())), manual);
}

// The kind box is framed like the edits beside it and shows the skin's
// arrow, a lighter one while it is disabled.
TEST_F(MainWindow, TheKindBoxIsDrawnFromTheSkin) {
    // The page has to be the one shown before its controls can be drawn and compared.
    Click("manualmenubtn");
    auto* kind = FindAs<CComboUI>("devtypecombo");
    auto* edit = FindAs<CEditUI>("ipedit");
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(edit, nullptr);
    RunEventsFor(std::chrono::milliseconds(20));
    QWidget* box = kind->NativeCombo();
    ASSERT_NE(box, nullptr);
    // The darkest pixel of the arrow's place, 12 px in from the right edge.
    auto arrowInk = [box](const QImage& image) {
        // Starts at the lightest value and only falls, so a single dark pixel of the arrow is
        // enough to be found.
        int darkest = 255;
        // Looks at 9 rows about the middle and 13 columns about the point 12 pixels in from the
        // right: in a box 120 wide, x runs from 102 to 114.
        for (int y = box->height() / 2 - 4; y <= box->height() / 2 + 4; ++y) {
            for (int x = box->width() - 18; x <= box->width() - 6; ++x) {
                darkest = std::min(darkest, image.pixelColor(x, y).lightness());
            }
        }
        return darkest;
    };
    const QImage enabled = box->grab().toImage();
    // The kind box is a widget of its own and is grabbed by itself, so its pixels count from its
    // own corner. The edit is looked up in the grab of the whole window, at its position there.
    const QImage frame = Window().GetHWND()->grab().toImage();
    const RECT rc = edit->GetPos();
    EXPECT_EQ(enabled.pixelColor(0, box->height() / 2),
              frame.pixelColor(rc.left, (rc.top + rc.bottom) / 2))
        << "the border of the edits";
    // Four pixels in is past the border, so this reads the fill and not the frame.
    EXPECT_EQ(enabled.pixelColor(4, 4), QColor(Qt::white));
    EXPECT_LT(arrowInk(enabled), 150) << "the skin's dark arrow";
    kind->SetEnabled(false);
    RunEventsFor(std::chrono::milliseconds(20));
    const QImage disabled = box->grab().toImage();
    // The disabled arrow must be clearly lighter, by more than 40 steps, yet stay below 230 so
    // that it does not fade into the white fill.
    EXPECT_GT(arrowInk(disabled), arrowInk(enabled) + 40);
    EXPECT_LT(arrowInk(disabled), 230) << "still shows";
}

// Ends the next message loop with `code` after `time`, in case nothing else
// does.
std::unique_ptr<QTimer> QuitLater(std::chrono::milliseconds time, int code) {
    // The caller owns the timer and must keep it while the loop runs. Destroying it cancels a quit
    // that has not fired yet, so a loop that ended by itself leaves no late quit behind to end the
    // next one.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [code] { PostQuitMessage(code); });
    timer->start(static_cast<int>(time.count()));
    return timer;
}

// Runs the message loop of the program; its exit code.
int RunMessageLoop() {
    return CPaintManagerUI::MessageLoop();
}

TEST_F(MainWindow, CloseMessageKeepsTheWindowAndTheCloseCommandQuits) {
    // Any value but 0 will do: the program's own close ends the loop with 0, so the exit code
    // shows whether the window or the timer ended it.
    constexpr int TIMER_CODE = 7;
    // Here the timer is expected to win: the loop must still be running after 200 ms, and the
    // window must still exist.
    Window().SendMessageA(WM_CLOSE, 0, 0);
    {
        auto timer = QuitLater(std::chrono::milliseconds(200), TIMER_CODE);
        EXPECT_EQ(RunMessageLoop(), TIMER_CODE) << "WM_CLOSE must not end the program";
    }
    EXPECT_TRUE(IsWindow(Window().GetHWND()));

    // Sent before the loop starts, so the request to quit has to wait and end the loop once it
    // runs.
    Window().SendMessageA(WM_SYSCOMMAND, SC_CLOSE, 0);
    {
        auto watchdog = QuitLater(std::chrono::seconds(5), TIMER_CODE);
        EXPECT_EQ(RunMessageLoop(), 0) << "the window manager's close ends the program";
    }
    // Quitting ends the loop only; the window itself is left for the fixture to take down.
    EXPECT_TRUE(IsWindow(Window().GetHWND()));
    RunEventsFor(std::chrono::milliseconds(20));
}

// The close removes what this program staged, and nothing else: the staging
// folder may be shared with another window or the CLI, whose files stay,
// as does a file put at one of our names since we made ours.
TEST_F(MainWindow, CloseButtonRemovesOnlyThisProgramsStagedFilesAndQuits) {
    namespace fs = std::filesystem;
    const std::string staging = StagingFolder();
    fs::create_directories(staging);
    const std::string ours = StagedPathFor(staging, "192.168.1.64", "fw.tar").value();
    const std::string replaced = StagedPathFor(staging, "192.168.1.65", "fw.tar").value();
    for (const std::string& path : {ours, replaced}) {
        std::ofstream(path) << "firmware";
        RecordStagedFile(path);
    }
    // Put in the place of one of ours: another inode (ours is kept aside, so
    // that the new file cannot reuse its number).
    const std::string aside = replaced + ".aside";
    fs::rename(replaced, aside);
    std::ofstream(replaced) << "someone else's";
    const fs::path others = fs::path(staging) / "lt-1-00000000000000aa-1-192.168.1.64.tar";
    const fs::path older = fs::path(staging) / "192.168.1.64.tar";
    std::ofstream(others) << "another program's";
    std::ofstream(older) << "not ours";
    Click("closebtn");
    // Gone at once; the program ends once the copies are deleted.
    EXPECT_FALSE(IsWindowVisible(Window().GetHWND()));
    {
        auto watchdog = QuitLater(std::chrono::seconds(5), 7);
        EXPECT_EQ(RunMessageLoop(), 0);
    }
    EXPECT_FALSE(fs::exists(ours));
    for (const fs::path& kept : {fs::path(replaced), fs::path(aside), others, older}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
        fs::remove(kept);
    }
}

TEST(MainWindowSize, OpensAtItsDefaultOrAtTheWorkAreaWhereThatIsSmaller) {
    struct Case {
        RECT workArea;
        SIZE opening;
    } cases[] = {
        {{0, 0, 1280, 800}, {1043, 703}},
        {{0, 28, 1024, 768}, {1024, 703}},
        {{0, 0, 1920, 660}, {1043, 660}},
        {{0, 0, 0, 0}, {1043, 703}},  // no screen known
    };
    for (const Case& c : cases) {
        // Width and height are limited separately. For the work area from (0, 28) to (1024, 768)
        // the width is 1024, less than 1043, so it is cut to 1024; the height is 768 - 28 = 740,
        // more than 703, so it stays 703.
        const SIZE size = CMainSearchWnd::OpeningSize(c.workArea);
        EXPECT_EQ(size.cx, c.opening.cx) << c.workArea.right << " x " << c.workArea.bottom;
        EXPECT_EQ(size.cy, c.opening.cy) << c.workArea.right << " x " << c.workArea.bottom;
    }
}

TEST_F(MainWindow, HitTestGivesSizingCodesOnTheEdgesAndCaptionOnTheTitleBar) {
    HWND hWnd = Window().GetHWND();
    RECT client{};
    ASSERT_TRUE(GetClientRect(hWnd, &client));
    const RECT box = Window().PaintManager().GetSizeBox();
    const RECT caption = Window().PaintManager().GetCaptionRect();
    // The cases below need these: without a left strip, box.left - 1 would fall outside the
    // window, and a caption no deeper than the top strip would leave no title bar to hit.
    ASSERT_GT(box.left, 0);
    ASSERT_GT(caption.bottom, box.top);
    // The right and bottom of the rectangle lie just outside it, so the last pixels are w - 1 and
    // h - 1.
    const int w = client.right, h = client.bottom;
    // A point of the title bar away from its buttons and labels' edges.
    const CControlUI* minbtn = Find("minbtn");
    // The button lies inside the caption but has to answer as client area; otherwise a press on it
    // would drag the window instead of reaching the button.
    const RECT minPos = minbtn->GetPos();
    struct Case {
        const char* name;
        int x, y;
        LRESULT code;
    } cases[] = {
        {"top left corner", 0, 0, HTTOPLEFT},
        {"top right corner", w - 1, 0, HTTOPRIGHT},
        {"top edge", w / 2, 0, HTTOP},
        {"bottom left corner", 0, h - 1, HTBOTTOMLEFT},
        {"bottom right corner", w - 1, h - 1, HTBOTTOMRIGHT},
        {"bottom edge", w / 2, h - 1, HTBOTTOM},
        {"left edge", 0, h / 2, HTLEFT},
        {"right edge", w - 1, h / 2, HTRIGHT},
        {"inside the left size box", box.left - 1, h / 2, HTLEFT},
        {"just inside the left size box", box.left, h / 2, HTCLIENT},
        {"title bar", w / 3, caption.bottom / 2, HTCAPTION},
        {"minimise button in the title bar", (minPos.left + minPos.right) / 2,
         (minPos.top + minPos.bottom) / 2, HTCLIENT},
        {"below the title bar", w / 3, caption.bottom + 20, HTCLIENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        POINT pt{c.x, c.y};
        // WM_NCHITTEST carries screen coordinates, while the cases are given in client ones.
        ASSERT_TRUE(ClientToScreen(hWnd, &pt));
        // x goes into the low 16 bits and y into the next 16; for example (300, 20) gives
        // 0x0014012C. The masks keep a negative coordinate from spilling its sign bits into the
        // other half.
        const LPARAM lParam = static_cast<LPARAM>((static_cast<uint32_t>(pt.y & 0xFFFF) << 16) |
                                                  static_cast<uint32_t>(pt.x & 0xFFFF));
        EXPECT_EQ(HitTest(lParam), c.code);
        // Asks again by message, so that the window procedure is shown to pass the same code on.
        EXPECT_EQ(Window().SendMessageA(WM_NCHITTEST, 0, lParam), c.code);
    }
}

TEST_F(MainWindow, CustomMessagesAreHandledAndTheAppMessageIsSwallowed) {
    AddDevice("127.0.0.2");
    SetText("ipedit", "127.0.0.2");
    SetText("dataportedit", std::to_string(m_lan.Emulator().DataPort(0)));
    AddByHand();
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    ASSERT_TRUE(
        WaitFor([this] { return Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Online"; }));

    // Without a current row the network message changes nothing.
    EXPECT_EQ(Window().SendMessageA(WM_NETWORK_APPLIED, 0, 0), 0);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");
    DeviceList()->SelectItem(0, false, false);
    EXPECT_EQ(Window().SendMessageA(WM_NETWORK_APPLIED, 0, 0), 0);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Offline");

    // The two dialogs open for the current row and are closed at once.
    ModalWatch info("device_local_info_wnd");
    ModalWatch network("networkconfig_wnd");
    EXPECT_EQ(Window().SendMessageA(WM_OPEN_DEVICE_INFO, 0, 0), 0);
    EXPECT_EQ(Window().SendMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0), 0);
    EXPECT_EQ(info.Seen(), 1);
    EXPECT_EQ(network.Seen(), 1);
    EXPECT_EQ(Window().SendMessageA(WM_SWALLOWED_APP_MESSAGE, 0, 0), 0);
}

TEST_F(MainWindow, DestructionWithSearchAndLoginsInFlightLeavesNothingRunningOnIt) {
    // A login that takes long, a search waiting for replies, the address
    // thread pausing: the window goes meanwhile.
    lt::devsim::DeviceConfig slow = lt::testing::DeviceAt("127.0.0.3");
    // Long enough that the login is still under way when the window is destroyed.
    slow.faults.loginDelayMs = 300;
    ASSERT_GE(m_lan.Add(slow), 0);
    SetText("ipedit", "127.0.0.3");
    SetText("dataportedit", std::to_string(m_lan.Emulator().DataPort(0)));
    AddByHand();
    ASSERT_EQ(Devices().size(), 1u);
    Click("searchmenubtn");
    Click("searchbtn");
    // Makes sure that a search really is in flight; without one the test would pass without
    // testing anything.
    ASSERT_TRUE(Window().IsSearching());
    // A marker: if the same store were still there after the window has gone, this name would be
    // found in it.
    LoginCredentials::Instance().userName = "kept";

    DestroyWindowNow();
    // The search ends on its own and its hand-over is dropped.
    EXPECT_TRUE(WaitForSearchThreads(std::chrono::seconds(10)));
    // Longer than the 300 ms login delay, so the late login and anything the search handed over
    // get their turn in the loop while the window no longer exists.
    RunEventsFor(std::chrono::milliseconds(400));
    // The store went with the window.
    EXPECT_EQ(LoginCredentials::Instance().userName, "");
    // The device was logged out (or never got in).
    EXPECT_TRUE(m_lan.WaitForSessions(0, 0, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace lt::apptest
