#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QString>

#include <gtest/gtest.h>

#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "device/tests/emulated_lan.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "app/tests/event_waits.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/tests/visible_window.h"

namespace lt::apptest {

// A search run ends this long after the last reply: long enough for
// loopback replies under a sanitizer, short enough for three empty runs.
constexpr std::chrono::milliseconds SEARCH_IDLE{300};

// Takes a pending quit message, so that it ends no later loop.
void DrainQuit();

using lt::toolkit::testing::VisibleWindowOf;

// Watches for a modal window of `className` while the test runs events:
// once it shows (and has had its "windowinit"), `script` looks at it and
// the window is closed with 2. Counts the windows it saw.
class ModalWatch {
public:
    explicit ModalWatch(const char* className, std::function<void(CWindowWnd*)> script = nullptr);
    ~ModalWatch();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;
    int Seen() const { return m_seen; }

private:
    struct Timer;
    std::unique_ptr<Timer> m_timer;
    int m_seen = 0;
};

// One main window on the offscreen platform, its search pointed at an
// emulated LAN on loopback, opened and initialised as at start-up. The SDK
// and the emulator outlive the window.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes the window as the end of the program does; its object is freed.
    void DestroyWindowNow();

    CMainSearchWnd& Window() { return *m_window; }
    // The window's state, through WindowProbe.
    const MainWindowControls& Controls() { return WindowProbe::Controls(*m_window); }
    std::vector<CUpgradeDevice*> Devices() { return WindowProbe::Devices(*m_window); }
    // Puts `records` into the result table and the search list, as a
    // finished search does.
    void ShowSearchResults(std::span<const DeviceRecord> records) {
        WindowProbe::SetSearchResults(*m_window, records);
        WindowProbe::RefillSearchList(*m_window);
    }
    int ResultCount() { return WindowProbe::ResultCount(*m_window); }
    void RefillSearchList() { WindowProbe::RefillSearchList(*m_window); }
    void RefillDeviceList() { WindowProbe::RefillDeviceList(*m_window); }
    bool AnySearchResultTicked() { return WindowProbe::IsAnySearchResultTicked(*m_window); }
    void AddTickedResults(const CDuiString& user, const CDuiString& password) {
        WindowProbe::AddTickedResults(*m_window, user, password);
    }
    bool AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort, uint32_t httpPort,
                         const CDuiString& user, const CDuiString& password,
                         const CDuiString& version) {
        return WindowProbe::AddManualDevice(*m_window, ip, kindIndex, dataPort, httpPort, user,
                                            password, version);
    }
    void RemoveDeviceAt(int position) { WindowProbe::RemoveDeviceAt(*m_window, position); }
    void SetCommandsEnabled(bool enable) { WindowProbe::SetCommandsEnabled(*m_window, enable); }
    void StopUpgrade() { WindowProbe::StopUpgrade(*m_window); }
    bool IsListed(const DeviceRecord& record) {
        return WindowProbe::List(*m_window).IsListed(record);
    }
    LRESULT HitTest(LPARAM screenPoint) { return WindowProbe::HitTest(*m_window, screenPoint); }
    bool UpgradeRunning() { return WindowProbe::UpgradeRunning(*m_window); }
    void SetUpgradeRunning(bool running) { WindowProbe::SetUpgradeRunning(*m_window, running); }
    bool MenuFromSearchList() { return WindowProbe::MenuFromSearchList(*m_window); }
    void SetMenuFromSearchList(bool fromSearchList) {
        WindowProbe::SetMenuFromSearchList(*m_window, fromSearchList);
    }
    CControlUI* Find(const char* name);
    template <typename T>
    T* FindAs(const char* name) {
        return dynamic_cast<T*>(Find(name));
    }
    // A click on a button, option or check box, as the mouse gives it.
    void Click(const char* name);
    // Opens the Tick menu `combo` with the mouse and goes to the entry of
    // `text` with the keys (the menu ignores a release just after it
    // opened). The window must be shown.
    void PickTick(const char* combo, const std::string& text);
    // Shows the manual-add page and clicks its add button.
    void AddByHand();
    void SetText(const char* name, const std::string& text);
    std::string Text(const char* name);
    CListUI* SearchList() { return FindAs<CListUI>("searchlistctrl"); }
    CListUI* DeviceList() { return FindAs<CListUI>("deviceslistctrl"); }
    // Makes a row current, as a press on it does.
    void SelectRow(CListUI* list, int row);
    bool RowTicked(CListUI* list, int row);
    std::string Cell(CListUI* list, int row, int column);
    // The tip a hover over the cell shows.
    std::string CellTip(CListUI* list, int row, int column);

    // Adds an emulated device on a loopback address; its index.
    int AddDevice(const std::string& ip, uint32_t kind = DEV_TYPE_IPC,
                  const std::string& user = "admin", const std::string& password = "");
    // Clicks "searchbtn" and waits until the search has ended.
    void SearchAndWait();
    // Lists an emulated device of `kind` at `ip` by hand, with the default
    // login, at the end of the device list; its emulator index, or -1.
    int ListDevice(const std::string& ip, uint32_t kind = DEV_TYPE_IPC);
    // A click makes the row current, a right-click opens its context menu
    // (on the device list each toggles the row's tick, so that it ends as
    // it was); then a click on `item` of the menu, whose command has
    // reached the window when this returns.
    void RowMenu(CListUI* list, int row, const char* item);
    // Points both searches (native and WS-Discovery) at the emulated LAN;
    // after the first ONVIF device is added, which binds the camera socket.
    void PointSearchesAtTheLan();
    // A press on the row's tick box, as the mouse gives it; the tick turns.
    void ClickTickBox(CListUI* list, int row);
    // "Add Selected…" with the login dialog answered: `user` (the default
    // one when null) and `password` typed, then Return.
    void AddTickedWithLogin(const char* password, const char* user = nullptr);
    // Waits until column 1 of the device-list row shows `status`.
    bool WaitForStatus(int row, const char* status);

    lt::testing::QuickSdk m_sdk;
    lt::testing::EmulatedLan m_lan;
    CMainSearchWnd* m_window = nullptr;
    // The site the window opens at its start; none when empty.
    QString m_startSite;
    // The settings file the window keeps its choices in; none when empty.
    QString m_settingsFile;
};

}  // namespace lt::apptest
