// Set Time (with one NTP server for all, if the user names one) and Change
// Password… for the ticked devices of the device list: the settings that
// only some protocols offer (device/device_settings.h).
// Each device runs on a worker; its row and the activity log get the
// outcome. A device whose protocol has no such operation is skipped with
// "Unsupported" in its row.
#include <openssl/crypto.h>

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
#include "app/new_password_wnd.h"
#include "app/ntp_server_wnd.h"
#include "ui/menu_wnd.h"
#include "ui/window_frame.h"

namespace {

constexpr const char* CLOCK_SET = "Clock set";
constexpr const char* PASSWORD_CHANGE = "Password change";
constexpr const char* NO_CLOCK_OPERATION = "Its protocol has no clock operation.";
constexpr const char* NO_PASSWORD_OPERATION = "Its protocol has no password operation.";
constexpr const char* ONLY_NATIVE_TICKED =
    "The ticked devices speak only the native protocol, which has no clock operation.";
constexpr const char* ONLY_NATIVE_TICKED_PASSWORD =
    "The ticked devices speak only the native protocol, which has no password operation.";

// The new password while devices still use it: wiped when the last of
// their workers lets it go.
struct Secret {
    std::string text;
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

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
    if (!anyTicked || anyWithSettings) {
        return;
    }
    const std::pair<const char*, const char*> entries[] = {
        {"menu_set_time", ONLY_NATIVE_TICKED},
        {"menu_change_password", ONLY_NATIVE_TICKED_PASSWORD},
    };
    for (const auto& [name, why] : entries) {
        if (CControlUI* entry = menu->PaintManager().FindControl(name)) {
            entry->SetEnabled(false);
            entry->SetToolTip(why);
        }
    }
}

std::vector<CUpgradeDevice*> CMainSearchWnd::ChosenDevices() const {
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
    return chosen;
}

void CMainSearchWnd::OnSetTimeCommand(TNotifyUI&) {
    const std::vector<CUpgradeDevice*> chosen = ChosenDevices();
    int withClock = 0;
    for (CUpgradeDevice* device : chosen) {
        if (device->Online() != 0 && !IsBusy(device) && HasSettings(*device)) {
            ++withClock;
        }
    }
    // One NTP server for the whole batch, or none; asked only when a device
    // can take it.
    std::string ntpServer;
    if (withClock > 0 &&
        lt::ui::RunModalDialog(new CNtpServerWnd(&ntpServer, withClock), this,
                               CNtpServerWnd::WIDTH, CNtpServerWnd::HEIGHT) != IDOK) {
        return;
    }
    for (CUpgradeDevice* device : chosen) {
        // The dialog ran a loop of its own: devices may have left meanwhile.
        if (SerialOf(device) != 0) {
            SetClockOf(device, ntpServer);
        }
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

void CMainSearchWnd::OnChangePasswordCommand(TNotifyUI&) {
    std::vector<CUpgradeDevice*> targets;
    for (CUpgradeDevice* device : ChosenDevices()) {
        if (device->Online() == 0 || IsBusy(device)) {
            continue;
        }
        if (!HasSettings(*device)) {
            if (const int row = FindDeviceRow(device, SerialOf(device)); row >= 0) {
                SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Unsupported");
                SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN,
                               NO_PASSWORD_OPERATION);
            }
            continue;
        }
        targets.push_back(device);
    }
    if (targets.empty()) {
        return;
    }
    auto secret = std::make_shared<Secret>();
    // Room for any password the dialog takes: a later growth would leave a
    // copy behind in the freed buffer.
    secret->text.reserve(256);
    if (lt::ui::RunModalDialog(new CNewPasswordWnd(&secret->text, static_cast<int>(targets.size())),
                               this, CNewPasswordWnd::WIDTH, CNewPasswordWnd::HEIGHT) != IDOK ||
        secret->text.empty()) {
        return;
    }
    // The dialog ran a loop of its own: devices may have left meanwhile.
    for (CUpgradeDevice* device : targets) {
        if (SerialOf(device) == 0 || device->Online() == 0 || IsBusy(device)) {
            continue;
        }
        ChangePasswordOf(device, secret);
    }
}

void CMainSearchWnd::ChangePasswordOf(CUpgradeDevice* device, std::shared_ptr<void> secretHolder) {
    auto secret = std::static_pointer_cast<Secret>(secretHolder);
    lt::device::CDeviceSettings* settings = lt::device::SettingsOf(device->Protocol());
    const int32_t login = device->LoginHandle();
    auto status = std::make_shared<lt::device::Status>();
    RunDeviceOperation(
        device, "Changing password…",
        [settings, login, secret, status] {
            *status = settings->ChangePassword(login, secret->text.c_str());
        },
        [this, device, secret, status](int row) {
            // The session was the old password's: the status thread logs in
            // again, with the new password once the device took it.
            if (status->ok) {
                device->SetCredentials(device->UserName(), secret->text);
                LogDevice(PASSWORD_CHANGE, device->RecordCopy(),
                          QStringLiteral("Changed; a login with the new password works."),
                          KindOf(*device));
                ShowProgressText(device, row, "Password changed");
                SetCellToolTip(m_controls.devicesList, row, DEVICE_PROGRESS_COLUMN,
                               "The device and the keyring have the new password.");
                // The keyring takes the device's new password with the save.
                SiteChanged();
            } else {
                LogDevice(PASSWORD_CHANGE, device->RecordCopy(),
                          QStringLiteral("Failed: %1. The old password still holds.")
                              .arg(QString::fromStdString(status->reason)),
                          KindOf(*device));
                ShowProgressText(device, row, "Password not changed");
                const std::string tip = "The device and the keyring keep the old password: " +
                                        status->reason + ".";
                SetCellToolTip(m_controls.devicesList, row, DEVICE_PROGRESS_COLUMN, tip.c_str());
            }
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN,
                        device->Online() != 0 ? "Online" : "Offline");
            device->MarkOffline();
        });
}
