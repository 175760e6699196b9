// Set Time (with one NTP server for all, if the user names one) and Change
// Password… for the ticked devices of the device list: the settings that
// only some protocols offer (device/device_settings.h).
// Each device runs on a worker; its row and the activity log get the
// outcome. A device whose protocol has no such operation is skipped with
// "Unsupported" in its row. Each command is a batch for the report: the
// hint line sums it up once its last device settled, and Export Report…
// writes it (never with the new password).
#include <openssl/crypto.h>

#include <algorithm>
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
// The same as the report's reasons.
constexpr const char* NO_CLOCK_REASON = "its protocol has no clock operation";
constexpr const char* NO_PASSWORD_REASON = "its protocol has no password operation";
constexpr const char* OFFLINE_REASON = "offline";
constexpr const char* REMOVED_REASON = "removed from the list before its answer came";
constexpr const char* CLOCK_ENDED = "The Set Time batch has ended.";
constexpr const char* PASSWORD_ENDED = "The Change Password batch has ended.";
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

double Seconds(std::chrono::milliseconds offset) {
    return static_cast<double>(offset.count()) / 1000.0;
}

std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>> RecordsOf(
    const std::vector<CUpgradeDevice*>& devices) {
    std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>> records;
    records.reserve(devices.size());
    for (const CUpgradeDevice* device : devices) {
        records.emplace_back(device, device->RecordCopy());
    }
    return records;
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
    for (CUpgradeDevice* device : BeginSettingsBatch(CLOCK_SET, chosen)) {
        SetClockOf(device, ntpServer);
    }
    EndSettingsBatchIfSettled();
}

std::vector<CUpgradeDevice*> CMainSearchWnd::BeginSettingsBatch(
    const char* job, const std::vector<CUpgradeDevice*>& chosen) {
    // The dialog ran a loop of its own: devices may have left meanwhile. A
    // device busy with an operation stays out of the batch: the operation's
    // result is no part of it.
    std::vector<CUpgradeDevice*> present;
    for (CUpgradeDevice* device : chosen) {
        if (SerialOf(device) != 0 && !IsBusy(device)) {
            present.push_back(device);
        }
    }
    // Retry Failed takes up the devices of a firmware batch only.
    WithdrawRetry();
    m_settingsRecord.Begin(QString::fromLatin1(job), m_site.Session().DisplayName(), {},
                           RecordsOf(present));
    return present;
}

void CMainSearchWnd::EndSettingsBatchIfSettled() {
    if (m_settingsRecord.Empty() || m_settingsRecord.Running()) {
        return;
    }
    const lt::report::BatchReport report = m_settingsRecord.Report();
    const char* ended = report.job == QLatin1String(CLOCK_SET) ? CLOCK_ENDED : PASSWORD_ENDED;
    ShowNote(std::string(ended) + " " +
             lt::report::SummaryLine(lt::report::Summarize(report)).toStdString());
}

void CMainSearchWnd::SettingsDeviceGone(const CUpgradeDevice* device) {
    m_settingsRecord.Failed(device, REMOVED_REASON);
    EndSettingsBatchIfSettled();
}

void CMainSearchWnd::SetClockOf(CUpgradeDevice* device, const std::string& ntpServer) {
    if (device->Online() == 0 || IsBusy(device)) {
        // Only an offline one: a busy device is in no batch.
        m_settingsRecord.NotStarted(device, OFFLINE_REASON);
        return;
    }
    lt::device::CDeviceSettings* settings = lt::device::SettingsOf(device->Protocol());
    if (settings == nullptr) {
        m_settingsRecord.NotStarted(device, NO_CLOCK_REASON);
        if (const int row = FindDeviceRow(device, SerialOf(device)); row >= 0) {
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Unsupported");
            SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, NO_CLOCK_OPERATION);
        }
        return;
    }
    const int32_t login = device->LoginHandle();
    auto result = std::make_shared<lt::device::Result<lt::device::ClockChange>>();
    m_settingsRecord.Started(device);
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
                m_settingsRecord.Failed(device, result->reason);
                EndSettingsBatchIfSettled();
                return;
            }
            m_settingsRecord.Succeeded(device, {});
            m_settingsRecord.ClockOffsets(device, Seconds(result->value->before),
                                          Seconds(result->value->after));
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
            EndSettingsBatchIfSettled();
        },
        [this, device] { SettingsDeviceGone(device); });
}

void CMainSearchWnd::OnChangePasswordCommand(TNotifyUI&) {
    const std::vector<CUpgradeDevice*> chosen = ChosenDevices();
    std::vector<CUpgradeDevice*> targets;
    std::vector<CUpgradeDevice*> unsupported;
    for (CUpgradeDevice* device : chosen) {
        if (device->Online() == 0 || IsBusy(device)) {
            continue;
        }
        if (!HasSettings(*device)) {
            if (const int row = FindDeviceRow(device, SerialOf(device)); row >= 0) {
                SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Unsupported");
                SetCellToolTip(m_controls.devicesList, row, DEVICE_STATUS_COLUMN,
                               NO_PASSWORD_OPERATION);
            }
            unsupported.push_back(device);
            continue;
        }
        targets.push_back(device);
    }
    // Asked only when a device can take it; with none, the batch is over
    // as it begins.
    std::shared_ptr<Secret> secret;
    if (!targets.empty()) {
        secret = std::make_shared<Secret>();
        // Room for any password the dialog takes: a later growth would leave
        // a copy behind in the freed buffer.
        secret->text.reserve(256);
        if (lt::ui::RunModalDialog(
                new CNewPasswordWnd(&secret->text, static_cast<int>(targets.size())), this,
                CNewPasswordWnd::WIDTH, CNewPasswordWnd::HEIGHT) != IDOK ||
            secret->text.empty()) {
            return;
        }
    }
    for (CUpgradeDevice* device : BeginSettingsBatch(PASSWORD_CHANGE, chosen)) {
        if (std::find(unsupported.begin(), unsupported.end(), device) != unsupported.end()) {
            m_settingsRecord.NotStarted(device, NO_PASSWORD_REASON);
        } else if (device->Online() != 0 &&
                   std::find(targets.begin(), targets.end(), device) != targets.end()) {
            ChangePasswordOf(device, secret);
        } else {
            // Offline now, or when the dialog asked (so not counted in it).
            m_settingsRecord.NotStarted(device, OFFLINE_REASON);
        }
    }
    EndSettingsBatchIfSettled();
}

void CMainSearchWnd::ChangePasswordOf(CUpgradeDevice* device, std::shared_ptr<void> secretHolder) {
    auto secret = std::static_pointer_cast<Secret>(secretHolder);
    lt::device::CDeviceSettings* settings = lt::device::SettingsOf(device->Protocol());
    const int32_t login = device->LoginHandle();
    auto status = std::make_shared<lt::device::Status>();
    m_settingsRecord.Started(device);
    RunDeviceOperation(
        device, "Changing password…",
        [settings, login, secret, status] {
            *status = settings->ChangePassword(login, secret->text.c_str());
        },
        [this, device, secret, status](int row) {
            // The session was the old password's: the status thread logs in
            // again, with the new password once the device took it.
            if (status->ok) {
                m_settingsRecord.Succeeded(device, {});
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
                m_settingsRecord.Failed(device, status->reason);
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
            EndSettingsBatchIfSettled();
        },
        [this, device] { SettingsDeviceGone(device); });
}
