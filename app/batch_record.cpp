#include "app/batch_record.h"

#include <algorithm>

#include "discovery/device_kind.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;
using lt::report::Outcome;

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void CBatchRecord::Begin(
    const QString& job, const QString& site, const QString& file,
    const std::vector<std::pair<const CUpgradeDevice*, DeviceRecord>>& devices) {
    m_job = job;
    m_site = site;
    m_file = file;
    m_started = QDateTime::currentDateTimeUtc();
    m_finished = QDateTime();
    m_order.clear();
    m_entries.clear();
    for (const auto& [device, record] : devices) {
        if (m_entries.contains(device)) {
            continue;
        }
        Entry entry;
        entry.result.kind = QString::fromLatin1(DeviceKindName(record.devType, KindPlace::List));
        entry.result.address = Text(FieldText(record.ip));
        entry.result.mac = Text(FieldText(record.mac));
        entry.result.versionBefore = Text(FieldText(record.version));
        entry.result.outcome = Outcome::NotStarted;
        entry.result.reason = QString::fromLatin1(NEVER_REACHED);
        entry.result.time = m_started;
        m_entries.emplace(device, entry);
        m_order.push_back(device);
    }
}

void CBatchRecord::Describe(const CUpgradeDevice* device, const QString& model,
                            const QString& serialNumber, std::optional<double> clockOffset) {
    Entry* entry = Find(device);
    if (entry == nullptr) {
        return;
    }
    if (!model.isEmpty()) {
        entry->result.model = model;
    }
    if (!serialNumber.isEmpty()) {
        entry->result.serialNumber = serialNumber;
    }
    if (clockOffset) {
        entry->result.clockOffsetBefore = clockOffset;
    }
}

CBatchRecord::Entry* CBatchRecord::Find(const CUpgradeDevice* device) {
    auto found = m_entries.find(device);
    return found != m_entries.end() ? &found->second : nullptr;
}

void CBatchRecord::Started(const CUpgradeDevice* device) {
    if (Entry* entry = Find(device)) {
        entry->running = true;
        entry->result.reason.clear();
        entry->result.time = QDateTime::currentDateTimeUtc();
    }
}

void CBatchRecord::NotStarted(const CUpgradeDevice* device, const std::string& reason) {
    Settle(device, Outcome::NotStarted, reason);
}

void CBatchRecord::LeftOut(const CUpgradeDevice* device, const std::string& reason) {
    if (Entry* entry = Settle(device, Outcome::NotStarted, reason)) {
        entry->leftOut = true;
    }
}

void CBatchRecord::Failed(const CUpgradeDevice* device, const std::string& reason) {
    Settle(device, Outcome::Failed, reason);
}

void CBatchRecord::Succeeded(const CUpgradeDevice* device, const std::string& versionAfter) {
    if (Entry* entry = Settle(device, Outcome::Succeeded, {})) {
        entry->result.versionAfter = QString::fromStdString(versionAfter);
    }
}

CBatchRecord::Entry* CBatchRecord::Settle(const CUpgradeDevice* device, Outcome outcome,
                                          const std::string& reason) {
    Entry* entry = Find(device);
    if (entry != nullptr) {
        entry->running = false;
        entry->leftOut = false;
        entry->result.outcome = outcome;
        entry->result.reason = QString::fromStdString(reason);
        entry->result.time = QDateTime::currentDateTimeUtc();
        m_finished = entry->result.time;
    }
    return entry;
}

void CBatchRecord::ClockOffsets(const CUpgradeDevice* device, double before, double after) {
    if (Entry* entry = Find(device)) {
        entry->result.clockOffsetBefore = before;
        entry->result.clockOffsetAfter = after;
    }
}

bool CBatchRecord::Running() const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const auto& entry) { return entry.second.running; });
}

void CBatchRecord::VersionAfter(const CUpgradeDevice* device, const std::string& version) {
    if (Entry* entry = Find(device); entry != nullptr && entry->result.outcome == Outcome::Succeeded) {
        entry->result.versionAfter = QString::fromStdString(version);
    }
}

lt::report::BatchReport CBatchRecord::Report() const {
    lt::report::BatchReport report;
    report.job = m_job;
    report.site = m_site;
    report.file = m_file;
    report.started = m_started;
    report.finished = m_finished.isValid() ? m_finished : m_started;
    for (const CUpgradeDevice* device : m_order) {
        const Entry& entry = m_entries.at(device);
        lt::report::DeviceResult result = entry.result;
        if (entry.running) {
            result.outcome = Outcome::NotStarted;
            result.reason = QString::fromLatin1(STILL_RUNNING);
        }
        report.devices.push_back(std::move(result));
    }
    return report;
}

std::vector<const CUpgradeDevice*> CBatchRecord::ToRetry() const {
    std::vector<const CUpgradeDevice*> devices;
    for (const CUpgradeDevice* device : m_order) {
        const Entry& entry = m_entries.at(device);
        if (!entry.running && !entry.leftOut &&
            entry.result.outcome != Outcome::Succeeded) {
            devices.push_back(device);
        }
    }
    return devices;
}
