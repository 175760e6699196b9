#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "device/network_params.h"
#include "discovery/device_record.h"
#include "discovery/search_engine.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "ui/address_edits.h"
#include "toolkit/ui_thread.h"
#include "ui/layout_window.h"
#include "ui/window_messages.h"

class CUpgradeDevice;

// Who else uses an address on the LAN as far as the program knows ("IPC
// 00:11:22:33:44:55"), or empty when nobody does; asked just before a new
// address is applied. Set by the opener, which knows the search results
// and the listed devices.
using AddressUserLookup = std::function<std::string(const std::string& ip)>;

// The modal dialog that shows and changes one device's network parameters.
// Broadcast mode edits a search result in place and sends it in a network
// change frame; SDK mode reads and writes a logged-in listed device through
// its login and then tells the main window (APPLIED_MESSAGE, sent). Closes
// with 1 after a change went out, 2 on cancel; deletes itself once its
// window is gone.
//
// In SDK mode the read and the write wait on the device, so they run on a
// worker; meanwhile the notice line says so, and the edits and the buttons
// that would start another exchange are disabled (during a write, cancel too: the dialog
// closes once the write has been handed to the device). A read that fails
// says so and leaves the apply button disabled.
//
// The apply button is enabled only while the edits differ from the values
// last loaded; the comparison runs at "windowinit", after each load and at
// every change of an edit's text.
class CNetWorkConfigWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 522;
    static constexpr int HEIGHT = 341;
    // Sent to m_mainWindow (wParam and lParam 0) after an SDK-mode change.
    static constexpr UINT APPLIED_MESSAGE = WM_NETWORK_APPLIED;
    // Sent to m_mainWindow when an SDK-mode write starts (wParam 1) and
    // when it ended without a change (wParam 0).
    static constexpr UINT APPLYING_MESSAGE = WM_NETWORK_APPLYING;
    static constexpr DWORD PASSED_BORDER = lt::ui::EDIT_PASSED_BORDER;
    static constexpr DWORD FAILED_BORDER = lt::ui::EDIT_FAILED_BORDER;
    static constexpr DWORD WARNING_COLOR = 0x00FF00FF;
    static constexpr const char* BROADCAST_WARNING =
        "If you set the network, the device will reboot, which may take some time...";

    static constexpr const char* LAYOUT = "network.xml";
    // The controls looked up in LAYOUT and the members they land in.
    static const lt::ui::ControlBinding<CNetWorkConfigWnd> CONTROLS[];

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void HandleNotification(TNotifyUI& msg) override;

    static constexpr const char* READING_TEXT = "Reading the network settings…";
    static constexpr const char* APPLYING_TEXT = "Applying the network settings…";
    static constexpr const char* READ_FAILED_TEXT =
        "The network settings could not be read from the device.";
    static constexpr const char* APPLY_FAILED_TEXT =
        "The network settings could not be applied to the device.";
    // "192.168.77.11 is used by IPC 00:11:22:33:44:55. Apply anyway?"
    static std::string AddressInUseQuestion(const std::string& ip, const std::string& user);

    // The edits from the record (broadcast), or a read started on a worker
    // (SDK) that fills them when it ends.
    void LoadValues();
    // Checks the edits in order and sends the change (broadcast), or starts
    // the write on a worker (SDK); true when it went out or was started. A
    // changed address that another device uses is applied only when the
    // user answers Yes to AddressInUseQuestion (Return answers No).
    bool ApplyChanges();
    // True while an SDK read or write runs.
    bool IsExchanging() const { return m_exchange != Exchange::None; }
    // Enables the apply button while the edits differ from the reference.
    void RefreshApplyButton();

    // Set by the opener before the window is created.
    bool m_broadcastMode = false;
    DeviceRecord* m_searchRecord = nullptr;  // broadcast mode; not owned
    CWindowWnd* m_mainWindow = nullptr;      // not owned
    CUpgradeDevice* m_device = nullptr;      // SDK mode; not owned
    const NetworkParams* m_params = nullptr;  // the last read, or null
    // Asked before a changed address is applied; none: nobody is asked.
    AddressUserLookup m_addressUser;
    // Where the network change frame goes; tests use loopback.
    lt::discovery::SearchEndpoints m_endpoints = lt::discovery::DefaultSearchEndpoints();

private:
    enum class Exchange { None, Reading, Applying };
    // What the edits are compared with: the values last loaded.
    struct Reference {
        std::string_view ip;
        std::string_view subMask;
        std::string_view gateway;
        std::string_view dnsServer;
        int64_t dataPort;
        int64_t httpPort;
    };
    // The values last loaded; none while an SDK exchange runs.
    std::optional<Reference> CurrentReference() const;

    LRESULT OnCreate() override;
    // The notice line and the buttons while `exchange` runs, or as they are
    // afterwards (None) with `notice` in the notice line.
    void ShowExchange(Exchange exchange, const std::string& notice);
    void OnValuesRead(const std::optional<NetworkParams>& read);
    void OnApplied(bool written);

    Exchange m_exchange = Exchange::None;
    // The notice line from the layout.
    std::string m_notice;
    // Drops the results of workers that end after the dialog.
    CUiContext m_ui;

    CEditUI* m_ipEdit = nullptr;
    CEditUI* m_dataPortEdit = nullptr;
    CEditUI* m_httpPortEdit = nullptr;
    CEditUI* m_subMaskEdit = nullptr;
    CEditUI* m_gatewayEdit = nullptr;
    CEditUI* m_dnsServerEdit = nullptr;
    CLabelUI* m_title = nullptr;
    // Hidden; it carries the warning's font from the layout.
    CLabelUI* m_warningStyle = nullptr;
    CControlUI* m_settingBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
    CControlUI* m_refreshBtn = nullptr;
};

inline const lt::ui::ControlBinding<CNetWorkConfigWnd> CNetWorkConfigWnd::CONTROLS[] = {
    lt::ui::Bind<&CNetWorkConfigWnd::m_ipEdit>("ipedit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_dataPortEdit>("dataportedit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_httpPortEdit>("httpportedit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_subMaskEdit>("submaskedit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_gatewayEdit>("gatewayedit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_dnsServerEdit>("dnsserveredit"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_title>("title"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_warningStyle>("warningstyle"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_settingBtn>("settingbtn"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_cancelBtn>("cancelbtn"),
    lt::ui::Bind<&CNetWorkConfigWnd::m_refreshBtn>("refreshbtn"),
};

// Broadcast mode for an entry of the search result table. `endpoints`
// replaces the LAN broadcast for tests (null: the LAN). Returns the modal
// result, 0 when nothing opened (no record).
UINT OpenNetworkConfigFor(CWindowWnd* owner, DeviceRecord* searchRecord,
                          const lt::discovery::SearchEndpoints* endpoints = nullptr,
                          AddressUserLookup addressUser = nullptr);
// SDK mode for a listed device; opens nothing (0) for a null device or one
// that is not logged in.
UINT OpenNetworkConfigFor(CWindowWnd* owner, CUpgradeDevice* device,
                          AddressUserLookup addressUser = nullptr);
