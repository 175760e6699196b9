#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "device/listener.h"
#include "discovery/device_record.h"
#include "discovery/discovery_frame.h"
#include "discovery/search_engine.h"
#include "toolkit/paint_manager.h"
#include "toolkit/ui_string.h"
#include "toolkit/ui_thread.h"
#include "toolkit/window_wnd.h"

class CButtonUI;
class CCheckBoxUI;
class CComboUI;
class CControlUI;
class CEditUI;
class CLabelUI;
class CListUI;
class CUpgradeDevice;

// The custom messages of the main window (wParam and lParam 0).
inline constexpr UINT WM_OPEN_DEVICE_INFO = WM_USER + 100;
inline constexpr UINT WM_OPEN_NETWORK_CONFIG = WM_USER + 101;
inline constexpr UINT WM_NETWORK_APPLIED = WM_USER + 300;
// Swallowed: nothing of the toolkit may depend on it reaching this window.
inline constexpr UINT WM_SWALLOWED_APP_MESSAGE = WM_APP + 1;

// The main window: the search results, the working device list, and the
// named controls of its layout. Everything here runs on the UI thread except
// the CListener operations, which the devices' threads call; those only hand
// their work to the UI thread.
class CMainSearchWnd : public CWindowWnd, public INotifyUI, public CListener {
public:
    static constexpr int WIDTH = 1043;
    static constexpr int HEIGHT = 703;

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

    // The hit-test code for a screen point (signed 16-bit x and y).
    LRESULT HitTest(LPARAM screenPoint) const;

    // Search.
    void StartSearch();
    bool IsSearching() const { return m_searchRunning; }

    // Adding devices.
    void InitManualPage();
    void AddTickedResults(const CDuiString& user, const CDuiString& password);
    void AddTickedResultsWithLogin();
    void AddDeviceByHand();
    bool AddManualDevice(const char* ip, int kindIndex, uint32_t dataPort, uint32_t httpPort,
                         const CDuiString& user, const CDuiString& password,
                         const CDuiString& version);

    // The working list.
    bool IsListed(const DeviceRecord& record) const;
    void DeleteTickedDevices();
    void RemoveDeviceAt(int position);

    // The batch firmware upgrade of the ticked devices.
    void ChooseUpgradeFile();
    void UpgradeTickedDevices();
    void StopUpgrade();
    // True: the idle state; false: upgrade mode, in which the commands that
    // change the working list or start another upgrade are disabled.
    void SetCommandsEnabled(bool enable);

    // For tests only: the search and the devices' look-up of their details
    // go to these endpoints, and a search run ends after `idle` without a
    // reply. The program never calls this.
    void SetSearchEndpointsForTests(const lt::discovery::SearchEndpoints& endpoints,
                                    std::chrono::milliseconds idle);
    CPaintManagerUI& PaintManager() { return *m_paintManager; }

    std::unique_ptr<CPaintManagerUI> m_paintManager;
    uint8_t m_menuFromSearchList = 0;
    uint8_t m_upgradeRunning = 0;
    std::atomic<uint8_t> m_windowAlive{1};
    // Written on the UI thread only: the search thread hands its results
    // over when it ends.
    int32_t m_resultCount = 0;
    DeviceRecord m_searchResults[MAX_SEARCH_RESULTS];

    CButtonUI* m_minBtn = nullptr;
    CButtonUI* m_closeBtn = nullptr;
    CButtonUI* m_scanBtn = nullptr;
    CButtonUI* m_searchBtn = nullptr;
    CButtonUI* m_addSearchBtn = nullptr;
    CButtonUI* m_modifyBtn = nullptr;
    CButtonUI* m_addManualBtn = nullptr;
    CButtonUI* m_deleteAllBtn = nullptr;
    CButtonUI* m_stopUpgradeBtn = nullptr;
    CButtonUI* m_upgradeAllBtn = nullptr;
    CEditUI* m_pathEdit = nullptr;
    CLabelUI* m_ipText = nullptr;
    CEditUI* m_ipEdit = nullptr;
    CEditUI* m_dataPortEdit = nullptr;
    CEditUI* m_httpPortEdit = nullptr;
    CEditUI* m_userEdit = nullptr;
    CEditUI* m_pwdEdit = nullptr;
    CEditUI* m_versionEdit = nullptr;
    CCheckBoxUI* m_searchCheckBox = nullptr;
    CCheckBoxUI* m_deviceListCheckBox = nullptr;
    CListUI* m_searchList = nullptr;
    CListUI* m_devicesList = nullptr;
    CComboUI* m_devTypeCombo = nullptr;

    std::vector<CUpgradeDevice*> m_devices;

private:
    struct LocalIpWorker;

    LRESULT OnCreate();
    void BindControls();
    void OnDestroy();

    // Dispatcher rows.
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
    void OnCloseButton();
    void OnNetworkApplied();
    // Restore or restart for the current device-list row, when it is online.
    void RunMaintenance(void (*command)(CUpgradeDevice*));
    // The device of the current device-list row, or null.
    CUpgradeDevice* DeviceAtCurrentRow() const;

    // The two dialogs of the context menu's commands.
    void OpenDeviceInfo();
    void OpenNetworkConfig();

    // Search hand-over, on the UI thread.
    void FinishSearch(uint64_t generation, const DeviceRecord* results, int count);
    void StartLocalIpThread();

    // The working list.
    void AppendDevice(CUpgradeDevice* device);
    void DestroyDevice(CUpgradeDevice* device);
    int FindDeviceRow(const CUpgradeDevice* device, uint64_t serial) const;
    // Hands a row change to the UI thread; `update` runs there with the
    // device's row, and not at all when the device has left the list.
    void PostRowUpdate(CUpgradeDevice* device, std::function<void(int row)> update);

    // The batch upgrade, on the UI thread.
    void ShowUpgradeProgress(CUpgradeDevice* device, int row, int progress);
    void LeaveUpgradeMode();
    // Column 5 from the version the device gave at its last login.
    void ShowLoginVersion(CUpgradeDevice* device, int row);
    // The devices of the running batch whose upgrade has not ended yet.
    std::vector<CUpgradeDevice*> m_upgrading;
    // Devices upgraded successfully: their version is taken from each login
    // from then on, as the one they were found with is out of date.
    std::vector<CUpgradeDevice*> m_upgraded;
    // Counts batches and stops; a progress report made for an earlier one
    // is dropped when it reaches the UI thread.
    std::atomic<uint64_t> m_upgradeBatch{0};

    CUiContext m_ui;
    const CUiPoster m_poster;

    lt::discovery::SearchEndpoints m_searchEndpoints;
    std::chrono::milliseconds m_searchIdle{6000};
    bool m_searchSeam = false;
    bool m_searchRunning = false;
    uint64_t m_searchGeneration = 0;

    std::shared_ptr<LocalIpWorker> m_localIp;
    std::thread m_localIpThread;

    // Which devices are listed now, for reports made on device threads; each
    // addition gets a fresh serial so that a report for a removed device is
    // never applied to a later one at the same address.
    mutable std::mutex m_serialsMutex;
    std::unordered_map<const CUpgradeDevice*, uint64_t> m_serials;
    uint64_t m_nextSerial = 1;
};
