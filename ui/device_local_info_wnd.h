#pragma once

#include <optional>
#include <string>

#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "ui/layout_window.h"

class CUpgradeDevice;

// What a device reached by another protocol than the SDK told of itself
// beyond the SDK's fields: shown in rows of their own below the others.
struct DeviceMoreFacts {
    std::string maker;
    std::string model;
    std::string serialNumber;
    std::string hardwareId;
    std::string clockOffset;  // as shown; empty: not known
};

// The modal dialog with everything known of one listed device. While the
// device is offline (when the dialog is filled) the data port, user name
// and password can be corrected; OK stores them for the status thread's
// next login and closes with 1, cancel closes with 2. The object deletes
// itself once its window is gone.
class CDeviceLocalInfoWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 378;
    static constexpr int HEIGHT = 189;
    static constexpr DWORD ONLINE_COLOR = 0xFF52606D;
    static constexpr DWORD OFFLINE_COLOR = 0xFFB26A00;
    // With the rows of DeviceMoreFacts shown.
    static constexpr int HEIGHT_WITH_MORE = 267;

    static constexpr const char* LAYOUT = "device_info.xml";
    // The controls looked up in LAYOUT and the members they land in.
    static const lt::ui::ControlBinding<CDeviceLocalInfoWnd> CONTROLS[];

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

    // Fills and locks the edits; nothing without a device.
    void FillDeviceInfo();
    // The OK action: credentials and data port back into the device; false,
    // with the port's border red, when a changed port is no port.
    [[nodiscard]] bool StoreDeviceInfo();

    // Not owned; set by the opener before the window is created.
    CUpgradeDevice* m_device = nullptr;
    // Shown after the kind name: what the opener knows of the protocols
    // the device speaks (" · ONVIF").
    std::string m_kindNote;
    // Set: its rows are shown and filled.
    std::optional<DeviceMoreFacts> m_moreFacts;

private:
    LRESULT OnCreate() override;

    CEditUI* m_devTypeEdit = nullptr;
    CEditUI* m_ipEdit = nullptr;
    CEditUI* m_macEdit = nullptr;
    CEditUI* m_dataPortEdit = nullptr;
    CEditUI* m_httpPortEdit = nullptr;
    CEditUI* m_userEdit = nullptr;
    CEditUI* m_pwdEdit = nullptr;
    CEditUI* m_deviceIdEdit = nullptr;
    CEditUI* m_versionEdit = nullptr;
    // "Online", or "Offline: " and why.
    CLabelUI* m_statusLabel = nullptr;
    CControlUI* m_moreRows = nullptr;
    CEditUI* m_makerEdit = nullptr;
    CEditUI* m_modelEdit = nullptr;
    CEditUI* m_serialEdit = nullptr;
    CEditUI* m_hardwareEdit = nullptr;
    CEditUI* m_clockEdit = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
    // The data port as FillDeviceInfo showed it.
    std::string m_shownDataPort;
};

inline const lt::ui::ControlBinding<CDeviceLocalInfoWnd> CDeviceLocalInfoWnd::CONTROLS[] = {
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_devTypeEdit>("devtypeedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_ipEdit>("ipedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_macEdit>("macedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_dataPortEdit>("dataportedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_httpPortEdit>("httpportedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_userEdit>("useredit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_pwdEdit>("pwdedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_deviceIdEdit>("deviceidedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_versionEdit>("versionedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_statusLabel>("statuslabel"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_moreRows>("morerows"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_makerEdit>("makeredit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_modelEdit>("modeledit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_serialEdit>("serialedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_hardwareEdit>("hardwareedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_clockEdit>("clockedit"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_okBtn>("okbtn"),
    lt::ui::Bind<&CDeviceLocalInfoWnd::m_cancelBtn>("cancelbtn"),
};

// Opens the dialog for `device` over `owner` (null: none), centred, and runs
// it modally, `kindNote` after its kind name and `moreFacts`, when set, in
// rows of their own. Returns 1 after OK, 2 after cancel, 0 when nothing
// opened (no device).
UINT OpenDeviceInfoFor(CWindowWnd* owner, CUpgradeDevice* device,
                       const std::string& kindNote = {},
                       const std::optional<DeviceMoreFacts>& moreFacts = std::nullopt);
