// upgrade --file FILE ADDRESS...: the file's kind tag is checked once, then
// every device is logged in, checked against the tag and upgraded on its
// own, with a progress line whenever it passes another tenth. An ONVIF
// image names no kind: its devices are checked against the model the user
// named (--model), or are all of one model (--yes-any-model), so that one
// file never goes to two models.
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>

#include "cli/commands.h"
#include "cli/firmware_copy.h"
#include "cli/onvif_devices.h"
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
        RunControl::Instance().Notify(m_wake);
    }
    void OnUpgradeProgress(CUpgradeDevice*, int progress) override {
        {
            std::lock_guard lock(RunControl::Instance().Mutex());
            m_reports.push_back(progress);
            if (progress >= 100) {
                // Counted here, not when the job reads the report: the
                // camera's next login may come before the job gets to it.
                m_loginsAtSuccess = m_logins;
            }
        }
        RunControl::Instance().Notify(m_wake);
    }
    void OnNetworkChanged(CUpgradeDevice*) override {}
    void OnDetailsFound(CUpgradeDevice*) override {}

    // Its job's own wake.
    std::condition_variable m_wake;
    // Taken under RunControl's lock.
    std::vector<int> m_reports;
    // Logins of the status thread, each after the device was lost (the
    // first login is the job's own and reports nothing).
    int m_logins = 0;
    // m_logins when the upgrade reported success.
    int m_loginsAtSuccess = 0;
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

    // Logs in and checks the device against the file: false with the
    // outcome's error when it must not get it.
    bool Prepare(const DeviceAddress& address, const Credentials& credentials) {
        m_onvif = address.onvif;
        m_device = LogIn(ProtocolOf(m_options, address), address, credentials, m_outcome.error);
        if (!m_device) {
            return false;
        }
        m_kind = m_device->RecordCopy().devType;
        m_outcome.fields["kind"] = DeviceKindName(m_kind, KindPlace::List);
        m_outcome.fields["versionBefore"] = QString::fromStdString(Version());
        if (m_onvif) {
            AddOnvifIdentity(OnvifDevices(m_options), m_device->LoginHandle(), m_outcome);
            m_model = m_outcome.fields["model"].toString().toStdString();
            m_manufacturer = m_outcome.fields["manufacturer"].toString().toStdString();
            if (m_options.model && *m_options.model != m_model) {
                m_outcome.error = "the file is for model " + *m_options.model +
                                  "; this device is model " + m_model + "; nothing was sent";
                return false;
            }
            return true;
        }
        if (m_kind != static_cast<uint32_t>(m_tag)) {
            m_outcome.error = std::string("the file is ") +
                              DeviceKindName(static_cast<uint32_t>(m_tag), KindPlace::List) +
                              " firmware; this device is " +
                              DeviceKindName(m_kind, KindPlace::InfoDialog);
            return false;
        }
        return true;
    }

    // Ends the device's connection object here, on the job's thread: its
    // logout waits for the device's answer, and the jobs' logouts so run
    // side by side rather than one after the other at the run's end.
    void Finish() { m_device.reset(); }

    bool Onvif() const { return m_onvif; }
    // The ONVIF device's maker and model as one key.
    std::string ModelKey() const { return m_manufacturer + " " + m_model; }

    void Refuse(std::string why) { m_outcome.error = std::move(why); }

    void Run() {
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
        if (!m_outcome.ok && m_outcome.error.rfind("upgrade failed", 0) == 0) {
            // The protocol's reason, when it told one (ONVIF: an image
            // refused, a cut upload, a device back with its old version).
            const std::string why = m_device->UpgradeFailure();
            if (!why.empty()) {
                m_outcome.error += ": " + why;
            }
        }
        // A camera reports success before it restarts into the new
        // firmware: its version is the one of its next login.
        std::string unread;
        if (m_outcome.ok && !IsRecorderKind(m_kind)) {
            // The transfer is over: the wait lets the next device's begin.
            ReleaseJobSlot();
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
        while (m_watch.m_logins == m_watch.m_loginsAtSuccess) {
            if (control.Stopped()) {
                return "interrupted before the camera logged in again";
            }
            if (Clock::now() >= deadline) {
                return "the camera did not log in again within " +
                       std::to_string(m_options.returnTimeoutSeconds) + " s";
            }
            control.WaitUntil(
                lock, m_watch.m_wake,
                [this] { return m_watch.m_logins != m_watch.m_loginsAtSuccess; },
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
                lock, m_watch.m_wake, [this] { return !m_watch.m_reports.empty(); },
                Clock::now() + LOOK_PERIOD);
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
                ReleaseJobSlot();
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
    bool m_onvif = false;
    std::string m_manufacturer;
    std::string m_model;
};

// The ONVIF devices that passed their login must all be of one maker and
// model; otherwise none of them gets the file. With --model they share the
// model's name already, but two makers may use one name.
void RefuseMixedModels(std::vector<std::unique_ptr<UpgradeJob>>& jobs,
                       const std::vector<char>& ready, bool named) {
    std::map<std::string, int> models;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (ready[i] && jobs[i]->Onvif()) {
            ++models[jobs[i]->ModelKey()];
        }
    }
    if (models.size() <= 1) {
        return;
    }
    std::string list;
    for (const auto& [model, count] : models) {
        list += (list.empty() ? "" : ", ") + Printable(model) + " (" + std::to_string(count) + ")";
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (ready[i] && jobs[i]->Onvif()) {
            jobs[i]->Refuse("the devices are of " + std::to_string(models.size()) +
                            " models: " + list + "; one file goes to one model" +
                            (named ? " of one maker" : ": name it with --model") +
                            "; nothing was sent");
        }
    }
}

}  // namespace

int RunUpgrade(const CliOptions& options, const RunDevices& run) {
    const FirmwareHead head = ReadFirmwareHead(options.firmware);
    if (!head.opened) {
        return ReportRunError(options, "cannot read " + options.firmware);
    }
    // An ONVIF image has no kind tag of ours; its check is the model.
    if (!options.Onvif() && (head.bytesRead == 0 || !IsFirmwareTag(head.tag))) {
        return ReportRunError(options, options.firmware +
                                           " is no firmware file (its first ten bytes name no "
                                           "device kind)");
    }
    if (options.Onvif() && head.bytesRead == 0) {
        return ReportRunError(options, options.firmware + " is empty");
    }
    RemoveStagingLeftOvers(StagingFolder());
    // One checked copy for the whole run; each device links to it.
    const FirmwareCopy firmware(options.firmware);
    if (!firmware.Ready()) {
        return ReportRunError(options, firmware.Failure());
    }
    std::vector<DeviceOutcome> outcomes(run.devices.size());
    std::vector<std::unique_ptr<UpgradeJob>> jobs(run.devices.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].address = run.devices[i].text;
        outcomes[i].error = "interrupted";
        jobs[i] = std::make_unique<UpgradeJob>(options, head.tag, firmware, outcomes[i]);
    }
    bool interrupted = false;
    if (!options.Onvif()) {
        interrupted = RunJobs(jobs.size(), options.jobs, [&](size_t i) {
            outcomes[i].error.clear();
            if (jobs[i]->Prepare(run.devices[i], run.credentials[i])) {
                jobs[i]->Run();
            }
            jobs[i]->Finish();
        });
    } else {
        // Every device is logged in and checked before any gets the file,
        // so that the models of the whole run are known first.
        // One byte per device: the jobs write theirs at once.
        std::vector<char> ready(jobs.size(), 0);
        interrupted = RunJobs(jobs.size(), options.jobs, [&](size_t i) {
            outcomes[i].error.clear();
            ready[i] = jobs[i]->Prepare(run.devices[i], run.credentials[i]);
        });
        if (!interrupted) {
            RefuseMixedModels(jobs, ready, options.model.has_value());
            std::vector<size_t> going;
            for (size_t i = 0; i < jobs.size(); ++i) {
                if (ready[i] && outcomes[i].error.empty()) {
                    going.push_back(i);
                    outcomes[i].error = "interrupted";
                }
            }
            interrupted = RunJobs(going.size(), options.jobs, [&](size_t n) {
                outcomes[going[n]].error.clear();
                jobs[going[n]]->Run();
                jobs[going[n]]->Finish();
            });
        }
        // The devices that got no file are still logged in.
        (void)RunJobs(jobs.size(), options.jobs, [&](size_t i) { jobs[i]->Finish(); });
    }
    jobs.clear();
    const int status = ReportOutcomes(options, outcomes, interrupted);
    // What is left of the run's: its lock file.
    RemoveOwnStagedFiles();
    return status;
}

}  // namespace lt::cli
