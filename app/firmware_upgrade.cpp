// The main window's side of the batch firmware upgrade: the file choice,
// the start of every ticked device, upgrade mode and the progress reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/model_confirm_wnd.h"
#include "app/notes.h"
#include "app/questions.h"
#include "report/batch_report.h"
#include "device/firmware_tag.h"
#include "device/firmware_version.h"
#include "device/offline_reason.h"
#include "device/staged_path.h"
#include "device/upgrade_device.h"
#include "discovery/device_kind.h"
#include "jobs/device_protocols.h"
#include "onvifdevice/onvif_protocol.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "ui/decimal_text.h"
#include "ui/window_frame.h"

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

// A confirmation with more models than this would not fit the screen; the
// user ticks fewer for one batch.
constexpr size_t MOST_MODELS_AT_ONCE = 8;
constexpr const char* MODEL_NOT_CONFIRMED = "its model was not confirmed for a file";
constexpr const char* MODEL_UNKNOWN = "its model is not known yet";

bool IsOnvif(const CUpgradeDevice& device) {
    return KindOf(device) == lt::discovery::ProtocolKind::Onvif;
}

// What a logged-in ONVIF camera told of itself at its login; none for other
// devices, or while it is not logged in.
std::optional<lt::onvifdevice::OnvifIdentity> OnvifIdentityOf(CUpgradeDevice& device) {
    auto* onvif = dynamic_cast<lt::onvifdevice::COnvifProtocol*>(&device.Protocol());
    const int32_t session = device.LoginHandle();
    if (onvif == nullptr || session <= 0) {
        return std::nullopt;
    }
    auto identity = onvif->Identity(session);
    if (!identity) {
        return std::nullopt;
    }
    return *identity.value;
}

// The report's model, serial number and clock offset of a device, as its
// login told them: all three for an ONVIF camera, the serial number for a
// native device (whose protocol names no model).
void DescribeForReport(CBatchRecord& record, CUpgradeDevice& device) {
    const auto text = [](std::string_view told) {
        return QString::fromUtf8(told.data(), static_cast<qsizetype>(told.size()));
    };
    if (!IsOnvif(device)) {
        if (device.LoginHandle() > 0) {
            record.Describe(&device, {}, text(FieldText(device.DeviceInfo().serialNumber)),
                            std::nullopt);
        }
        return;
    }
    const std::optional<lt::onvifdevice::OnvifIdentity> identity = OnvifIdentityOf(device);
    if (!identity) {
        return;
    }
    ModelGroup named;
    named.manufacturer = identity->information.manufacturer;
    named.model = identity->information.model;
    std::optional<double> offset;
    auto* onvif = dynamic_cast<lt::onvifdevice::COnvifProtocol*>(&device.Protocol());
    if (auto read = onvif->ClockOffset(device.LoginHandle())) {
        offset = static_cast<double>(read.value->count()) / 1000.0;
    }
    record.Describe(&device, text(ModelName(named)), text(identity->information.serialNumber),
                    offset);
}

// How many bytes a batch sends each device on average, for the time left.
uint64_t MeanFileBytes(const std::vector<lt::jobs::UpgradeBatch::FileJobs>& files) {
    uint64_t bytes = 0;
    size_t devices = 0;
    for (const lt::jobs::UpgradeBatch::FileJobs& file : files) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(file.chosen, error);
        if (!error) {
            bytes += static_cast<uint64_t>(size) * file.jobs.size();
        }
        devices += file.jobs.size();
    }
    return devices == 0 ? 0 : bytes / devices;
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
    // An ONVIF image has no kind tag; whose model it fits is confirmed when
    // the batch starts.
    const bool camerasListed =
        std::any_of(m_list.Devices().begin(), m_list.Devices().end(),
                    [](const std::unique_ptr<CUpgradeDevice>& device) { return IsOnvif(*device); });
    if (IsFirmwareTag(head.tag) || camerasListed) {
        if (m_controls.pathEdit != nullptr) {
            m_controls.pathEdit->SetText(path.c_str());
            PrepareFirmware(path.c_str());
        }
    } else {
        MessageBoxA(m_hWnd, NOT_SUITABLE_TEXT, REMINDER_CAPTION, MB_OK);
    }
}

bool CMainSearchWnd::ConfirmOnvifModels(
    const std::string& offered, int nativeDevices,
    std::unordered_map<const CUpgradeDevice*, std::string>& files,
    std::unordered_map<const CUpgradeDevice*, std::string>& leftOut) {
    // The groups in the order their first camera is listed.
    std::vector<ModelGroup> groups;
    std::map<std::pair<std::string, std::string>, size_t> groupOf;
    std::vector<std::pair<const CUpgradeDevice*, size_t>> members;
    int unknown = 0;
    for (size_t i = 0; i < m_list.Count(); ++i) {
        CUpgradeDevice* device = m_list.Devices()[i].get();
        if (!IsRowTicked(m_controls.devicesList, static_cast<int>(i)) || !IsOnvif(*device)) {
            continue;
        }
        const std::optional<lt::onvifdevice::OnvifIdentity> identity = OnvifIdentityOf(*device);
        if (!identity || identity->information.model.empty()) {
            ++unknown;
            leftOut[device] = MODEL_UNKNOWN;
            continue;
        }
        const std::pair<std::string, std::string> key{identity->information.manufacturer,
                                                      identity->information.model};
        auto [found, added] = groupOf.emplace(key, groups.size());
        if (added) {
            groups.push_back(
                {key.first, key.second, 0, groups.empty() ? offered : std::string(), false});
        }
        ++groups[found->second].count;
        members.emplace_back(device, found->second);
    }
    if (groups.empty() && nativeDevices == 0) {
        ShowNote("The ticked ONVIF cameras' models are not known yet (they are not logged in), "
                 "so no file can be confirmed for them.");
        return false;
    }
    if (groups.size() > MOST_MODELS_AT_ONCE) {
        ShowNote("The ticked ONVIF cameras are of " + std::to_string(groups.size()) +
                 " models: tick cameras of at most " + std::to_string(MOST_MODELS_AT_ONCE) +
                 " models for one batch.");
        return false;
    }
    if (lt::ui::RunModalDialog(new CModelConfirmWnd(&groups, unknown, nativeDevices), this,
                               CModelConfirmWnd::WIDTH,
                               CModelConfirmWnd::HeightFor(groups.size(), unknown,
                                                           nativeDevices)) != IDOK) {
        return false;
    }
    for (const auto& [device, group] : members) {
        if (group < groups.size() && groups[group].confirmed) {
            files[device] = groups[group].file;
        } else {
            leftOut[device] = MODEL_NOT_CONFIRMED;
        }
    }
    return true;
}

void CMainSearchWnd::UpgradeTickedDevices() {
    if (m_controls.pathEdit == nullptr) {
        return;
    }
    const int last = static_cast<int>(m_list.Devices().size()) - 1;
    int nativeTicked = 0;
    bool onvifTicked = false;
    for (int i = last; i >= 0; --i) {
        if (IsRowTicked(m_controls.devicesList, i)) {
            if (IsOnvif(*m_list.Devices()[static_cast<size_t>(i)])) {
                onvifTicked = true;
            } else {
                ++nativeTicked;
            }
        }
    }
    // The window's file is the native devices'; its kind tag is checked
    // unless only ONVIF cameras are ticked, whose files are confirmed per
    // model below.
    const bool nativeRule = nativeTicked > 0 || !onvifTicked;
    const std::string path = m_controls.pathEdit->GetText();
    int64_t tag = 0;
    if (nativeRule) {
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
        tag = head.tag;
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
    for (int i = last; i >= 0 && nativeRule; --i) {
        const CUpgradeDevice& device = *m_list.Devices()[static_cast<size_t>(i)];
        if (IsRowTicked(m_controls.devicesList, i) && !IsOnvif(device) &&
            device.RecordCopy().devType != static_cast<uint32_t>(tag)) {
            MessageBoxA(m_hWnd, KindMismatchText(tag), REMINDER_CAPTION, MB_OK);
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

    // Each ONVIF camera's file, by its model as the user confirmed it.
    std::unordered_map<const CUpgradeDevice*, std::string> cameraFiles;
    std::unordered_map<const CUpgradeDevice*, std::string> leftOut;
    if (onvifTicked) {
        if (!ConfirmOnvifModels(path, nativeTicked, cameraFiles, leftOut)) {
            return;
        }
        // The dialog ran a loop of its own; the list is locked only from
        // the batch's start on, so it is looked at again from here.
        if (m_batch.IsRunning() || last != static_cast<int>(m_list.Count()) - 1) {
            return;
        }
    }
    const auto fileOf = [&](const CUpgradeDevice* device) {
        if (!IsOnvif(*device)) {
            return path;
        }
        auto found = cameraFiles.find(device);
        return found != cameraFiles.end() ? found->second : std::string();
    };

    // Native devices that already run the version the file's name says are
    // named before anything starts; the user may leave them out.
    const std::string fileVersion = nativeTicked > 0 ? FileNameVersion(path) : std::string();
    std::vector<CUpgradeDevice*> onVersion;
    for (int i = 0; i <= last && !fileVersion.empty(); ++i) {
        CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
        if (IsRowTicked(m_controls.devicesList, i) && !IsOnvif(*device) &&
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
        if (m_batch.IsRunning() || last != static_cast<int>(m_list.Count()) - 1) {
            return;
        }
    }
    const std::string skipReason = "already on version " + fileVersion;

    std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>> batchDevices;
    // The files of the batch in the order they are first used, each named
    // once in the report.
    std::vector<std::string> fileNames;
    for (int i = 0; i <= last; ++i) {
        if (IsRowTicked(m_controls.devicesList, i)) {
            const CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
            batchDevices.emplace_back(device, device->RecordCopy());
            const std::string file = fileOf(device);
            const std::string name = std::filesystem::path(file).filename().string();
            if (!file.empty() &&
                std::find(fileNames.begin(), fileNames.end(), name) == fileNames.end()) {
                fileNames.push_back(name);
            }
        }
    }
    std::string files;
    for (const std::string& name : fileNames) {
        files += (files.empty() ? "" : ", ") + name;
    }
    m_batchRecord.Begin(QStringLiteral("Firmware upgrade"), m_site.Session().DisplayName(),
                        QString::fromStdString(files), batchDevices);
    for (int i = 0; i <= last; ++i) {
        if (IsRowTicked(m_controls.devicesList, i)) {
            DescribeForReport(m_batchRecord, *m_list.Devices()[static_cast<size_t>(i)]);
        }
    }

    // Reports of an earlier batch that are still on their way are dropped.
    const uint64_t batch = m_batch.NextBatch();
    // Looked up once: it asks the file system each time.
    const std::string folder = StagingFolder();
    std::vector<lt::jobs::UpgradeBatch::FileJobs> stagings;
    size_t started = 0;
    for (int i = last; i >= 0; --i) {
        if (!IsRowTicked(m_controls.devicesList, i)) {
            continue;
        }
        CUpgradeDevice* device = m_list.Devices()[static_cast<size_t>(i)].get();
        if (skipOnVersion &&
            std::find(onVersion.begin(), onVersion.end(), device) != onVersion.end()) {
            m_batchRecord.LeftOut(device, skipReason);
            ShowProgressText(device, i, ("Not started: " + skipReason).c_str());
            continue;
        }
        const bool loggedIn = device->LoginHandle() > 0;
        const std::string file = fileOf(device);
        // A start that fails later reports its failure like a failed
        // upgrade; a device that is not logged in reports nothing.
        if (!file.empty() || !loggedIn) {
            LogUpgradeStart(*device, file.empty() ? path : file, loggedIn);
        }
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
        if (auto out = leftOut.find(device); out != leftOut.end()) {
            // No file goes to a camera whose model nobody confirmed it for.
            m_batchRecord.LeftOut(device, out->second);
            ShowProgressText(device, i, "Not started: model not confirmed");
            SetCellToolTip(m_controls.devicesList, i, DEVICE_PROGRESS_COLUMN,
                           ("Not started: " + out->second + ".").c_str());
            continue;
        }
        m_batchRecord.Started(device);
        std::optional<std::string> staged =
            StagedPathFor(folder, FieldText(device->RecordCopy().ip), file);
        if (!staged) {
            // No file may be named from an address that is not one.
            OnUpgradeProgress(device, -1);
            continue;
        }
        auto into = std::find_if(stagings.begin(), stagings.end(),
                                 [&](const auto& staging) { return staging.chosen == file; });
        if (into == stagings.end()) {
            stagings.push_back({file, {}});
            into = stagings.end() - 1;
        }
        into->jobs.push_back({device, SerialOf(device), *staged, device->ProgressText()});
        ++started;
        ShowProgressText(device, i, "Staging…");
    }
    // The hint says what happens now, not what was missing before.
    ShowNote(started == 0 ? std::string() : UpgradingNote(static_cast<int>(started)));
    m_batchSize = static_cast<int>(started);
    m_timeLeft.Start(MeanFileBytes(stagings), started, std::chrono::steady_clock::now());
    // The rows were taken from the last up: turned round, the devices
    // beyond the batch size wait their turn in the rows' order.
    std::reverse(stagings.begin(), stagings.end());
    for (lt::jobs::UpgradeBatch::FileJobs& staging : stagings) {
        std::reverse(staging.jobs.begin(), staging.jobs.end());
    }
    // Without jobs this only forgets the rows a batch before left waiting.
    StageForBatch(batch, std::move(stagings));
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
            device->LastProgress() < device->FileTakenProgress()) {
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
    if (!enable) {
        WithdrawRetry();
    }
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
    OfferRetry();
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
        m_timeLeft.Progress(device, progress, device->FileTakenProgress());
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
    if (m_batch.IsRunning() && m_batch.NothingRuns()) {
        // Nothing of the batch runs any more, yet rows stay ticked (failed
        // devices, devices that were not logged in): the batch has ended as
        // far as it can, and only the stop button leads out of upgrade mode.
        OnBatchIdle();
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
