// Set Time for the ticked devices of the device list: the settings that only
// some protocols offer (device/device_settings.h). Each device runs on a
// worker; its row and the activity log get the clock's offset before and
// after. A device whose protocol has no clock operation is skipped with
// "Unsupported" in its row.
#include <cstdio>
#include <memory>
#include <string>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/device_settings.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
#include "toolkit/control.h"
#include "toolkit/paint_manager.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace {

constexpr const char* CLOCK_SET = "Clock set";
constexpr const char* NO_CLOCK_OPERATION = "Its protocol has no clock operation.";
constexpr const char* ONLY_NATIVE_TICKED =
    "The ticked devices speak only the native protocol, which has no clock operation.";

std::string SecondsText(std::chrono::milliseconds offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f s", static_cast<double>(offset.count()) / 1000.0);
    return text;
}

bool HasSettings(CUpgradeDevice& device) {
    return lt::device::SettingsOf(device.Protocol()) != nullptr;
}

}  // namespace

void CMainSearchWnd::OfferSettingsCommands(CMenuWnd* menu) {
    if (menu == nullptr) {
        return;
    }
    bool anyTicked = false;
    bool anyWithSettings = false;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        if (device->Ticked() != 0) {
            anyTicked = true;
            anyWithSettings = anyWithSettings || HasSettings(*device);
        }
    }
    CControlUI* setTime = menu->PaintManager().FindControl("menu_set_time");
    if (setTime != nullptr && anyTicked && !anyWithSettings) {
        setTime->SetEnabled(false);
        setTime->SetToolTip(ONLY_NATIVE_TICKED);
    }
}

void CMainSearchWnd::OnSetTimeCommand(TNotifyUI&) {
    // The ticked devices, or the current row's when none is ticked.
    std::vector<CUpgradeDevice*> chosen;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        if (device->Ticked() != 0) {
            chosen.push_back(device.get());
        }
    }
    if (chosen.empty()) {
        if (CUpgradeDevice* current = DeviceAtCurrentRow()) {
            chosen.push_back(current);
        }
    }
    for (CUpgradeDevice* device : chosen) {
        SetClockOf(device, std::string());
    }
}

void CMainSearchWnd::SetClockOf(CUpgradeDevice* device, const std::string& ntpServer) {
    if (device->Online() == 0 || IsBusy(device)) {
        return;
    }
    lt::device::CDeviceSettings* settings = lt::device::SettingsOf(device->Protocol());
    if (settings == nullptr) {
        if (const int row = FindDeviceRow(device, SerialOf(device)); row >= 0) {
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Unsupported");
            SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, NO_CLOCK_OPERATION);
        }
        return;
    }
    const int32_t login = device->LoginHandle();
    auto result = std::make_shared<lt::device::Result<lt::device::ClockChange>>();
    RunDeviceOperation(
        device, "Setting time…",
        [settings, login, ntpServer, result] { *result = settings->SetClock(login, ntpServer); },
        [this, device, result](int row) {
            if (!*result) {
                const std::string tip = "The clock was not set: " + result->reason + ".";
                LogDevice(CLOCK_SET, device->RecordCopy(),
                          QStringLiteral("Failed: %1.").arg(QString::fromStdString(result->reason)),
                          KindOf(*device));
                SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Time not set");
                SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, tip.c_str());
                return;
            }
            const std::string before = SecondsText(result->value->before);
            const std::string after = SecondsText(result->value->after);
            LogDevice(CLOCK_SET, device->RecordCopy(),
                      QStringLiteral("Offset before %1, after %2.")
                          .arg(QString::fromStdString(before), QString::fromStdString(after)),
                      KindOf(*device));
            const std::string text = "Time set: " + before + " \u2192 " + after;
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, text.c_str());
            const std::string tip =
                "The clock was " + before + " off the PC's; it is " + after + " off now.";
            SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, tip.c_str());
        });
}
