#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace lt::report {

// What became of one device of a batch.
enum class Outcome { Succeeded, Failed, NotStarted };

// One device of a batch as the report shows it. Texts the device does not
// report (a model, a clock) stay empty.
struct DeviceResult {
    QString kind;
    QString model;
    QString mac;
    QString serialNumber;
    QString address;
    QString versionBefore;
    QString versionAfter;
    std::optional<double> clockOffsetBefore;  // seconds, device minus this PC
    std::optional<double> clockOffsetAfter;
    Outcome outcome = Outcome::NotStarted;
    QString reason;  // why it failed or was not started
    QDateTime time;  // when its result was known (UTC)
};

// A batch run over the ticked devices, for the client's handover sheet.
struct BatchReport {
    QString job;   // e.g. "Firmware upgrade"
    QString site;  // the site's name
    QString file;  // the firmware file's name, when the job sends one
    QDateTime started;
    QDateTime finished;
    std::vector<DeviceResult> devices;
};

struct Summary {
    int succeeded = 0;
    int failed = 0;
    int notStarted = 0;
};

Summary Summarize(const BatchReport& report);
// "12 succeeded · 2 failed · 1 not started".
QString SummaryLine(const Summary& summary);
// The result as the row and the report name it: "Succeeded", "Failed",
// "Not started".
QString OutcomeText(Outcome outcome);

// One record per device under a header; texts that a spreadsheet would run
// as formulas are written with a leading '.
QByteArray ReportCsv(const BatchReport& report);

// The handover sheet: A4 landscape pages with the batch, its summary and a
// table of the devices, its header repeated on every page. False, with the
// reason, when it cannot be written; the file is then left as it was.
[[nodiscard]] bool WriteReportPdf(const BatchReport& report, const QString& path,
                                  QString* error);

}  // namespace lt::report
