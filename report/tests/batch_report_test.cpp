// The batch report as a spreadsheet and as a PDF, read back the way a client
// would: the CSV parsed, the PDF's text extracted by pdftotext (poppler).
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "report/batch_report.h"
#include "site/csv.h"

namespace lt::report {
namespace {

// Keeps one QGuiApplication alive for the whole run, because fonts and text drawing need it.
// GoogleTest calls SetUp before the first test and TearDown after the last, so the application is
// gone before static objects are destroyed.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QGuiApplication keeps referring to argc and argv after its constructor returns, so they
        // are static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "report_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};
// GoogleTest owns and deletes the environment. The constant is there so that the registration runs
// during static initialisation, ahead of the tests.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

DeviceResult Device(int n, Outcome outcome, QString reason = {}) {
    DeviceResult d;
    d.kind = QStringLiteral("IPC");
    d.model = QStringLiteral("TC-100");
    // `n` is split into two hex bytes: 239 ends in 00:EF and 300 in 01:2C. The addresses stay
    // distinct from 0 to 65535, which the long batch relies on when it counts each one.
    d.mac = QStringLiteral("00:1A:2B:00:%1:%2")
                .arg(n / 256, 2, 16, QLatin1Char('0'))
                .arg(n % 256, 2, 16, QLatin1Char('0'))
                .toUpper();
    d.serialNumber = QStringLiteral("SN%1").arg(n, 6, 10, QLatin1Char('0'));
    d.address = QStringLiteral("192.168.%1.%2").arg(77 + n / 250).arg(10 + n % 250);
    d.versionBefore = QStringLiteral("V2.0.1");
    d.versionAfter = outcome == Outcome::Succeeded ? QStringLiteral("V2.1.0") : QString();
    d.outcome = outcome;
    d.reason = reason;
    // The seconds come from `n`, so device 5 is stamped 11:30:05, the time the CSV test expects.
    d.time = QDateTime(QDate(2027, 1, 3), QTime(11, 30, n % 60), Qt::UTC);
    return d;
}

BatchReport Batch(std::vector<DeviceResult> devices) {
    BatchReport report;
    report.job = QStringLiteral("Firmware upgrade");
    report.site = QStringLiteral("Warehouse");
    report.file = QStringLiteral("IPC_V2.1.0.img");
    report.started = QDateTime(QDate(2027, 1, 3), QTime(11, 29, 0), Qt::UTC);
    report.finished = QDateTime(QDate(2027, 1, 3), QTime(11, 31, 0), Qt::UTC);
    report.devices = std::move(devices);
    return report;
}

// Returns what pdftotext prints, since "-" as the output name sends the text to standard output.
// `extra` goes before the file name because it holds options such as a page range. A failed run is
// recorded without stopping the caller, which then checks whatever text came back.
QString PdfText(const QString& path, const QStringList& extra = {}) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), extra + QStringList{QStringLiteral("-layout"), path,
                                                                 QStringLiteral("-")});
    EXPECT_TRUE(tool.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST(BatchReport, CsvHasEveryDeviceWithItsResultAndReason) {
    // One device carries the awkward values: a reason with a comma, a version that looks like a
    // formula, and both clock offsets.
    DeviceResult odd = Device(3, Outcome::Failed, QStringLiteral("refused, wrong kind"));
    odd.versionBefore = QStringLiteral("=HYPERLINK(\"x\")");  // a device sets its own texts
    odd.clockOffsetBefore = 312.4;
    odd.clockOffsetAfter = 0.3;
    const BatchReport report = Batch({Device(1, Outcome::Succeeded), odd,
                                      Device(5, Outcome::NotStarted, QStringLiteral("offline"))});
    EXPECT_EQ(SummaryLine(Summarize(report)), "1 succeeded · 1 failed · 1 not started");

    const QByteArray bytes = ReportCsv(report);
    // A spreadsheet shows the cell as text; the reader gets the text back.
    EXPECT_TRUE(bytes.contains(",\"'=HYPERLINK(\"\"x\"\")\",")) << bytes.toStdString();
    const site::CsvRead csv = site::ReadCsv(bytes);
    ASSERT_TRUE(csv.error.isEmpty());
    // The header and three devices. In the cases below row 0 is therefore the header and row 2 the
    // odd device, while columns count from 0, so 7 is the clock offset before.
    ASSERT_EQ(csv.records.size(), 4u);
    EXPECT_EQ(csv.records[0].fields.value(0), "Kind");
    struct {
        const char* name;
        int row;
        int column;
        const char* text;
    } cases[] = {
        {"version after of a success", 1, 6, "V2.1.0"},
        {"result", 1, 9, "Succeeded"},
        {"a reason with a comma stays one field", 2, 10, "refused, wrong kind"},
        {"a formula made inert reads back as it was", 2, 5, "=HYPERLINK(\"x\")"},
        {"clock before", 2, 7, "312.4"},
        {"clock after", 2, 8, "0.3"},
        {"not started, with why", 3, 9, "Not started"},
        {"its reason", 3, 10, "offline"},
        {"time", 3, 11, "2027-01-03T11:30:05Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv.records[static_cast<size_t>(c.row)].fields.value(c.column), c.text);
    }
}

TEST(BatchReport, PdfSheetNamesTheBatchItsSummaryAndEachDevice) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    QString error;
    ASSERT_TRUE(WriteReportPdf(Batch({Device(1, Outcome::Succeeded),
                                      Device(2, Outcome::Failed, QStringLiteral("upload cut at 40 %")),
                                      Device(3, Outcome::NotStarted, QStringLiteral("offline"))}),
                               path, &error))
        << error.toStdString();
    const QString text = PdfText(path);
    // The texts are taken from the title, the facts, the summary, the rows and the footer, so a
    // part that is not drawn fails by name. They are decoded as UTF-8 because the dash and the
    // dots are not ASCII.
    for (const char* expected :
         {"Firmware upgrade — Warehouse", "IPC_V2.1.0.img", "1 succeeded · 1 failed · 1 not started",
          "00:1A:2B:00:00:02", "upload cut at 40 %", "Not started", "Page 1 of 1"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                               << text.toStdString();
    }
}

TEST(BatchReport, ALongBatchRunsOverPagesWithTheHeaderOnEach) {
    std::vector<DeviceResult> devices;
    for (int i = 0; i < 240; ++i) {
        // Every seventh device fails, starting with 0, which makes 35 failures with a reason of
        // several words among the 240 rows.
        devices.push_back(Device(i, i % 7 == 0 ? Outcome::Failed : Outcome::Succeeded,
                                 i % 7 == 0 ? QStringLiteral("came back with the old version")
                                            : QString()));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.pdf"));
    QString error;
    ASSERT_TRUE(WriteReportPdf(Batch(devices), path, &error)) << error.toStdString();
    const QString all = PdfText(path);
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    const int pages = static_cast<int>(all.count(QLatin1Char('\f')));
    ASSERT_GT(pages, 1);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        // -f and -l are the first and last page to extract; giving both the same number reads one
        // page, so a header on another page cannot satisfy the check.
        const QString text = PdfText(path, {QStringLiteral("-f"), QString::number(page),
                                            QStringLiteral("-l"), QString::number(page)});
        EXPECT_TRUE(text.contains(QStringLiteral("Serial number")));
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)));
    }
    // Every device once, the last one too.
    for (const DeviceResult& device : devices) {
        // None would mean a row lost at a page break, and two a row drawn twice.
        ASSERT_EQ(all.count(device.mac), 1) << device.mac.toStdString();
    }
}

TEST(BatchReport, APdfThatCannotBeWrittenSaysWhereAndLeavesNoFile) {
    QTemporaryDir folder;
    const QString blocked = folder.filePath(QStringLiteral("file"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(blocked).open(QIODevice::WriteOnly);
    // A regular file cannot act as a folder, so the write fails whatever rights the test runs
    // with; a read-only folder would not stop root.
    const QString path = blocked + QStringLiteral("/report.pdf");  // below a file
    QString error;
    EXPECT_FALSE(WriteReportPdf(Batch({Device(1, Outcome::Succeeded)}), path, &error));
    EXPECT_TRUE(error.contains(folder.path())) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace lt::report
