// The main window's side of the batch firmware upgrade: the file choice,
// the start of every ticked device, upgrade mode and the progress reports.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <string>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "app/questions.h"
#include "report/batch_report.h"
#include "device/firmware_tag.h"
#include "device/firmware_version.h"
#include "device/offline_reason.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "ui/decimal_text.h"

using lt::discovery::FieldText;
using lt::discovery::IsRecorderKind;
using lt::discovery::SetFieldText;

namespace {

constexpr const char* FIRMWARE_FILTER =
    " All Files (*.*)|*.*|Upgrade Files(*.tar)|*.tar|Upgrade Files (*.img)|*.img||";
constexpr const char* NOT_SUITABLE_TEXT =
    "This file is not suitable for this software upgrade, please re select!";
constexpr DWORD PASSED_BORDER = 0x004DA333;
constexpr DWORD FAILED_BORDER = 0xFFFF0000;

const char* KindMismatchText(int64_t tag) {
    switch (tag) {
        case DEV_TYPE_IPC:
            return "IPC upgrade files cannot be upgraded to other types of devices!";
        case DEV_TYPE_DVR:
            return "DVR upgrade files cannot be upgraded to other types of devices!";
        default:
            return "NVR upgrade files cannot be upgraded to other types of devices!";
    }
}

bool IsRowTicked(CListUI* list, int row) {
    CCheckBoxUI* tick = RowTickBox(list, row);
    return tick != nullptr && tick->GetCheck();
}

void EnableControl(CControlUI* control, bool enable) {
    if (control != nullptr) {
        control->SetEnabled(enable);
    }
}

}  // namespace

void CMainSearchWnd::ChooseUpgradeFile() {
    // The dialog starts where the last firmware file was, at its kind.
    CDuiString path(m_viewSettings.firmwareFile.toStdString());
    if (!ShowOpenFileDialog(m_hWnd, FIRMWARE_FILTER, path)) {
        return;
    }
    RememberFirmwareFile(path);
    const FirmwareHead head = ReadFirmwareHead(path);
    if (!head.opened || head.bytesRead == 0) {
        return;
    }
    if (IsFirmwareTag(head.tag)) {
        if (m_controls.pathEdit != nullptr) {
            m_controls.pathEdit->SetText(path.c_str());
            PrepareFirmware(path.c_str());
        }
    } else {
        MessageBoxA(m_hWnd, NOT_SUITABLE_TEXT, REMINDER_CAPTION, MB_OK);
    }
}

void CMainSearchWnd::UpgradeTickedDevices() {
    if (m_controls.pathEdit == nullptr) {
        return;
    }
    const std::string path = m_controls.pathEdit->GetText();
    if (path.empty()) {
        m_controls.pathEdit->SetBorderColor(FAILED_BORDER);
        return;
    }
    m_controls.pathEdit->SetBorderColor(PASSED_BORDER);
    const FirmwareHead head = ReadFirmwareHead(path);
    if (!head.opened) {
        m_controls.pathEdit->SetBorderColor(FAILED_BORDER);
        return;
    }
    if (!IsFirmwareTag(head.tag)) {
        MessageBoxA(m_hWnd, NOT_SUITABLE_TEXT, REMINDER_CAPTION, MB_OK);
        return;
    }
    // How many at once: a whole number from 1 to 256, or the batch does not
    // start.
    if (m_controls.batchSizeEdit != nullptr) {
        const std::string text = m_controls.batchSizeEdit->GetText();
        const std::optional<uint16_t> size = lt::ui::PortValue(text.c_str(), false);
        const bool fits = size && *size >= 1 && *size <= lt::jobs::UpgradeBatch::MOST_AT_ONCE;
        m_controls.batchSizeEdit->SetBorderColor(fits ? PASSED_BORDER : FAILED_BORDER);
        if (!fits) {
            return;
        }
        m_batch.SetMaxAtOnce(*size);
    }
    const int last = static_cast<int>(m_list.Devices().size()) - 1;
    for (int i = last; i >= 0; --i) {
        if (IsRowTicked(m_controls.devicesList, i) &&
            m_list.Devices()[static_cast<size_t>(i)]->RecordCopy().devType !=
                static_cast<uint32_t>(head.tag)) {
            MessageBoxA(m_hWnd, KindMismatchText(head.tag), REMINDER_CAPTION, MB_OK);
            return;
        }
    }

    bool anyTicked = false;
    for (int i = last; i >= 0; --i) {
        anyTicked = anyTicked || IsRowTicked(m_controls.devicesList, i);
    }
    if (!anyTicked) {
        ShowNote(NOTHING_TICKED_TO_UPGRADE);
        return;
    }

    // Devices that already run the version the file's name says are named
    // before anything starts; the user may leave them out.
    const std::string fileVersion = FileNameVersion(path);
    std::vector<CUpgradeDevice*> onVersion;
    for (int i = 0; i <= last && !fileVersion.empty(); ++i) {
        CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
        if (IsRowTicked(m_controls.devicesList, i) &&
            IsSameVersion(FieldText(device->RecordCopy().version), fileVersion)) {
            onVersion.push_back(device);
        }
    }
    bool skipOnVersion = false;
    if (!onVersion.empty()) {
        std::vector<std::string> addresses;
        for (const CUpgradeDevice* device : onVersion) {
            addresses.emplace_back(FieldText(device->RecordCopy().ip));
        }
        skipOnVersion = AskSkipDevicesOnVersion(m_hWnd, fileVersion, addresses);
        // The question ran a loop of its own; the list is locked only from
        // the batch's start on, so it is looked at again from here.
        if (m_batch.IsRunning() || last != static_cast<int>(m_list.Count()) - 1) {
            return;
        }
    }
    const std::string skipReason = "already on version " + fileVersion;

    std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>> batchDevices;
    for (int i = 0; i <= last; ++i) {
        if (IsRowTicked(m_controls.devicesList, i)) {
            const CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
            batchDevices.emplace_back(device, device->RecordCopy());
        }
    }
    m_batchRecord.Begin(m_site.Session().DisplayName(),
                        QString::fromStdString(std::filesystem::path(path).filename().string()),
                        batchDevices);

    // Reports of an earlier batch that are still on their way are dropped.
    const uint64_t batch = m_batch.NextBatch();
    // Looked up once: it asks the file system each time.
    const std::string folder = StagingFolder();
    std::vector<lt::jobs::UpgradeBatch::Job> jobs;
    for (int i = last; i >= 0; --i) {
        if (!IsRowTicked(m_controls.devicesList, i)) {
            continue;
        }
        CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
        if (skipOnVersion &&
            std::find(onVersion.begin(), onVersion.end(), device) != onVersion.end()) {
            m_batchRecord.NotStarted(device, skipReason);
            ShowProgressText(device, i, ("Not started: " + skipReason).c_str());
            continue;
        }
        const bool loggedIn = device->LoginHandle() > 0;
        // A start that fails later reports its failure like a failed
        // upgrade; a device that is not logged in reports nothing.
        LogUpgradeStart(*device, path, loggedIn);
        if (!loggedIn) {
            // Its row says so instead of staying empty, with why.
            const std::vector<lt::discovery::Subnet> networks = lt::discovery::LocalNetworks();
            const std::string why = lt::device::OfflineReasonOf(*device, networks);
            m_batchRecord.NotStarted(device, why.empty() ? "offline" : "offline: " + why);
            ShowProgressText(device, i, NOT_STARTED_OFFLINE);
            SetCellToolTip(m_controls.devicesList, i, DEVICE_PROGRESS_COLUMN,
                           why.empty() ? "" : ("Offline: " + why).c_str());
            continue;
        }
        m_batchRecord.Started(device);
        std::optional<std::string> staged =
            StagedPathFor(folder, FieldText(device->RecordCopy().ip), path);
        if (!staged) {
            // No file may be named from an address that is not one.
            OnUpgradeProgress(device, -1);
            continue;
        }
        jobs.push_back({device, SerialOf(device), *staged, device->ProgressText()});
        ShowProgressText(device, i, "Staging…");
    }
    // The hint says what happens now, not what was missing before.
    ShowNote(jobs.empty() ? std::string() : UpgradingNote(static_cast<int>(jobs.size())));
    m_batchSize = static_cast<int>(jobs.size());
    std::error_code sizeError;
    const uintmax_t fileBytes = std::filesystem::file_size(path, sizeError);
    m_timeLeft.Start(sizeError ? 0 : static_cast<uint64_t>(fileBytes), jobs.size(),
                     std::chrono::steady_clock::now());
    // The rows were taken from the last up; the devices beyond the batch
    // size wait their turn in the rows' order.
    std::reverse(jobs.begin(), jobs.end());
    // Without jobs this only forgets the rows a batch before left waiting.
    StageForBatch(batch, path, std::move(jobs));
}

void CMainSearchWnd::StopUpgrade() {
    if (!m_batch.IsRunning()) {
        return;
    }
    // The first click cancels what can be cancelled and lets the devices
    // that install finish (a flash is never cut); a click with nothing
    // left to cancel leaves the batch, as for a recorder that never comes
    // back.
    if (CancelBatch()) {
        return;
    }
    bool stopped = false;
    for (int i = static_cast<int>(m_list.Devices().size()) - 1; i >= 0; --i) {
        if (IsRowTicked(m_controls.devicesList, i)) {
            CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
            device->CancelUpgrade();
            m_batch.Ended(device);
            stopped = true;
        }
    }
    if (stopped) {
        RestoreRowsNeverStarted(m_batch.Stop());
        LeaveUpgradeMode();
    }
}

bool CMainSearchWnd::CancelBatch() {
    if (m_batch.Cancelled()) {
        return false;
    }
    std::vector<std::pair<CUpgradeDevice*, int>> transferring;
    for (size_t i = 0; i < m_list.Count(); ++i) {
        CUpgradeDevice* device = m_list.Devices()[i].get();
        if (m_batch.IsUpgrading(device) &&
            device->LastProgress() < lt::jobs::TimeLeft::TRANSFER_DONE) {
            transferring.emplace_back(device, static_cast<int>(i));
        }
    }
    const std::vector<lt::jobs::UpgradeBatch::NeverStarted> never = m_batch.CancelRest();
    if (never.empty() && transferring.empty()) {
        return false;
    }
    auto settle = [this](CUpgradeDevice* device, int row, const char* text,
                         const std::string& reason) {
        ShowProgressText(device, row, text);
        SetCellToolTip(m_controls.devicesList, row, DEVICE_PROGRESS_COLUMN, reason.c_str());
        m_batchRecord.NotStarted(device, reason);
        // Done with: the batch ends once those installing have.
        if (CCheckBoxUI* tick = RowTickBox(m_controls.devicesList, row)) {
            tick->SetCheck(false, false);
        }
        device->SetTicked(0);
    };
    for (const lt::jobs::UpgradeBatch::NeverStarted& waiting : never) {
        const int row = FindDeviceRow(waiting.device, waiting.serial);
        if (row < 0) {
            continue;
        }
        CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(row)].get();
        if (waiting.waitedTurn) {
            settle(device, row, "Not started: cancelled", "cancelled before its turn came");
        } else {
            // Still staging: the row shows again what it showed before.
            ShowProgressText(device, row, waiting.textBefore.c_str());
            m_batchRecord.NotStarted(device, "cancelled while its file was staged");
        }
    }
    for (const auto& [device, row] : transferring) {
        device->CancelUpgrade();
        m_batch.Ended(device);
        m_timeLeft.Drop(device);
        settle(device, row, "Cancelled", "cancelled during the transfer; nothing was installed");
    }
    if (m_controls.deviceListCheckBox != nullptr) {
        m_controls.deviceListCheckBox->SetCheck(false, false);
    }
    // Nothing installs: the batch is over.
    if (m_batch.NothingRuns()) {
        LeaveUpgradeMode();
    } else {
        ShowNote("Cancelled. The devices installing now finish first.");
    }
    return true;
}

void CMainSearchWnd::RestoreRowsNeverStarted(
    const std::vector<lt::jobs::UpgradeBatch::NeverStarted>& rows) {
    for (const lt::jobs::UpgradeBatch::NeverStarted& waiting : rows) {
        const int row = FindDeviceRow(waiting.device, waiting.serial);
        if (row >= 0) {
            ShowProgressText(m_list.Devices()[static_cast<size_t>(row)].get(), row,
                             waiting.textBefore.c_str());
        }
    }
}

void CMainSearchWnd::SetCommandsEnabled(bool enable) {
    EnableControl(m_controls.stopUpgradeBtn, !enable);
    EnableControl(m_controls.upgradeAllBtn, enable);
    EnableControl(m_controls.addSearchBtn, enable);
    EnableControl(m_controls.modifyBtn, enable);
    // A change frame reboots a device mid-transfer or mid-install.
    EnableControl(m_controls.assignBtn, enable);
    EnableControl(m_controls.addManualBtn, enable);
    EnableRowTicks(m_controls.devicesList, enable);
    EnableControl(m_controls.deleteAllBtn, enable);
    EnableControl(m_controls.scanBtn, enable);
    EnableControl(m_controls.batchSizeEdit, enable);
    // The header box would tick or untick every row behind the batch's back.
    EnableControl(m_controls.deviceListCheckBox, enable);
}

std::string CMainSearchWnd::BatchEndNote() const {
    if (m_batchRecord.Empty()) {
        return UPGRADE_ENDED;
    }
    const lt::report::Summary summary = lt::report::Summarize(m_batchRecord.Report());
    return std::string(UPGRADE_ENDED) + " " +
           lt::report::SummaryLine(summary).toStdString();
}

void CMainSearchWnd::LeaveUpgradeMode() {
    SetCommandsEnabled(true);
    ShowNote(BatchEndNote());
    m_batch.Leave();
    // Back as the window started: the stop button shows only when a batch
    // has ended with rows still ticked.
    if (m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetVisible(false);
    }
}

void CMainSearchWnd::OnUpgradeProgress(CUpgradeDevice* device, int progress) {
    const uint64_t serial = SerialOf(device);
    if (serial == 0) {
        return;
    }
    m_progressReports.Add({device, serial, m_batch.Current(), progress});
}

void CMainSearchWnd::ShowProgressReports(const std::vector<ProgressReport>& reports) {
    bool shown = false;
    for (const ProgressReport& report : reports) {
        // A transfer cancelled has its row's last word: a report of it
        // still on its way says nothing any more.
        if (m_batch.Cancelled() && !m_batch.IsUpgrading(report.device)) {
            continue;
        }
        const int row = FindDeviceRow(report.device, report.serial);
        if (row >= 0 && report.batch == m_batch.Current()) {
            ShowUpgradeProgress(report.device, row, report.progress);
            shown = true;
        }
    }
    // The hint line's time left follows the bytes sent.
    if (shown && m_batch.IsRunning() && !m_batch.NothingRuns()) {
        ShowNote(UpgradingNote(m_batchSize, m_timeLeft.Left(std::chrono::steady_clock::now())));
    }
}

void CMainSearchWnd::ShowProgressText(CUpgradeDevice* device, int row, const char* text) {
    device->SetProgressText(text);
    SetCellText(m_controls.devicesList, row, DEVICE_PROGRESS_COLUMN, text);
}

void CMainSearchWnd::ShowUpgradeProgress(CUpgradeDevice* device, int row, int progress,
                                         const std::string& failure) {
    if (progress >= 1) {
        m_timeLeft.Progress(device, progress);
    } else if (progress == -1) {
        m_timeLeft.Drop(device);
    }
    if (progress >= 1 && progress <= 99) {
        char text[8];
        std::snprintf(text, sizeof(text), "%d%%", progress);
        ShowProgressText(device, row, text);
        return;
    }
    if (progress != -1 && progress < 100) {
        return;
    }
    m_batch.Ended(device);
    // The transfer is over: the device's staged name goes, and with the
    // batch's last one the file itself.
    m_batch.RemoveStagedFileLater(device->StagedPath());
    if (progress == -1) {
        // The row stays ticked and the window in upgrade mode.
        // The text stays fixed; why, when it is known (the file never
        // reached the SDK), goes to the row's tip and the log.
        const std::string why = failure.empty() ? device->UpgradeFailure() : failure;
        ShowProgressText(device, row, "Upgrade Failed.");
        LogUpgradeResult(*device, false, why);
        m_batchRecord.Failed(device, why);
        SetCellToolTip(m_controls.devicesList, row, 6, why.c_str());
    } else {
        ShowProgressText(device, row, "Upgrade Success.");
        m_batch.MarkUpgraded(device);
        // A recorder reports success once it is logged in again; a camera
        // logs in again later.
        ShowLoginVersion(device, row);
        LogUpgradeResult(*device, true);
        // A recorder is back with its new version; a camera's comes with
        // its next login (LogVersionAfterUpgrade).
        const DeviceRecord now = device->RecordCopy();
        m_batchRecord.Succeeded(device, IsRecorderKind(now.devType) && device->Online() != 0
                                            ? std::string(FieldText(now.version))
                                            : std::string());
        if (CCheckBoxUI* tick = RowTickBox(m_controls.devicesList, row)) {
            tick->SetCheck(false, false);
        }
        // Done with: a later refill must not tick it again for the next
        // delete or upgrade.
        device->SetTicked(0);
        if (m_controls.deviceListCheckBox != nullptr) {
            m_controls.deviceListCheckBox->SetCheck(false, false);
        }
        if (m_batch.IsRunning() && !IsAnyRowTicked(m_controls.devicesList)) {
            LeaveUpgradeMode();
            return;
        }
    }
    if (m_batch.IsRunning() && m_batch.NothingRuns() && m_controls.stopUpgradeBtn != nullptr) {
        // Nothing of the batch runs any more, yet rows stay ticked (failed
        // devices, devices that were not logged in): only the stop button
        // leads out of upgrade mode now, so it shows.
        m_controls.stopUpgradeBtn->SetVisible(true);
        m_controls.stopUpgradeBtn->SetEnabled(true);
    }
}

void CMainSearchWnd::ShowLoginVersion(CUpgradeDevice* device, int row) {
    if (device->Online() == 0) {
        return;
    }
    const std::string version(FieldText(device->DeviceInfo().firmwareVersion));
    if (!version.empty()) {
        device->UpdateRecord([&](DeviceRecord& record) { SetFieldText(record.version, version); });
    }
    if (!version.empty()) {
        SetCellText(m_controls.devicesList, row, DEVICE_VERSION_COLUMN, version.c_str());
    }
}
