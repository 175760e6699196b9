#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/batch_record.h"
#include "app/list_find.h"
#include "jobs/time_left.h"
#include "app/main_window_controls.h"
#include "app/view_settings.h"
#include "app/progress_coalescer.h"
#include "device/batch_staging.h"
#include "device/device_protocol.h"
#include "device/listener.h"
#include "device/prepared_firmware.h"
#include "discovery/address_assignment.h"
#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "discovery/discovery_frame.h"
#include "discovery/search_engine.h"
#include "jobs/batch_retry.h"
#include "jobs/result_adding.h"
#include "jobs/search_session.h"
#include "jobs/site_import.h"
#include "jobs/upgrade_batch.h"
#include "jobs/working_list.h"
#include "jobs/working_site.h"
#include "site/device_csv.h"
#include "site/site_session.h"
#include "toolkit/paint_manager.h"
#include "toolkit/ui_string.h"
#include "toolkit/ui_thread.h"
#include "toolkit/window_wnd.h"
#include "ui/window_messages.h"

class CMenuWnd;
class CUpgradeDevice;

namespace lt::apptest {
class WindowProbe;
}

// The main window's timer that retries status threads the system could not
// make.
inline constexpr std::uintptr_t STATUS_RETRY_TIMER = 1;
// Ticks the running search's seconds on the hint line.
inline constexpr std::uintptr_t SEARCH_CLOCK_TIMER = 2;
inline constexpr UINT STATUS_RETRY_MS = 1000;

// The main window: the search results, the working device list, and the
// named controls of its layout. Everything here runs on the UI thread except
// the CListener operations, which the devices' threads call; those only hand
// their work to the UI thread.
class CMainSearchWnd : public CWindowWnd,
                       public INotifyUI,
                       public CListener,
                       private lt::jobs::SearchListener,
                       private lt::jobs::WorkingListListener,
                       private lt::jobs::UpgradeBatchListener,
                       private lt::jobs::ResultAddingListener,
                       private lt::jobs::SiteImportListener {
public:
    static constexpr int WIDTH = 1043;
    static constexpr int HEIGHT = 703;

    // The size the window opens at: the default, or the work area (the
    // screen less its panels) where that is smaller.
    static SIZE OpeningSize(const RECT& workArea);

    CMainSearchWnd();
    // Destroys the devices of the working list first, so that no device
    // thread reports to a freed window, then stops the local-address thread.
    ~CMainSearchWnd() override;

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void FinalMessageHook(HWND hWnd) override;

    // The notification dispatcher.
    void HandleNotification(TNotifyUI& msg) override;

    // CListener: called on device threads.
    void OnStatusChanged(CUpgradeDevice* device, int online) override;
    void OnUpgradeProgress(CUpgradeDevice* device, int progress) override;
    void OnNetworkChanged(CUpgradeDevice* device) override;
    void OnDetailsFound(CUpgradeDevice* device) override;
    void OnOfflineReasonChanged(CUpgradeDevice* device) override;

    bool IsSearching() const { return m_search.IsRunning(); }
    CPaintManagerUI& PaintManager() { return *m_paintManager; }

    // For tests only: the search and the devices' look-up of their details
    // go to these endpoints, and a search run ends after `idle` without a
    // reply. The program never calls this.
    // The ONVIF search goes to `cameras`; without them none runs.
    void SetSearchEndpointsForTests(
        const lt::discovery::SearchEndpoints& endpoints, std::chrono::milliseconds idle,
        std::optional<lt::discovery::SearchEndpoints> cameras = std::nullopt);

    // The site opened at "windowinit" (made when its file is missing); none
    // when never set. The program sets the default site, tests their own.
    void SetStartSite(const QString& path);
    // The settings file that keeps the installer's choices between runs
    // (list_finding.cpp): read at "windowinit", written when the window
    // goes. None when never set: the program sets the user's, tests their
    // own.
    void SetSettingsFile(const QString& path);

private:
    // Tests and benchmarks look at the window's state through this.
    friend class lt::apptest::WindowProbe;
    struct LocalIpWorker;
    // A click on `control` runs `run`.
    struct ClickAction {
        const CControlUI* control;
        void (CMainSearchWnd::*run)();
    };

    // The window's life (main_search_wnd.cpp).
    LRESULT OnCreate();
    // Binds the layout's named controls and the click table.
    void BindControls();
    void OnDestroy();
    // The hit-test code for a screen point (signed 16-bit x and y).
    LRESULT HitTest(LPARAM screenPoint) const;

    // Dispatcher rows and the commands (main_window_commands.cpp).
    void OnWindowInit(TNotifyUI& msg);
    void OnSelectChanged(TNotifyUI& msg);
    void OnClick(TNotifyUI& msg);
    void OnContextMenu(TNotifyUI& msg);
    void OnInfoCommand(TNotifyUI& msg);
    void OnDeleteCommand(TNotifyUI& msg);
    void OnNetworkCommand(TNotifyUI& msg);
    void OnRestoreCommand(TNotifyUI& msg);
    void OnRestartCommand(TNotifyUI& msg);
    void OnItemSelect(TNotifyUI& msg);
    void OnMinimizeButton();
    void OnCloseButton();
    void OnSearchHeaderBox();
    void OnDeviceHeaderBox();
    // Space ticks or unticks the current row of the list that has the
    // keyboard focus; Delete on the device list does what its Delete button
    // does. True when the key was used.
    bool OnListKey(WPARAM key);
    // Restore or restart for the current device-list row, when it is online
    // and runs no other operation; column 1 shows `runningText` meanwhile.
    void RunMaintenance(lt::device::Status (*command)(lt::device::CDeviceProtocol& protocol,
                                                      int32_t login, const DeviceRecord& record),
                        const char* runningText);
    // The same for `device`; false when it is offline or busy.
    bool RunMaintenanceOn(CUpgradeDevice* device,
                          lt::device::Status (*command)(lt::device::CDeviceProtocol& protocol,
                                                        int32_t login, const DeviceRecord& record),
                          const char* runningText);
    // The device of the current device-list row, or null.
    CUpgradeDevice* DeviceAtCurrentRow() const;

    // Operations on one device that wait on it (device_operations.cpp):
    // `work` runs on a worker and must touch only the values it carries;
    // `finished` then runs on the UI thread with the device's row; when the
    // device has left the list meanwhile, `gone` runs instead (the device
    // pointer is then only a name). While it runs, column 1 shows
    // `runningText` and IsBusy is true.
    void RunDeviceOperation(CUpgradeDevice* device, const char* runningText,
                            std::function<void()> work, std::function<void(int row)> finished,
                            std::function<void()> gone = {});
    bool IsBusy(const CUpgradeDevice* device) const;
    // Puts the running operations' texts back after a refill of the rows.
    void ShowRunningOperations();
    // Logs out a removed device's login on a worker: with its link silent,
    // a logout waits for its time-out.
    void LogoutInBackground(lt::device::CDeviceProtocol& protocol, int32_t login);

    // Set Time and Change Password… for the ticked devices
    // (device_settings_commands.cpp).
    // OfferSettingsCommands disables the menu's entries that no ticked
    // device supports, with a tooltip saying why.
    void OfferSettingsCommands(CMenuWnd* menu);
    void OnSetTimeCommand(TNotifyUI& msg);
    void SetClockOf(CUpgradeDevice* device, const std::string& ntpServer);
    void OnChangePasswordCommand(TNotifyUI& msg);
    // `secret` holds the new password, wiped once the last device let it go.
    void ChangePasswordOf(CUpgradeDevice* device, std::shared_ptr<void> secret);
    // The ticked devices, or the current row's when none is ticked.
    std::vector<CUpgradeDevice*> ChosenDevices() const;
    // The settings batch's summary in the hint line once its last device settled.
    void EndSettingsBatchIfSettled();
    // Begins the settings batch `job` over those of `chosen` still listed and
    // not busy, and returns them.
    std::vector<CUpgradeDevice*> BeginSettingsBatch(const char* job,
                                                    const std::vector<CUpgradeDevice*>& chosen);
    // A device of the settings batch that left the list before its answer.
    void SettingsDeviceGone(const CUpgradeDevice* device);

    // The two dialogs of the context menu's commands (device_dialogs.cpp).
    void OpenDeviceInfo();
    void OpenNetworkConfig();
    void OnNetworkApplied();
    // After a camera's address change from the device list: waits on a
    // worker until it logs in at its new address with its MAC (verified)
    // or comes back at its old one (refused, and the row goes back there),
    // and says so in the row and the log. `before` is its record before.
    void VerifyCameraReturn(CUpgradeDevice* device, const DeviceRecord& before);
    void CameraReturned(CUpgradeDevice* device, uint64_t serial, const DeviceRecord& before,
                        bool verified, bool backAtOld, const std::string& message);
    // The network dialog's write to the current row's device started (true)
    // or ended without a change (false).
    void OnNetworkApplying(bool started);

    // Search (search_threads.cpp, with SetSearchEndpointsForTests): the
    // search session runs it, and tells of it on the UI thread.
    void StartSearch();
    // What the logins of the listed devices told of them, by address: the
    // MAC and version of a camera, which its ProbeMatch does not carry.
    lt::onvifsearch::KnownDetailsAt KnownDetailsOfListedDevices() const;
    void OnSearchStarted() override;
    void OnSearchProgress(int found) override;
    // The hint line's note of the running search, with its seconds so far.
    void ShowSearchClock();
    void OnSearchFinished(const std::string& notSent) override;
    // A note in the search page's hint label, or in that of the page on show.
    void ShowSearchNote(const std::string& text);
    void ShowNote(const std::string& text);

    // The local-address label's thread (local_ip_thread.cpp).
    void StartLocalIpThread();
    // Wakes the thread and asks it to end; JoinLocalIpThread waits for it.
    void StopLocalIpThread();
    void JoinLocalIpThread();

    // Adding devices (device_adding.cpp).
    void InitManualPage();
    // Hands the ticked results not listed yet to the result adding, which
    // lists a few at once and the others over the next turns.
    void AddTickedResults(const CDuiString& user, const CDuiString& password);
    void OnResultListed(const CUpgradeDevice& device) override;
    void OnListedDeviceMoved(const lt::jobs::MovedDevice& move) override;
    void AddTickedResultsWithDefaultLogin();
    void AddTickedResultsWithLogin();
    void AddDeviceByHand();
    bool AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort, uint32_t httpPort,
                         const CDuiString& user, const CDuiString& password,
                         const CDuiString& version);

    // The site (site_commands.cpp).
    void InitSite();
    // Saves the site and waits a moment for the secret store, at the end.
    void FinishSite();
    void SiteChanged();
    void ShowSiteName();
    // A site being loaded replaces the whole list when it is ready: an add
    // meanwhile would vanish. True, with a note saying so, while it loads.
    bool RefuseAddWhileSiteLoads();
    lt::site::SiteSnapshot TakeSiteSnapshot() const;
    // Replaces the working list by the site's devices.
    void ListSite(const lt::site::Site& site, const QHash<QString, QString>& passwords);
    // What the CSV import tells as it lists the file's devices.
    void OnImportedListed(const CUpgradeDevice& device) override;
    void OnImportEnded(const QString& summary) override;
    void OnImportFailed(const QString& error) override;
    void OnImportDropped() override;
    void LogDevice(const char* action, const DeviceRecord& record, const QString& detail,
                   lt::discovery::ProtocolKind protocol);
    void LogAdded(const CUpgradeDevice& device, const char* how);
    // An upgrade's start (false: it could not start), its result, and the
    // version a device reports at its first login after a success.
    void LogUpgradeStart(const CUpgradeDevice& device, const std::string& path, bool started);
    void LogUpgradeResult(const CUpgradeDevice& device, bool succeeded,
                          const std::string& failure = {});
    void LogVersionAfterUpgrade(const CUpgradeDevice& device);
    void OnSiteButton();
    void OnOpenSiteCommand(TNotifyUI& msg);
    void OnSaveSiteAsCommand(TNotifyUI& msg);
    void OnImportCommand(TNotifyUI& msg);
    void OnExportDevicesCommand(TNotifyUI& msg);
    void OnExportSearchCommand(TNotifyUI& msg);
    void OnLogCommand(TNotifyUI& msg);
    // The last upgrade batch as a CSV file and a PDF handover sheet.
    void OnExportReportCommand(TNotifyUI& msg);
    void OnWebPageCommand(TNotifyUI& msg);

    // Commands on the context menu's row and on the ticked devices
    // (ticked_commands.cpp).
    void OnCopyAddressCommand(TNotifyUI& msg);
    void OnCopyMacCommand(TNotifyUI& msg);
    // The record of the row the context menu was opened on, from the list
    // it came from; false when there is none.
    bool MenuRowRecord(DeviceRecord& record) const;
    void OnRestartTickedCommand(TNotifyUI& msg);
    void OnChangeLoginCommand(TNotifyUI& msg);
    std::vector<CUpgradeDevice*> TickedDevices() const;

    // New addresses for the ticked search results (address_assigning.cpp).
    void AssignTickedResults();
    // Where the outcome of each assignment run is kept.
    void RecordAssignments(const std::vector<lt::discovery::Assignment>& assignments);

    // Finding and choosing rows (list_finding.cpp): the sort a header click
    // sets, the filter box, the count line, shift-click ranges, the Tick
    // menu and their keys. Sorting reorders m_searchResults and m_devices
    // themselves, so that a row's index stays its device's position for
    // every part of the window; the filter hides rows and keeps them.
    struct ListView {
        lt::lists::SortState sort;
        std::string filter;
        // The row a shift-click ranges from: the one clicked last.
        int anchor = -1;
        bool shiftPick = false;
        std::vector<lt::lists::TickEntry> tickEntries;
    };
    void OnHeaderClick(TNotifyUI& msg);
    void OnFilterEdited(TNotifyUI& msg);
    void OnItemClick(TNotifyUI& msg);
    // A pick in a Tick menu; true when `msg` came from one.
    bool OnTickMenu(TNotifyUI& msg);
    void OnTickMenuDropDown(TNotifyUI& msg);
    void FillTickMenu(CListUI* list);
    // A left click chose `row`: a shift-click ticks the range from the
    // anchor, any other toggles the row. True when it was a range.
    bool TickRangeTo(CListUI* list, int row);
    // Ctrl+F, F5, Ctrl+A and Escape; true when the key was used.
    bool OnFindKey(WPARAM key);
    ListView& ViewOf(const CListUI* list);
    CListUI* ListWithFocus() const;
    // A right-click on a header: the device list's offers its optional
    // columns. True when `msg` was one.
    bool OnHeaderMenu(TNotifyUI& msg);
    void OnColumnCommand(TNotifyUI& msg);
    void ShowOptionalColumn(int column, bool shown);
    void RestoreViewSettings();
    void SaveViewSettingsNow();
    // The firmware file chosen, for the next open dialog to start at.
    void RememberFirmwareFile(const std::string& path);
    // Reorders the results or devices by the list's sort and shows them.
    void SortSearchResults();
    void SortDevices();
    // Hides the rows the filter does not match (from `row` to the end, or
    // that row alone with `one`), then asks for the count line.
    void ApplyFilter(CListUI* list, int row = 0, bool one = false);
    // The count lines, once per turn of the event loop.
    void ScheduleListCounts();
    void ShowListCounts();
    void ShowSortMarks(CListUI* list);
    // Ticks the rows (and their devices); false unticks them.
    void SetRowTicks(CListUI* list, const std::vector<int>& rows, bool ticked);
    std::vector<lt::lists::TickFacts> TickFactsOf(CListUI* list) const;

    // The lists' rows from the results and the devices (list_views.cpp).
    void RefillSearchList();
    void RefillDeviceList();
    // A row for the device just appended to m_devices, after the others.
    void AppendDeviceRow();

    // The working list (working_list.cpp): the working-list part holds the
    // devices; these fill and mend the rows.
    bool IsListed(const DeviceRecord& record) const;
    // "<kind> <MAC>" of a search result or listed device at `ip` other than
    // the device being changed (its MAC `ownMac`, or the listed `own`);
    // empty when no other one is there.
    std::string AddressUser(const std::string& ip, std::string_view ownMac,
                            const CUpgradeDevice* own) const;
    // A listed device found by the search under its MAC at another address
    // (moved by a network change) takes that address and ports, so that its
    // row and its next login follow it.
    void FollowMovedDevices();
    // The log's entry for a device found at a new address.
    void LogMove(const lt::jobs::MovedDevice& move);
    void DeleteTickedDevices();
    void RemoveDeviceAt(int position);
    // Lists the device and starts its status thread, or with `startNow`
    // false leaves the start to the working list's per-turn starts.
    void AppendDevice(std::unique_ptr<CUpgradeDevice> device, bool startNow = true);
    // Starts the retry timer of status threads the system could not make.
    void OnStatusThreadsWaiting() override;
    // Starts the status threads that could not be made when their devices
    // were added; stops its timer once every listed device has one.
    void RetryStatusThreads();
    void DestroyDevice(std::unique_ptr<CUpgradeDevice> device);
    int FindDeviceRow(const CUpgradeDevice* device, uint64_t serial) const;
    // Hands a row change to the UI thread; `update` runs there with the
    // device's row, and not at all when the device has left the list.
    void PostRowUpdate(CUpgradeDevice* device, std::function<void(int row)> update);

    // The batch firmware upgrade of the ticked devices (firmware_upgrade.cpp).
    void ChooseUpgradeFile();
    void UpgradeTickedDevices();
    // The ticked ONVIF cameras' file for each model, as the user confirms
    // it; the devices that get none, with why. False when the user cancels.
    bool ConfirmOnvifModels(const std::string& offered, int nativeDevices,
                            std::unordered_map<const CUpgradeDevice*, std::string>& files,
                            std::unordered_map<const CUpgradeDevice*, std::string>& leftOut);
    // Stages each file once for its devices (firmware_staging.cpp): the
    // upgrade batch runs it and tells the rows' changes through these.
    void StageForBatch(uint64_t batch, std::vector<lt::jobs::UpgradeBatch::FileJobs> files);
    int RowOf(const CUpgradeDevice* device, uint64_t serial) const override;
    void OnBatchStaging() override;
    void OnStagingFailed(CUpgradeDevice* device, int row, const std::string& reason) override;
    void OnUpgradeStarted(CUpgradeDevice* device, int row, bool first) override;
    void OnBatchNeverStarted() override;
    void OnBatchIdle() override;
    void OnUpgradeWaiting(CUpgradeDevice* device, int row) override;
    // "The upgrade batch has ended." and, after a batch, what it came to:
    // "3 succeeded · 1 failed · 0 not started".
    std::string BatchEndNote() const;
    // The retry beside the summary (batch_retry.cpp): offered when a batch
    // ends with devices that failed, were cancelled or never started,
    // withdrawn when the next one starts. A click ticks exactly those.
    void OfferRetry();
    void WithdrawRetry();
    void RetryFailed();
    // Stops a staging that still runs; its files of devices left go.
    void CancelStaging();
    // Copies a file just chosen into the staging folder on a worker, for
    // the Upgrade click to find done. A copy of the same file that still
    // holds it is kept.
    void PrepareFirmware(const std::string& chosen);
    // Ends the use of the prepared copy, which goes from the folder.
    void DiscardPreparedFirmware();
    // The serial of a listed device, 0 for one that is not listed.
    uint64_t SerialOf(const CUpgradeDevice* device) const;
    void StopUpgrade();
    // Stops the devices still waiting or transferring, each row saying so,
    // and lets those installing finish; false when there was nothing to
    // cancel (or it ran before for this batch).
    bool CancelBatch();
    // Gives the rows of a stopped batch that never started the text they
    // had before it.
    void RestoreRowsNeverStarted(const std::vector<lt::jobs::UpgradeBatch::NeverStarted>& rows);
    // True: the idle state; false: upgrade mode, in which the commands that
    // change the working list or start another upgrade are disabled.
    void SetCommandsEnabled(bool enable);
    // `failure` says why a -1 came, when the device does not know it (a
    // staging copy that failed before the SDK had the file).
    void ShowUpgradeProgress(CUpgradeDevice* device, int row, int progress,
                             const std::string& failure = {});
    // A batch of progress reports from the coalescer, in its order.
    void ShowProgressReports(const std::vector<ProgressReport>& reports);
    // Column 6 of the device's row, remembered with the device.
    void ShowProgressText(CUpgradeDevice* device, int row, const char* text);
    void LeaveUpgradeMode();
    // A camera's MAC and version from its login, into its record and row.
    void TakeDetailsFromLogin(CUpgradeDevice* device, int row);
    // Column 5 from the version the device gave at its last login.
    void ShowLoginVersion(CUpgradeDevice* device, int row);

    std::unique_ptr<CPaintManagerUI> m_paintManager;
    MainWindowControls m_controls;
    std::vector<ClickAction> m_clickActions;

    uint8_t m_menuFromSearchList = 0;
    std::atomic<uint8_t> m_windowAlive{1};

    // The devices that run an operation now, with the text of their rows.
    std::unordered_map<const CUpgradeDevice*, const char*> m_busy;
    // What became of each device of the last batch, for its report.
    CBatchRecord m_batchRecord;
    // The same for the last Set Time or Change Password batch.
    CBatchRecord m_settingsRecord;
    // The devices of the last batch that its retry ticks.
    lt::jobs::BatchRetry m_retry;
    // The running batch's transfers: the hint line's time left.
    lt::jobs::TimeLeft m_timeLeft;
    int m_batchSize = 0;

    ListView m_searchView;
    ListView m_deviceView;
    bool m_listCountsPending = false;
    QString m_settingsFile;
    lt::app::ViewSettings m_viewSettings;
    bool m_viewSettingsSaved = false;

    // The site: its file, its passwords, the log of the devices.
    lt::jobs::WorkingSite m_site;
    QString m_startSitePath;

    CUiContext m_ui;
    const CUiPoster m_poster;
    // Upgrade progress from the devices' threads reaches the rows through
    // this: at most about 20 batches a second, an end at once.
    static constexpr std::chrono::milliseconds PROGRESS_REPAINT_INTERVAL{50};
    CProgressCoalescer m_progressReports;
    // The user's search and its results.
    lt::jobs::SearchSession m_search;
    // The listed devices, in row order.
    lt::jobs::WorkingList m_list;
    // The batch firmware upgrade: upgrade mode, staging, the devices that
    // upgrade and those upgraded (their version is taken from each login
    // from then on, as the one they were found with is out of date).
    lt::jobs::UpgradeBatch m_batch;
    // The ticked search results on their way into the list.
    lt::jobs::ResultAdding m_adding;
    // A CSV import of devices (site_commands.cpp).
    lt::jobs::SiteImport m_import;

    std::shared_ptr<LocalIpWorker> m_localIp;
    std::thread m_localIpThread;
    // Set by the close button: a worker deletes the staged copies, and the
    // program quits when it is done.
    bool m_closing = false;
    // Camera address changes waiting for the camera's return, one worker
    // each (device_dialogs.cpp); stopped and joined with the window.
    std::list<std::jthread> m_returnChecks;
};
