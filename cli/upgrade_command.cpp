// upgrade --file FILE ADDRESS...: the file's kind tag is checked once, then
// every device is logged in, checked against the tag and upgraded on its
// own, with a progress line whenever it passes another tenth.
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <chrono>

#include "cli/commands.h"
#include "cli/firmware_copy.h"
#include "cli/report.h"
#include "cli/run_control.h"
#include "device/firmware_tag.h"
#include "device/staged_path.h"
#include "discovery/device_kind.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::IsRecorderKind;
using discovery::KindPlace;

namespace {

using Clock = std::chrono::steady_clock;

// How often a job looks at a recorder that may have finished its transfer.
constexpr std::chrono::milliseconds LOOK_PERIOD{500};

// What the device's threads report, kept under RunControl's lock.
class UpgradeWatch : public CListener {
public:
    void OnStatusChanged(CUpgradeDevice*, int online) override {
        if (online == 0) {
            return;
        }
        {
            std::lock_guard lock(RunControl::Instance().Mutex());
            ++m_logins;
        }
        RunControl::Instance().Notify();
    }
    void OnUpgradeProgress(CUpgradeDevice*, int progress) override {
        {
            std::lock_guard lock(RunControl::Instance().Mutex());
            m_reports.push_back(progress);
        }
        RunControl::Instance().Notify();
    }
    void OnNetworkChanged(CUpgradeDevice*) override {}
    void OnDetailsFound(CUpgradeDevice*) override {}

    // Taken under RunControl's lock.
    std::vector<int> m_reports;
    // Logins of the status thread, each after the device was lost (the
    // first login is the job's own and reports nothing).
    int m_logins = 0;
};

void Progress(const CliOptions& options, const std::string& line) {
    // With --json standard output holds the document alone.
    PrintLine(options.format == OutputFormat::Json ? stderr : stdout, line);
}

class UpgradeJob {
public:
    UpgradeJob(const CliOptions& options, int64_t tag, const FirmwareCopy& firmware,
               DeviceOutcome& outcome)
        : m_options(options), m_tag(tag), m_firmware(firmware), m_outcome(outcome) {}

    void Run(const DeviceAddress& address, const Credentials& credentials) {
        m_device = LogIn(device::DefaultProtocol(), address, credentials, m_outcome.error);
        if (!m_device) {
            return;
        }
        m_kind = m_device->RecordCopy().devType;
        m_outcome.fields["kind"] = DeviceKindName(m_kind, KindPlace::List);
        m_outcome.fields["versionBefore"] = QString::fromStdString(Version());
        if (m_kind != static_cast<uint32_t>(m_tag)) {
            m_outcome.error = std::string("the file is ") +
                              DeviceKindName(static_cast<uint32_t>(m_tag), KindPlace::List) +
                              " firmware; this device is " +
                              DeviceKindName(m_kind, KindPlace::InfoDialog);
            return;
        }
        m_device->SetListener(&m_watch);
        if (!m_device->StartStatusThread()) {
            m_outcome.error = "no thread could be started for the device";
            return;
        }
        const std::optional<std::string> staged = StagedPathFor(
            StagingFolder(), FieldText(m_device->RecordCopy().ip), m_options.firmware);
        if (!staged) {
            m_outcome.error = "the device's address names no staged file";
            return;
        }
        const StagingOutcome staging = m_firmware.StageFor(*staged);
        if (!staging.complete) {
            // This machine's fault, not the device's: a full disk, say.
            m_outcome.error = staging.reason;
            return;
        }
        if (!m_device->StartStagedUpgrade(*staged)) {
            const std::string why = m_device->UpgradeFailure();
            m_outcome.error = why.empty()
                                  ? "the device did not take the upgrade (refused at its start)"
                                  : why;
            m_device->CancelUpgrade();
            return;
        }
        Follow();
        // A camera reports success before it restarts into the new
        // firmware: its version is the one of its next login.
        std::string unread;
        if (m_outcome.ok && !IsRecorderKind(m_kind)) {
            unread = WaitForCameraLogin();
        }
        // Ends what may still run and deletes the staged copy.
        m_device->CancelUpgrade();
        if (m_outcome.ok && unread.empty()) {
            m_outcome.fields["versionAfter"] = QString::fromStdString(Version());
            if (!IsRecorderKind(m_kind)) {
                m_outcome.summary = "upgraded; the camera is back with " + Version();
            }
        } else if (m_outcome.ok) {
            m_outcome.fields["versionAfter"] = QJsonValue::Null;
            m_outcome.fields["versionAfterNotRead"] = QString::fromStdString(unread);
        }
    }

private:
    // Empty once the camera has logged in again after its upgrade, else why
    // its new version was not read.
    std::string WaitForCameraLogin() {
        Progress(m_options, m_outcome.address + ": upgraded; waiting for the camera to log in again");
        RunControl& control = RunControl::Instance();
        const auto deadline = Clock::now() + std::chrono::seconds(m_options.returnTimeoutSeconds);
        std::unique_lock lock(control.Mutex());
        while (m_watch.m_logins == m_loginsAtSuccess) {
            if (control.Stopped()) {
                return "interrupted before the camera logged in again";
            }
            if (Clock::now() >= deadline) {
                return "the camera did not log in again within " +
                       std::to_string(m_options.returnTimeoutSeconds) + " s";
            }
            control.WaitUntil(
                lock, [this] { return m_watch.m_logins != m_loginsAtSuccess; },
                std::min(deadline, Clock::now() + LOOK_PERIOD));
        }
        return {};
    }

    std::string Version() const {
        return Printable(FieldText(m_device->DeviceInfo().firmwareVersion));
    }

    void Follow() {
        const std::string& name = m_outcome.address;
        RunControl& control = RunControl::Instance();
        std::unique_lock lock(control.Mutex());
        int lastTenth = 0;
        int lastSeen = 0;
        std::optional<Clock::time_point> returnDeadline;
        while (true) {
            control.WaitUntil(
                lock, [this] { return !m_watch.m_reports.empty(); }, Clock::now() + LOOK_PERIOD);
            std::vector<int> reports;
            reports.swap(m_watch.m_reports);
            for (int progress : reports) {
                if (progress == -1) {
                    m_outcome.error = "upgrade failed";
                    if (lastSeen > 0) {
                        m_outcome.error += " at " + std::to_string(lastSeen) + "%";
                    }
                    return;
                }
                if (progress >= 100) {
                    m_loginsAtSuccess = m_watch.m_logins;
                    m_outcome.ok = true;
                    m_outcome.summary = IsRecorderKind(m_kind)
                                            ? "upgraded; the recorder is back with " + Version()
                                            : "upgraded; the camera restarts";
                    return;
                }
                lastSeen = std::max(lastSeen, progress);
                if (progress / 10 > lastTenth) {
                    lastTenth = progress / 10;
                    lock.unlock();
                    Progress(m_options, name + ": " + std::to_string(progress) + "%");
                    lock.lock();
                }
            }
            if (control.Stopped()) {
                m_outcome.error = "interrupted; the upgrade was stopped";
                return;
            }
            // A recorder whose transfer is done is waited for until it is
            // back, but not for ever.
            if (!returnDeadline && IsRecorderKind(m_kind) && m_device->LastProgress() >= 100) {
                returnDeadline = Clock::now() + std::chrono::seconds(m_options.returnTimeoutSeconds);
                lock.unlock();
                Progress(m_options, name + ": installed; waiting for the recorder to come back");
                lock.lock();
            }
            if (returnDeadline && Clock::now() >= *returnDeadline) {
                m_outcome.error = "the recorder did not come back within " +
                                  std::to_string(m_options.returnTimeoutSeconds) + " s";
                return;
            }
        }
    }

    const CliOptions& m_options;
    const int64_t m_tag;
    const FirmwareCopy& m_firmware;
    DeviceOutcome& m_outcome;
    UpgradeWatch m_watch;
    // Declared after the watch, so that it goes first: no report after.
    std::unique_ptr<CUpgradeDevice> m_device;
    uint32_t m_kind = 0;
    // Under RunControl's lock: the status thread's logins when the upgrade
    // reported success.
    int m_loginsAtSuccess = 0;
};

}  // namespace

int RunUpgrade(const CliOptions& options, const RunDevices& run) {
    const FirmwareHead head = ReadFirmwareHead(options.firmware);
    if (!head.opened) {
        return ReportRunError(options, "cannot read " + options.firmware);
    }
    if (head.bytesRead == 0 || !IsFirmwareTag(head.tag)) {
        return ReportRunError(options, options.firmware +
                                           " is no firmware file (its first ten bytes name no "
                                           "device kind)");
    }
    RemoveStagingLeftOvers(StagingFolder());
    // One checked copy for the whole run; each device links to it.
    const FirmwareCopy firmware(options.firmware);
    if (!firmware.Ready()) {
        return ReportRunError(options, firmware.Failure());
    }
    std::vector<DeviceOutcome> outcomes(run.devices.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].address = run.devices[i].text;
        outcomes[i].error = "interrupted";
    }
    bool interrupted = RunJobs(outcomes.size(), options.jobs, [&](size_t i) {
        outcomes[i].error.clear();
        UpgradeJob job(options, head.tag, firmware, outcomes[i]);
        job.Run(run.devices[i], run.credentials[i]);
    });
    const int status = ReportOutcomes(options, outcomes, interrupted);
    // What is left of the run's: its lock file.
    RemoveOwnStagedFiles();
    return status;
}

}  // namespace lt::cli
