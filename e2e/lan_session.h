#pragma once

// One run of the real program on the namespaces' LAN: the QApplication, the
// SDK with short times, the main window searching by real broadcast with a
// short idle time, and the input a user gives (mouse presses and releases
// on the controls' places, key presses into the focused edits). e2e/run
// starts the process in the PC's namespace; nothing here works elsewhere.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/tests/event_waits.h"
#include "toolkit/tests/visible_window.h"

class CControlUI;
class CUpgradeDevice;
class CListUI;
class CMainSearchWnd;
class CPaintManagerUI;
class CWindowWnd;
class QWidget;

namespace lt::e2e {

using std::chrono::milliseconds;

// A search run ends this long after the last reply.
constexpr milliseconds SEARCH_IDLE{400};
// The SDK: a connect is given up after a second; a silent connection is
// noticed within a few seconds.
constexpr unsigned CONNECT_WAIT_MS = 1000;
constexpr unsigned LIVENESS_MS = 3000;

using lt::apptest::RunEventsFor;
using lt::apptest::WaitFor;

// Input as the mouse and keyboard give it, at the centre of `control` in the
// window `widget`.
void Click(QWidget* widget, CControlUI* control);
void RightClick(QWidget* widget, CControlUI* control);
// Clicks into the edit, selects what it holds and types `text`.
void Type(QWidget* widget, CControlUI* edit, const std::string& text);

using lt::toolkit::testing::VisibleWindowOf;
// Runs `script` once a window of `className` shows (inside whatever modal
// loop is running then); it closes the window itself, by its buttons. A
// window still open three seconds later is cancelled, and Ran() is false.
class OnWindow {
public:
    OnWindow(const char* className, std::function<void(CWindowWnd*, CPaintManagerUI&)> script);
    ~OnWindow();
    OnWindow(const OnWindow&) = delete;
    OnWindow& operator=(const OnWindow&) = delete;
    // The script has run and the window is gone.
    bool Done() const;
    // ... closed by the script.
    bool Ran() const;

private:
    struct Poll;
    std::unique_ptr<Poll> m_poll;
};

// Rules in the devices' namespace (nft syntax, one table "e2e" of family
// inet); true when nft took them.
bool DeviceFirewall(const std::string& rules);
void ClearDeviceFirewall();

// Resident memory of this process in KiB.
long ResidentKib();

class LanSession {
public:
    // The QApplication, the SDK and the open main window.
    LanSession();
    // Ends the program as its close button does, if nothing did before.
    ~LanSession();
    LanSession(const LanSession&) = delete;
    LanSession& operator=(const LanSession&) = delete;

    CMainSearchWnd& Window() { return *m_window; }
    QWidget* Widget();
    CControlUI* Find(const char* name);
    CListUI* SearchList();
    CListUI* DeviceList();

    // A click on the named button, check box or tab.
    void ClickOn(const char* name);
    void TypeInto(const char* name, const std::string& text);
    // Shows the search page or the manual page.
    void ShowSearchPage();

    // Clicks the search button and waits for the end of the search; the
    // addresses of the search list.
    std::vector<std::string> Search();
    bool IsSearching() const;

    // The row of the list whose `column` shows `text`, -1 when none.
    static int RowOf(CListUI* list, int column, const std::string& text);
    static std::string Cell(CListUI* list, int row, int column);
    // The tooltip of the cell's label; empty when it has none.
    static std::string CellTip(CListUI* list, int row, int column);
    static bool Ticked(CListUI* list, int row);
    // Ticks or unticks a row by a click on its tick box (scrolled into view).
    void SetTick(CListUI* list, int row, bool ticked);
    // Ticks exactly the rows whose address column shows one of `ips`.
    void TickOnly(CListUI* list, int ipColumn, const std::vector<std::string>& ips);
    // A right-click on the row (scrolled into view), which opens its menu,
    // then a click on the menu's item `item`; false when no menu or no such
    // item showed.
    bool MenuCommand(CListUI* list, int row, const char* item);

    // The connection object of the listed device at `ip`, for the few
    // settings tests shorten; null when it is not listed.
    CUpgradeDevice* ListedDevice(const std::string& ip);
    int DeviceRow(const std::string& ip) { return RowOf(DeviceList(), DEVICE_IP_COLUMN, ip); }
    std::string DeviceCell(const std::string& ip, int column);
    bool WaitForDeviceCell(const std::string& ip, int column, const std::string& text,
                           milliseconds limit);

    // Adds a device on the manual page, by typing into its fields.
    void AddByHand(const std::string& ip, const std::string& port, int kindIndex,
                   const std::string& user, const std::string& password);
    // Ticks the search results at `ips` and adds them through the login
    // dialog as it opens, with the default login. (The button that adds them
    // without the dialog is hidden from the window's start on.)
    void AddFromSearch(const std::vector<std::string>& ips);
    // The same through the login dialog ("modifybtn").
    void AddFromSearchWithLogin(const std::vector<std::string>& ips, const std::string& user,
                                const std::string& password);

    // The file the open-file dialog hands back next; the message boxes shown
    // (the notices), and the questions asked (each answered Yes), since the
    // last look.
    void ChooseFile(const std::string& path) { *m_chosenFile = path; }
    std::vector<std::string> TakeMessages();
    std::vector<std::string> TakeQuestions();

    // The close button; true when the program's loop has been told to end.
    bool Close();
    bool Closed() const { return m_closed; }

private:
    std::unique_ptr<struct QtProgram> m_program;
    CMainSearchWnd* m_window = nullptr;
    std::shared_ptr<std::string> m_chosenFile;
    std::shared_ptr<std::vector<std::string>> m_messages;
    std::shared_ptr<std::vector<std::string>> m_questions;
    bool m_closed = false;
};

// The sample firmware folders e2e/run wrote.
std::string FirmwareFile(const char* name);
std::string LargeFirmwareFile(const char* name);

}  // namespace lt::e2e
