#pragma once

// What tests and benchmarks may look at and set in the main window, beyond
// what its controls show: its parts (the search session's results, the
// working list's devices, the upgrade batch's mode, the site's log) and the
// window's own entry points.

#include <algorithm>
#include <span>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "site/site_session.h"

namespace lt::apptest {

class WindowProbe {
public:
    // The window's parts, whose APIs tests use where the controls do not
    // show what they check.
    static const lt::jobs::SearchSession& Search(const CMainSearchWnd& window) {
        return window.m_search;
    }
    static const lt::jobs::WorkingList& List(const CMainSearchWnd& window) {
        return window.m_list;
    }
    static lt::jobs::UpgradeBatch& Batch(CMainSearchWnd& window) { return window.m_batch; }
    static const lt::jobs::WorkingSite& Site(const CMainSearchWnd& window) {
        return window.m_site;
    }
    static const MainWindowControls& Controls(const CMainSearchWnd& window) {
        return window.m_controls;
    }
    // The listed devices, in row order.
    static std::vector<CUpgradeDevice*> Devices(const CMainSearchWnd& window) {
        std::vector<CUpgradeDevice*> devices;
        for (const auto& device : window.m_list.Devices()) {
            devices.push_back(device.get());
        }
        return devices;
    }
    // Puts `records` into the result table as a finished search does; the
    // list shows them after RefillSearchList.
    static void SetSearchResults(CMainSearchWnd& window, std::span<const DeviceRecord> records) {
        window.m_search.SetResults(records);
    }
    static int ResultCount(const CMainSearchWnd& window) { return window.m_search.ResultCount(); }
    static std::vector<lt::site::LogEntry> SiteLog(const CMainSearchWnd& window) {
        return window.m_site.Session().KeptLog();
    }
    static DeviceRecord SearchResult(const CMainSearchWnd& window, int index) {
        return window.m_search.Results()[index];
    }
    static void RefillSearchList(CMainSearchWnd& window) { window.RefillSearchList(); }
    static void RefillDeviceList(CMainSearchWnd& window) { window.RefillDeviceList(); }
    // The row of the device added last, as an add by hand shows it.
    static void AppendDeviceRow(CMainSearchWnd& window) { window.AppendDeviceRow(); }
    static bool IsAnySearchResultTicked(const CMainSearchWnd& window) {
        return ::IsAnySearchResultTicked(window.m_controls.searchList,
                                         window.m_search.ResultCount());
    }

    static void AddTickedResults(CMainSearchWnd& window, const CDuiString& user,
                                 const CDuiString& password) {
        window.AddTickedResults(user, password);
    }
    static bool AddManualDevice(CMainSearchWnd& window, const char* ip, int kindIndex,
                                uint32_t dataPort, uint32_t httpPort, const CDuiString& user,
                                const CDuiString& password, const CDuiString& version) {
        return window.AddManualDevice(ip, kindIndex, dataPort, httpPort, user, password, version);
    }
    // What the manual page's add button does, with the page's texts.
    static void AddDeviceByHand(CMainSearchWnd& window) { window.AddDeviceByHand(); }
    // What the site menu's "Import" does; its file comes from the open dialog.
    static void Import(CMainSearchWnd& window) {
        TNotifyUI msg;
        window.OnImportCommand(msg);
    }
    static void RemoveDeviceAt(CMainSearchWnd& window, int position) {
        window.RemoveDeviceAt(position);
    }
    static void SetCommandsEnabled(CMainSearchWnd& window, bool enable) {
        window.SetCommandsEnabled(enable);
    }
    static void StopUpgrade(CMainSearchWnd& window) { window.StopUpgrade(); }

    static LRESULT HitTest(const CMainSearchWnd& window, LPARAM screenPoint) {
        return window.HitTest(screenPoint);
    }
    static bool UpgradeRunning(const CMainSearchWnd& window) {
        return window.m_batch.IsRunning();
    }
    static void SetUpgradeRunning(CMainSearchWnd& window, bool running) {
        window.m_batch.SetRunning(running);
    }
    static bool MenuFromSearchList(const CMainSearchWnd& window) {
        return window.m_menuFromSearchList != 0;
    }
    static void SetMenuFromSearchList(CMainSearchWnd& window, bool fromSearchList) {
        window.m_menuFromSearchList = fromSearchList ? 1 : 0;
    }
    // The last upgrade batch as "Export Report…" writes it.
    static lt::report::BatchReport BatchReport(const CMainSearchWnd& window) {
        return window.m_batchRecord.Report();
    }
};

}  // namespace lt::apptest
