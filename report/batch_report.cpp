/*
 * Turns a batch's results into counts, a one-line summary and a CSV with one row per device.
 * Summarize makes the counts that SummaryLine words, while ReportCsv builds its rows straight from
 * the devices and leaves the cell escaping to site::CsvFile. The functions share no state, so they
 * can be called in any order.
 */
#include "report/batch_report.h"

#include <QStringList>

#include "site/csv.h"

namespace lt::report {

namespace {

QString OffsetText(const std::optional<double>& seconds) {
    // The decimal sign is '.' in any locale, so 312.4 gives "312.4". An unset offset gives an
    // empty cell, which stays distinct from a measured "0.0".
    return seconds ? QString::number(*seconds, 'f', 1) : QString();
}

}  // namespace

Summary Summarize(const BatchReport& report) {
    Summary summary;
    for (const DeviceResult& device : report.devices) {
        switch (device.outcome) {
            case Outcome::Succeeded: ++summary.succeeded; break;
            case Outcome::Failed: ++summary.failed; break;
            case Outcome::NotStarted: ++summary.notStarted; break;
        }
    }
    return summary;
}

QString SummaryLine(const Summary& summary) {
    return QStringLiteral("%1 succeeded · %2 failed · %3 not started")
        .arg(summary.succeeded)
        .arg(summary.failed)
        .arg(summary.notStarted);
}

QString OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Succeeded: return QStringLiteral("Succeeded");
        case Outcome::Failed: return QStringLiteral("Failed");
        case Outcome::NotStarted: return QStringLiteral("Not started");
    }
    return {};
}

QByteArray ReportCsv(const BatchReport& report) {
    // Header and rows are matched by position only: a column added here needs its value at the
    // same place in `row` below.
    const QStringList header{
        "Kind", "Model", "MAC", "Serial number", "Address", "Version before", "Version after",
        "Clock offset before (s)", "Clock offset after (s)", "Result", "Reason", "Time (UTC)"};
    std::vector<QStringList> rows;
    rows.reserve(report.devices.size());
    for (const DeviceResult& d : report.devices) {
        // A device sets its own texts, so any of them may start like a
        // formula: CsvFile writes such a cell as text.
        QStringList row{d.kind, d.model, d.mac, d.serialNumber, d.address, d.versionBefore,
                        d.versionAfter, OffsetText(d.clockOffsetBefore),
                        OffsetText(d.clockOffsetAfter), OutcomeText(d.outcome), d.reason,
                        d.time.toUTC().toString(Qt::ISODate)};
        rows.push_back(row);
    }
    return site::CsvFile(header, rows);
}

}  // namespace lt::report
