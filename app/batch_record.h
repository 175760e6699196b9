#pragma once

// What became of each device of a batch (a firmware upgrade, a clock set,
// a password change), kept for the client's report (report/). UI-free; the
// window feeds it from its batch's start, each device's start and result,
// and the version a device gives at its first login after a success.
// Owner's thread only.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QDateTime>
#include <QString>

#include "discovery/device_record.h"
#include "report/batch_report.h"

class CUpgradeDevice;

class CBatchRecord {
public:
    // The reason of a device the batch never reached.
    static constexpr const char* NEVER_REACHED = "the batch was stopped before it started";
    static constexpr const char* STILL_RUNNING = "still under way when the report was made";

    // A new batch of the job `job` ("Firmware upgrade") over `devices`
    // (each with its record as the click found it) with `file`, empty when
    // the job sends none, at `site`; the one before is forgotten. Every
    // device counts as not started until it starts.
    void Begin(const QString& job, const QString& site, const QString& file,
               const std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>>& devices);
    bool Empty() const { return m_order.empty(); }
    // When the batch began (UTC); invalid before the first.
    const QDateTime& Began() const { return m_started; }
    // True while a device of the batch has started and not settled.
    bool Running() const;
    // What the device told of itself at its login beyond its record: the
    // maker and model, serial number and how far its clock is off (seconds,
    // device minus this PC). Empty texts and no offset leave what is there.
    void Describe(const CUpgradeDevice* device, const QString& model, const QString& serialNumber,
                  std::optional<double> clockOffset);

    void Started(const CUpgradeDevice* device);
    // Not started, or failed, for `reason`.
    void NotStarted(const CUpgradeDevice* device, const std::string& reason);
    // Not started because the user chose to leave it out (its version is
    // the file's already, or nobody confirmed a file for its model): a
    // retry does not take it up.
    void LeftOut(const CUpgradeDevice* device, const std::string& reason);
    void Failed(const CUpgradeDevice* device, const std::string& reason);
    // Succeeded; `versionAfter` empty until the device logs in with it.
    void Succeeded(const CUpgradeDevice* device, const std::string& versionAfter);
    // How far the device's clock was off before a clock set and is off
    // after it (seconds, device minus this PC).
    void ClockOffsets(const CUpgradeDevice* device, double before, double after);
    // The version a device upgraded in this batch gives at its next login.
    void VersionAfter(const CUpgradeDevice* device, const std::string& version);

    // The batch as the report shows it, in the order of Begin.
    lt::report::BatchReport Report() const;
    // The devices a retry takes up, in the order of Begin: those that
    // failed, were cancelled or never started, other than those left out.
    std::vector<const CUpgradeDevice*> ToRetry() const;

private:
    struct Entry {
        lt::report::DeviceResult result;
        bool running = false;
        bool leftOut = false;
    };
    Entry* Find(const CUpgradeDevice* device);
    // The device's result is known now; its entry, or null.
    Entry* Settle(const CUpgradeDevice* device, lt::report::Outcome outcome,
                  const std::string& reason);

    QString m_job;
    QString m_site;
    QString m_file;
    QDateTime m_started;
    QDateTime m_finished;
    std::vector<const CUpgradeDevice*> m_order;
    std::unordered_map<const CUpgradeDevice*, Entry> m_entries;
};
