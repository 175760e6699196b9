#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/address_assignment.h"
#include "discovery/device_record.h"
#include "discovery/search_engine.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/ui_thread.h"
#include "ui/address_edits.h"
#include "ui/layout_window.h"

// The modal dialog that gives several devices known from a search new
// addresses in one step. It shows the plan (each device with its new
// address) before anything is sent; Apply sends one network change frame
// per device, waits for the devices' reboot and searches again, and each
// device ends "Answered at its new address" or "Not confirmed"; Retry
// sends again to the latter. A device whose MAC answered from several
// addresses is not planned. The sending, the wait and the search run on a
// thread of the dialog's own; the notice counts the wait down, and Close
// stays usable through it (not during the short search that ends the run).
// Deletes itself once its window is gone.
class CAssignAddressesWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 680;
    static constexpr int HEIGHT = 560;
    static constexpr DWORD PASSED_BORDER = lt::ui::EDIT_PASSED_BORDER;
    static constexpr DWORD FAILED_BORDER = lt::ui::EDIT_FAILED_BORDER;
    static constexpr DWORD PLAIN_BORDER = 0xFFC4CCD4;  // the edits' border in LAYOUT
    static constexpr DWORD ERROR_COLOR = 0xFFC62828;
    static constexpr DWORD NOTICE_COLOR = 0xFF52606D;
    static constexpr const char* LAYOUT = "assign.xml";
    static constexpr const char* DEFAULT_MASK = "255.255.255.0";
    static constexpr std::uintptr_t COUNTDOWN_TIMER_ID = 1;
    static constexpr UINT COUNTDOWN_STEP_MS = 250;
    // The list's column of each value.
    static constexpr int KIND_COLUMN = 1;
    static constexpr int MAC_COLUMN = 2;
    static constexpr int OLD_IP_COLUMN = 3;
    static constexpr int NEW_IP_COLUMN = 4;
    static constexpr int RESULT_COLUMN = 5;
    static const lt::ui::ControlBinding<CAssignAddressesWnd> CONTROLS[];

    ~CAssignAddressesWnd() override;

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void HandleNotification(TNotifyUI& msg) override;

    const std::vector<lt::discovery::Assignment>& Assignments() const { return m_assignments; }
    bool Busy() const { return m_worker.joinable(); }

    // Set by the opener before the window is created.
    std::vector<DeviceRecord> m_devices;  // the ticked results, in list order
    std::vector<std::string> m_inUse;     // every result's address and the PC's own
    std::vector<std::string> m_macConflicts;  // one per device; empty: its MAC is its own
    lt::discovery::SearchEndpoints m_endpoints = lt::discovery::DefaultSearchEndpoints();
    std::chrono::milliseconds m_rebootWait = lt::discovery::ASSIGN_REBOOT_WAIT;
    std::chrono::milliseconds m_frameGap = lt::discovery::ASSIGN_FRAME_GAP;
    std::chrono::milliseconds m_searchIdle{6000};
    // Told of each run's outcome (the devices sent to in it), on the UI thread.
    std::function<void(const std::vector<lt::discovery::Assignment>&)> m_onVerified;

private:
    LRESULT OnCreate() override;
    // Reads and checks the edits into m_values and plans; the plan is shown
    // either way. False, with the reason in the notice, when it cannot be.
    bool MakePlan();
    // Plans again and sends when the plan is the one shown; the rest runs
    // on the worker.
    void Apply();
    void Retry();
    // Sends to every assignment not yet Assigned, waits and searches.
    void StartRun();
    void FinishRun(const std::vector<DeviceRecord>& results);
    void ShowPlan();
    void ShowNotice(const std::string& text, DWORD color = NOTICE_COLOR);
    void RefreshButtons();
    void StopWorker();
    // The notice during the wait: the seconds left until the search.
    void ShowCountdown();
    // The worker has begun its search: the wait is over.
    void OnSearching();

    CEditUI* m_firstEdit = nullptr;
    CEditUI* m_maskEdit = nullptr;
    CEditUI* m_gatewayEdit = nullptr;
    CEditUI* m_dnsEdit = nullptr;
    CEditUI* m_dataPortEdit = nullptr;
    CEditUI* m_httpPortEdit = nullptr;
    CListUI* m_planList = nullptr;
    CLabelUI* m_notice = nullptr;
    CControlUI* m_planBtn = nullptr;
    CControlUI* m_applyBtn = nullptr;
    CControlUI* m_retryBtn = nullptr;
    CControlUI* m_closeBtn = nullptr;

    std::vector<lt::discovery::Assignment> m_assignments;
    lt::discovery::SharedNetworkValues m_values;
    bool m_sentOnce = false;
    bool m_destroying = false;
    // While the worker waits for the devices' reboot; Close ends the wait.
    bool m_waiting = false;
    std::chrono::steady_clock::time_point m_waitEnds;
    CUiContext m_ui;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

inline const lt::ui::ControlBinding<CAssignAddressesWnd> CAssignAddressesWnd::CONTROLS[] = {
    lt::ui::Bind<&CAssignAddressesWnd::m_firstEdit>("firstedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_maskEdit>("maskedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_gatewayEdit>("gatewayedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_dnsEdit>("dnsedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_dataPortEdit>("dataportedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_httpPortEdit>("httpportedit"),
    lt::ui::Bind<&CAssignAddressesWnd::m_planList>("planlist"),
    lt::ui::Bind<&CAssignAddressesWnd::m_notice>("notice"),
    lt::ui::Bind<&CAssignAddressesWnd::m_planBtn>("planbtn"),
    lt::ui::Bind<&CAssignAddressesWnd::m_applyBtn>("applybtn"),
    lt::ui::Bind<&CAssignAddressesWnd::m_retryBtn>("retrybtn"),
    lt::ui::Bind<&CAssignAddressesWnd::m_closeBtn>("closebtn"),
};

// What the opener hands the dialog.
struct AssignRequest {
    std::vector<DeviceRecord> devices;
    // One per device: why its MAC cannot be planned (lt::discovery::MacConflict),
    // or empty.
    std::vector<std::string> macConflicts;
    std::vector<std::string> inUse;
    // Replaces the LAN broadcast and the search's idle time for tests
    // (null: the LAN).
    const lt::discovery::SearchEndpoints* endpoints = nullptr;
    std::chrono::milliseconds searchIdle{6000};
    std::function<void(const std::vector<lt::discovery::Assignment>&)> onVerified;
};

// Opens the dialog; its modal result, 0 when nothing opened (no devices).
UINT OpenAssignAddressesFor(CWindowWnd* owner, AssignRequest request);
