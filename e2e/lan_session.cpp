/*
 * Runs the whole program inside the test process and works it as a user does: real mouse and key
 * events go to its widgets, and results are read back from the cells of its lists. The session
 * starts the SDK, then Qt, then installs the dialog hooks, then opens the main window; the end
 * undoes this in an order that lets device threads stop first. File and message dialogs are
 * answered by hooks sharing their strings with the session, while the program's own dialogs are
 * answered by a polling timer that has to be set up before the click that opens them. Waits run
 * the event loop, so timers and queued events go on during them.
 */
#include "e2e/lan_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "device/upgrade_device.h"
#include "discovery/discovery_frame.h"
#include "discovery/search_engine.h"
#include "onvifsearch/camera_search.h"
#include "platform/module_directory.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "toolkit/tests/mouse_click.h"
#include "toolkit/win_api.h"
#include "ui/layout_window.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace lt::e2e {

namespace {

QPoint CentreOf(CControlUI* control) {
    // Integer halves: a control from left 10 to right 31 is clicked at x = 20. The position must
    // be current, so callers scroll and lay out first where a row may have moved.
    const RECT& rc = control->GetPos();
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// Move, press and release, as a real mouse sends them.
void Press(QWidget* widget, CControlUI* control, Qt::MouseButton button) {
    // A control that was not found only prints a line here; the journey then fails at its own
    // check instead of crashing.
    if (widget == nullptr || control == nullptr) {
        std::fprintf(stderr, "e2e: nothing to click\n");
        return;
    }
    // Only a notice: the click is sent all the same, because a journey clicks the assign button on
    // purpose while it is disabled, to see that nothing opens.
    if (!control->IsVisible() || !control->IsEnabled()) {
        std::fprintf(stderr, "e2e: clicking %s, which is %s\n", control->GetName().c_str(),
                     control->IsVisible() ? "disabled" : "hidden");
    }
    lt::toolkit::testing::MouseClickAt(widget, QPointF(CentreOf(control)), button);
    QApplication::processEvents();
}

}  // namespace

void Click(QWidget* widget, CControlUI* control) {
    Press(widget, control, Qt::LeftButton);
}

void RightClick(QWidget* widget, CControlUI* control) {
    Press(widget, control, Qt::RightButton);
}

void Type(QWidget* widget, CControlUI* control, const std::string& text) {
    auto* edit = dynamic_cast<CEditUI*>(control);
    if (edit == nullptr || edit->NativeEdit() == nullptr) {
        std::fprintf(stderr, "e2e: no edit to type into\n");
        return;
    }
    Click(widget, control);
    QLineEdit* native = edit->NativeEdit();
    native->setFocus();
    // Select all and delete, so that the new text replaces the old: "6036" typed over "5000"
    // leaves "6036". With an empty `text` the edit ends up empty, which is how a blank password is
    // entered.
    QTest::keyClick(native, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(native, Qt::Key_Delete);
    QTest::keyClicks(native, QString::fromStdString(text));
    QApplication::processEvents();
}

namespace {

// Null for a window of another class; the poll then skips its script.
CPaintManagerUI* ManagerOf(CWindowWnd* window) {
    // Every dialog and menu of the program is a layout window.
    if (auto* layout = dynamic_cast<CLayoutWindow*>(window)) {
        return &layout->PaintManager();
    }
    return nullptr;
}

}  // namespace

// `done` says the handler has finished, `ran` that the window went away without being forced. A
// dialog that had to be closed by the timer ends with `done` true and `ran` false, so a journey
// checks both.
struct OnWindow::Poll {
    QTimer timer;
    bool ran = false;
    bool done = false;
};

// Create it before the click that opens the dialog: a modal dialog keeps that click from
// returning, and only the timer can act meanwhile. The timer belongs to this object, so a script
// may capture locals by reference as long as they outlive it.
OnWindow::OnWindow(const char* className, std::function<void(CWindowWnd*, CPaintManagerUI&)> script)
    : m_poll(std::make_unique<Poll>()) {
    // The timer fires inside the dialog's own modal loop, too.
    QObject::connect(&m_poll->timer, &QTimer::timeout,
                     [this, name = std::string(className), script = std::move(script)] {
                         CWindowWnd* window = VisibleWindowOf(name.c_str());
                         // Not open yet: the timer keeps running and looks again 20 ms later.
                         if (window == nullptr) {
                             return;
                         }
                         // Stopped before anything runs events, since the waits below would let
                         // the timer fire again and start the script a second time on the same
                         // dialog.
                         m_poll->timer.stop();
                         // Its "windowinit" is queued behind the show.
                         RunEventsFor(milliseconds(50));
                         // The dialog frees itself when the script closes it.
                         QPointer<QWidget> widget = window->GetHWND();
                         CPaintManagerUI* manager = ManagerOf(window);
                         if (manager != nullptr) {
                             script(window, *manager);
                         }
                         // A script whose buttons did not close the dialog
                         // must not leave the suite in its modal loop.
                         m_poll->ran = WaitFor([&] { return !widget || !widget->isVisible(); },
                                               milliseconds(3000));
                         if (!m_poll->ran && widget) {
                             std::fprintf(stderr, "e2e: %s stayed open; closed\n", name.c_str());
                             CWindowWnd::FromHandle(widget)->Close(IDCANCEL);
                         }
                         // Set last, after the window has closed or been closed, so a caller
                         // waiting on Done() does not go on while the dialog is still up.
                         m_poll->done = true;
                     });
    m_poll->timer.start(20);
}

// Defaulted here, where Poll is a complete type, as the unique_ptr to it needs.
OnWindow::~OnWindow() = default;

bool OnWindow::Done() const {
    return m_poll->done;
}

bool OnWindow::Ran() const {
    return m_poll->ran;
}

namespace {

// Feeds `nftInput` to nft on its standard input, inside the network namespace the variable names:
// with "dev" the command is "ip netns exec dev nft -f -". False when the variable is unset or
// empty, the pipe does not open, or the command exits with an error.
bool RunInDeviceNamespace(const std::string& nftInput) {
    const char* ns = std::getenv("LT_E2E_DEVICE_NS");
    if (ns == nullptr || *ns == '\0') {
        std::fprintf(stderr, "e2e: LT_E2E_DEVICE_NS is not set (run through e2e/run)\n");
        return false;
    }
    const std::string command = std::string("ip netns exec ") + ns + " nft -f -";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return false;
    }
    std::fputs(nftInput.c_str(), pipe);
    return pclose(pipe) == 0;
}

}  // namespace

bool DeviceFirewall(const std::string& rules) {
    // nft adds to a table that already exists, so without this the rules of an earlier call would
    // stay in force beside the new ones.
    ClearDeviceFirewall();
    return RunInDeviceNamespace("table inet e2e {\n" + rules + "\n}\n");
}

void ClearDeviceFirewall() {
    // Deleting a missing table is an error in nft. Declaring it empty first creates it if needed,
    // so the delete works whether or not rules were set.
    RunInDeviceNamespace("table inet e2e {}\ndelete table inet e2e\n");
}

long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmRSS:     5120 kB" the number is read from offset 6; strtol skips the blanks and
        // stops at the unit, giving 5120. Without such a line the result is -1.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// QApplication keeps references to argc and argv for its whole life. Members are built in order
// and destroyed in reverse, so both must stay declared before `application`.
struct QtProgram {
    int argc = 1;
    char name[16] = "lan-trevisk";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

LanSession::LanSession()
    : m_chosenFile(std::make_shared<std::string>()),
      m_messages(std::make_shared<std::vector<std::string>>()),
      m_questions(std::make_shared<std::vector<std::string>>()) {
    // No journey can run without the SDK, so the whole test program ends here.
    if (NET_SDK_Init() == 0) {
        std::fprintf(stderr, "e2e: the SDK did not start\n");
        std::abort();
    }
    m_program = std::make_unique<QtProgram>();
    NET_SDK_SetConnectTime(CONNECT_WAIT_MS, 1);
    NET_SDK_SetReconnect(LIVENESS_MS, 1);
    CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
    CPaintManagerUI::SetResourceZip("skin.zip", false);
    // The installation's staging folder, beside the executable.
    std::error_code error;
    // The error_code form does not throw, and a folder that is already there is no error.
    std::filesystem::create_directories(lt::ModuleDirectory() + "/TMP", error);

    // The hook shares the string with the session, so it reads the path as it is when the dialog
    // is asked for, not as it was here. With no path chosen it returns false.
    SetOpenFileDialogHook([file = m_chosenFile](HWND, const CDuiString&, CDuiString& path) {
        path = file->c_str();
        return !file->empty();
    });
    // A question before a command (a factory restore, a close during a
    // batch) is answered Yes: the journeys run the commands themselves. The
    // questions and the notices are kept for the journeys to look at.
    SetMessageBoxHook([messages = m_messages, questions = m_questions](
                          HWND, const CDuiString& text, const CDuiString&, UINT type) {
        // The low four bits of the type hold the set of buttons, the icon flags lie above them:
        // MB_YESNO with the question icon is 0x24, and 0x24 & 0x0F is 4, MB_YESNO.
        if ((type & 0x0F) == MB_YESNO) {
            questions->emplace_back(text.c_str());
            return IDYES;
        }
        messages->emplace_back(text.c_str());
        return IDOK;
    });

    // The session never deletes this pointer; Close() ends the window through its handle.
    m_window = new CMainSearchWnd;
    // The real broadcast and WS-Discovery's multicast on every interface,
    // with a short idle time.
    m_window->SetSearchEndpointsForTests(lt::discovery::DefaultSearchEndpoints(), SEARCH_IDLE,
                                         lt::onvifsearch::DefaultCameraEndpoints());
    HWND hWnd = m_window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                 WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                                 CMainSearchWnd::HEIGHT);
    if (hWnd == nullptr) {
        std::fprintf(stderr, "e2e: the main window did not open\n");
        std::abort();
    }
    m_window->CenterWindow();
    m_window->ShowWindow(true);
    // "windowinit" arrives from the event loop and fills the manual page.
    CControlUI* dataPort = Find("dataportedit");
    // The result is not checked: after five seconds the session goes on, and the journeys show
    // what is missing.
    WaitFor([dataPort] { return dataPort != nullptr && !dataPort->GetText().empty(); },
            milliseconds(5000));
}

LanSession::~LanSession() {
    // A journey may have closed the program itself. The hooks are removed only after Close(),
    // which may still raise a question they must answer, and the SDK goes last, after the device
    // threads were told to stop.
    if (!m_closed) {
        Close();
    }
    SetOpenFileDialogHook(nullptr);
    SetMessageBoxHook(nullptr);
    NET_SDK_Cleanup();
}

bool LanSession::Close() {
    // Kept from before the click, so that IsWindow can still be asked about it once the loop has
    // ended.
    HWND hWnd = m_window->GetHWND();
    ClickOn("closebtn");
    // The program's own end: its loop returns at the quit message, device
    // threads stop, then the window goes.
    QTimer::singleShot(3000, [] { PostQuitMessage(0); });  // when the click did nothing
    QElapsedTimer timer;
    timer.start();
    CPaintManagerUI::MessageLoop();
    // The fallback quits the loop at 3000 ms, so an end before 2500 ms came from the button: 40 ms
    // returns true, 3005 ms returns false.
    const bool byButton = timer.elapsed() < 2500;
    if (!StopAllConnections(std::chrono::seconds(6))) {
        std::fprintf(stderr, "e2e: a device thread did not end with the program\n");
    }
    // The window may already be gone by now; it is destroyed only if it still exists.
    if (IsWindow(hWnd)) {
        DestroyWindow(hWnd);
    }
    QApplication::processEvents();
    m_closed = true;
    return byButton;
}

QWidget* LanSession::Widget() {
    return m_window->GetHWND();
}

// Null when the layout has no such control. Click and Type accept that null, and the list getters
// pass it on.
CControlUI* LanSession::Find(const char* name) {
    CControlUI* control = m_window->PaintManager().FindControl(name);
    if (control == nullptr) {
        std::fprintf(stderr, "e2e: the layout has no control %s\n", name);
    }
    return control;
}

CListUI* LanSession::SearchList() {
    return dynamic_cast<CListUI*>(Find("searchlistctrl"));
}

CListUI* LanSession::DeviceList() {
    return dynamic_cast<CListUI*>(Find("deviceslistctrl"));
}

void LanSession::ClickOn(const char* name) {
    Click(Widget(), Find(name));
}

void LanSession::TypeInto(const char* name, const std::string& text) {
    Type(Widget(), Find(name), text);
}

void LanSession::ShowSearchPage() {
    ClickOn("searchmenubtn");
}

bool LanSession::IsSearching() const {
    return m_window->IsSearching();
}

std::vector<std::string> LanSession::Search() {
    ClickOn("searchbtn");
    // Relies on the search being under way when the click returns; otherwise the wait would end at
    // once and the old rows would be read. After 20 seconds the list is read as it stands.
    WaitFor([this] { return !IsSearching(); }, milliseconds(20000));
    std::vector<std::string> found;
    CListUI* list = SearchList();
    for (int row = 0; list != nullptr && row < list->GetCount(); ++row) {
        // One entry for each row, duplicates kept, so a caller can tell by the count that a device
        // is listed twice.
        found.push_back(Cell(list, row, SEARCH_IP_COLUMN));
    }
    return found;
}

// The first matching row, or -1 when there is none or `list` is null. SetTick and MenuCommand both
// accept that -1.
int LanSession::RowOf(CListUI* list, int column, const std::string& text) {
    for (int row = 0; list != nullptr && row < list->GetCount(); ++row) {
        if (Cell(list, row, column) == text) {
            return row;
        }
    }
    return -1;
}

std::string LanSession::Cell(CListUI* list, int row, int column) {
    return std::string(CellText(list, row, column));
}

std::string LanSession::CellTip(CListUI* list, int row, int column) {
    // The tip sits on the first control inside the cell: row, then column, then child 0. A missing
    // step on the way gives an empty string.
    auto* line = list != nullptr ? dynamic_cast<CContainerUI*>(list->GetItemAt(row)) : nullptr;
    auto* cell = line != nullptr ? dynamic_cast<CContainerUI*>(line->GetItemAt(column)) : nullptr;
    return cell != nullptr && cell->GetCount() > 0 ? std::string(cell->GetItemAt(0)->GetToolTip())
                                                   : std::string();
}

bool LanSession::Ticked(CListUI* list, int row) {
    CCheckBoxUI* box = RowTickBox(list, row);
    return box != nullptr && box->GetCheck();
}

void LanSession::SetTick(CListUI* list, int row, bool ticked) {
    // A click toggles the box, so a row already in the wanted state must not be clicked.
    if (row < 0 || Ticked(list, row) == ticked) {
        return;
    }
    // The click goes to the box's position, which is right only after the row has been scrolled
    // into view and laid out again.
    list->EnsureVisible(row);
    m_window->PaintManager().UpdateLayout();
    QApplication::processEvents();
    Click(Widget(), RowTickBox(list, row));
    if (Ticked(list, row) != ticked) {
        const RECT& rc = RowTickBox(list, row)->GetPos();
        std::fprintf(
            stderr,
            "e2e: the click on row %d's tick box at (%ld,%ld)-(%ld,%ld) did not change it\n", row,
            (long)rc.left, (long)rc.top, (long)rc.right, (long)rc.bottom);
    }
}

void LanSession::TickOnly(CListUI* list, int ipColumn, const std::vector<std::string>& ips) {
    for (int row = 0; list != nullptr && row < list->GetCount(); ++row) {
        const std::string ip = Cell(list, row, ipColumn);
        SetTick(list, row, std::find(ips.begin(), ips.end(), ip) != ips.end());
    }
}

// True means the entry was clicked, not that its command has had its effect; callers wait for that
// themselves. False when the row is negative, no menu appears within two seconds, or the entry is
// absent or hidden.
bool LanSession::MenuCommand(CListUI* list, int row, const char* item) {
    if (row < 0) {
        return false;
    }
    list->EnsureVisible(row);
    m_window->PaintManager().UpdateLayout();
    QApplication::processEvents();
    RightClick(Widget(), list->GetItemAt(row));
    CWindowWnd* menu = nullptr;
    WaitFor([&] { return (menu = VisibleWindowOf("MenuWnd")) != nullptr; }, milliseconds(2000));
    auto* menuWindow = dynamic_cast<CMenuWnd*>(menu);
    if (menuWindow == nullptr) {
        return false;
    }
    RunEventsFor(milliseconds(30));
    CControlUI* entry = menuWindow->PaintManager().FindControl(item);
    if (entry == nullptr || !entry->IsVisible()) {
        // Left open, this menu would be the one the next call finds under the same class name.
        DestroyWindow(menuWindow->GetHWND());
        RunEventsFor(milliseconds(20));
        return false;
    }
    Click(menuWindow->GetHWND(), entry);
    RunEventsFor(milliseconds(30));
    return true;
}

// The pointer is the program's own device, not a copy, so it must not be deleted or kept past the
// device's removal. Null when no device has this address.
CUpgradeDevice* LanSession::ListedDevice(const std::string& ip) {
    for (CUpgradeDevice* device : lt::apptest::WindowProbe::Devices(*m_window)) {
        if (lt::discovery::FieldText(device->RecordCopy().ip) == ip) {
            return device;
        }
    }
    return nullptr;
}

std::string LanSession::DeviceCell(const std::string& ip, int column) {
    const int row = DeviceRow(ip);
    // An address that is not listed and an empty cell both give an empty string; use DeviceRow to
    // tell them apart.
    return row < 0 ? std::string() : Cell(DeviceList(), row, column);
}

bool LanSession::WaitForDeviceCell(const std::string& ip, int column, const std::string& text,
                                   milliseconds limit) {
    // The row is looked up again by address at each try, so the wait still holds when rows move or
    // the device is listed only later.
    return WaitFor([&] { return DeviceCell(ip, column) == text; }, limit);
}

void LanSession::AddByHand(const std::string& ip, const std::string& port, int kindIndex,
                           const std::string& user, const std::string& password) {
    // The manual page must be showing before its edits are typed into, since Type clicks them
    // first.
    ClickOn("manualmenubtn");
    RunEventsFor(milliseconds(20));
    TypeInto("ipedit", ip);
    TypeInto("dataportedit", port);
    if (auto* kind = dynamic_cast<CComboUI*>(Find("devtypecombo"))) {
        // Chosen by index rather than by mouse, in the order of the KIND_ constants: 0 NVR, 1 DVR,
        // 2 IPC.
        kind->SelectItem(kindIndex);
    }
    TypeInto("useredit", user);
    TypeInto("pwdedit", password);
    ClickOn("addmanualbtn");
    // Back to the search page, where a journey may go on to tick results. The login is not waited
    // for.
    ShowSearchPage();
}

void LanSession::AddFromSearch(const std::vector<std::string>& ips) {
    ShowSearchPage();
    TickOnly(SearchList(), SEARCH_IP_COLUMN, ips);
    // The login dialog opens with the default login filled in.
    OnWindow login("user_info_wnd", [](CWindowWnd* dialog, CPaintManagerUI& pm) {
        Click(dialog->GetHWND(), pm.FindControl("okbtn"));
    });
    ClickOn("modifybtn");
    // Keeps `login` alive until the dialog is answered; destroyed sooner, it would take its timer
    // along and leave the dialog open.
    WaitFor([&] { return login.Done(); }, milliseconds(8000));
}

void LanSession::AddFromSearchWithLogin(const std::vector<std::string>& ips,
                                        const std::string& user, const std::string& password) {
    ShowSearchPage();
    TickOnly(SearchList(), SEARCH_IP_COLUMN, ips);
    // Capturing by reference is enough, as `login` is gone before the arguments are.
    OnWindow login("user_info_wnd", [&](CWindowWnd* dialog, CPaintManagerUI& pm) {
        Type(dialog->GetHWND(), pm.FindControl("user_edit"), user);
        Type(dialog->GetHWND(), pm.FindControl("pwd_edit"), password);
        Click(dialog->GetHWND(), pm.FindControl("okbtn"));
    });
    ClickOn("modifybtn");
    WaitFor([&] { return login.Done(); }, milliseconds(8000));
}

std::vector<std::string> LanSession::TakeMessages() {
    std::vector<std::string> messages;
    // Swapping empties the vector the hook holds without replacing it, so later notices still
    // arrive here and each is handed out once.
    messages.swap(*m_messages);
    return messages;
}

std::vector<std::string> LanSession::TakeQuestions() {
    std::vector<std::string> questions;
    questions.swap(*m_questions);
    return questions;
}

namespace {

// An unset variable gives an empty path instead of a bare "/name"; the open-file hook then reports
// that nothing was chosen.
std::string InFolder(const char* variable, const char* name) {
    const char* folder = std::getenv(variable);
    return folder == nullptr ? std::string() : std::string(folder) + "/" + name;
}

}  // namespace

std::string FirmwareFile(const char* name) {
    return InFolder("LT_E2E_FIRMWARE", name);
}

std::string LargeFirmwareFile(const char* name) {
    return InFolder("LT_E2E_FIRMWARE_64M", name);
}

}  // namespace lt::e2e
