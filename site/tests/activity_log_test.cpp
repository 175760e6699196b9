// The activity log keeps the protocol of each entry's device, in its file
// and its CSV; lines written before there were protocols read as native.
#include "site/activity_log.h"
#include "site/activity_log_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "site/csv.h"

namespace lt::site {
namespace {

using lt::discovery::ProtocolKind;

// Sends one entry of each protocol through the log file and through the CSV, as each has its own
// text form for it.
TEST(ActivityLogTest, EntriesKeepTheirProtocolInTheFileAndTheCsv) {
    const std::deque<LogEntry> entries = {
        MakeLogEntry(log_action::ADDED, "10.0.0.5", "NVR", ProtocolKind::Native),
        MakeLogEntry(log_action::RESTARTED, "10.0.0.6", "", ProtocolKind::Onvif),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("site.json.log");
    QString error;
    ASSERT_TRUE(AppendToLogFile(path, LogLines(entries), &error)) << error.toStdString();
    const LogLoad load = LoadLogFile(path);
    EXPECT_TRUE(load.whole);
    // Compares whole entries in order, so the other fields must survive the file as well.
    EXPECT_EQ(load.entries, entries);

    const CsvRead csv = ReadCsv(LogCsv({entries.begin(), entries.end()}));
    // The header and one record for each of the two entries.
    ASSERT_EQ(csv.records.size(), 3u);
    EXPECT_EQ(csv.records[0].fields,
              (QStringList{"Time", "Action", "Device", "Details", "Protocol"}));
    EXPECT_EQ(csv.records[1].fields.last(), "native");
    EXPECT_EQ(csv.records[2].fields.last(), "onvif");
}

// Each case is a file of a single line, so a skipped line shows twice: no entry is loaded, and the
// load is not whole.
TEST(ActivityLogTest, ReadsLinesOfEveryAgeAndSkipsAnUnknownProtocol) {
    // Left without its closing brace, so that a case can either close it at once or add a protocol
    // first.
    const QByteArray head = R"({"time": "2026-12-21T01:20:00.123Z", "action": "Added", )"
                            R"("device": "10.0.0.5", "detail": "")";
    const struct {
        const char* name;
        QByteArray line;
        std::optional<ProtocolKind> protocol;  // nullopt: the line is skipped
    } cases[] = {
        {"written before protocols", head + "}", ProtocolKind::Native},
        {"native", head + R"(, "protocol": "native"})", ProtocolKind::Native},
        {"onvif", head + R"(, "protocol": "onvif"})", ProtocolKind::Onvif},
        {"unknown", head + R"(, "protocol": "rtsp"})", std::nullopt},
        {"not a text", head + R"(, "protocol": 1})", std::nullopt},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is the file's name, which gives each case a file of its own in the
        // shared folder.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.line + '\n');
        // Closing flushes the buffered line; the loader opens the file by its path and must find
        // it there.
        file.close();
        const LogLoad load = LoadLogFile(path);
        // SiteSession::Open relies on this flag: a log that is not whole is started over at the
        // next save.
        EXPECT_EQ(load.whole, c.protocol.has_value());
        // Stops the test on a wrong count, because entries[0] is read below.
        ASSERT_EQ(load.entries.size(), c.protocol ? 1u : 0u);
        if (c.protocol) {
            EXPECT_EQ(load.entries[0].protocol, *c.protocol);
            EXPECT_EQ(load.entries[0].device, "10.0.0.5");
        }
    }
}

}  // namespace
}  // namespace lt::site
