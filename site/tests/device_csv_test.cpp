#include "site/device_csv.h"

#include <set>

#include <gtest/gtest.h>

#include "site/csv.h"

using lt::discovery::SetFieldText;

namespace lt::site {
namespace {

std::vector<int> RefusedLines(const ImportResult& result) {
    std::vector<int> lines;
    for (const ImportRefusal& refusal : result.refused) {
        lines.push_back(refusal.line);
    }
    return lines;
}

TEST(DeviceCsvTest, ImportChecksRowsLikeAManualAddAndSummarises) {
    const QByteArray file =
        "user name,IP,Type,http port,Password,Notes\r\n"  // 1: any order, extra column
        "admin,010.000.000.005,NVR,80,s3cret,front door\r\n"  // 2: added as 10.0.0.5
        "ops,10.0.0.6,ipc,,\r\n"                          // 3: added, empty port 0
        "admin,10.0.0.5,DVR,80,x\r\n"                     // 4: same as line 2: skipped
        "admin,10.0.0.9,NVR,80,x\r\n"                     // 5: already listed: skipped
        "admin,10.0.0.300,NVR,80,x\r\n"                   // 6: bad address
        "admin,10.0.0.10,NVR,8o,x\r\n"                    // 7: bad port
        ",10.0.0.11,NVR,80,x\r\n"                         // 8: no user
        "admin,10.0.0.12,camera,80,x\r\n"                 // 9: unknown kind
        "\"admin,10.0.0.13\r\n"                           // 10: quote never closed
        ;
    const std::set<std::string> listed = {"10.0.0.9"};
    const ImportResult result =
        ImportDevicesCsv(file, [&](const std::string& ip) { return listed.count(ip) > 0; });
    ASSERT_TRUE(result.fileError.isEmpty());
    ASSERT_EQ(result.added.size(), 2u);
    EXPECT_EQ(result.added[0].device.ip, "10.0.0.5");
    EXPECT_EQ(result.added[0].device.devType, DEV_TYPE_NVR);
    EXPECT_EQ(result.added[0].device.httpPort, 80);
    EXPECT_EQ(result.added[0].device.dataPort, 5000u);  // no column: the page's default
    EXPECT_EQ(result.added[0].password, std::optional<std::string>("s3cret"));
    EXPECT_EQ(result.added[1].device.ip, "10.0.0.6");
    EXPECT_EQ(result.added[1].device.userName, "ops");
    EXPECT_EQ(result.added[1].device.httpPort, 0);
    EXPECT_EQ(result.added[1].password, std::optional<std::string>(""));
    EXPECT_EQ(result.skipped, (std::vector<ImportSkip>{{4, 2}, {5, 0}}));
    EXPECT_EQ(RefusedLines(result), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(ImportSummary(result).toStdString(),
              "2 added, 2 skipped: line 4 (repeats line 2), line 5 (already listed), 5 refused: "
              "line 6 (IP address), line 7 "
              "(HTTP port), line 8 (user name), line 9 (type), line 10 (a quoted field is not "
              "closed).");
}

TEST(DeviceCsvTest, FilesWithoutAnAddressColumnAreRefusedWhole) {
    const auto none = [](const std::string&) { return false; };
    for (const QByteArray& file : {QByteArray(""), QByteArray("10.0.0.5,80\r\n"),
                                   QByteArray("\xFF\xFEi\0p\0")}) {
        const ImportResult result = ImportDevicesCsv(file, none);
        EXPECT_FALSE(result.fileError.isEmpty());
        EXPECT_TRUE(ImportSummary(result).startsWith("Nothing was imported"));
    }
}

TEST(DeviceCsvTest, ExportedDeviceListImportsAsTheSameDevices) {
    std::vector<DeviceListRow> rows = {
        {{DEV_TYPE_NVR, "10.0.0.5", 6000, 81, "00:11:22:33:44:55", "2.1, \"beta\"", "admin", true},
         "Online", "100%"},
        {{DEV_TYPE_IPC, "10.0.0.6", 5000, 80, "", "", "Jörg", false}, "Offline", ""},
        {{0, "10.0.0.7", 0, 0, "", "", "x", false}, "Offline", ""},
        // Texts that any device on the LAN can set, made to run in a spreadsheet.
        {{DEV_TYPE_IPC, "10.0.0.8", 5000, 80, "=cmd|' /C calc'!A0", "=HYPERLINK(\"http://x\")",
          "@admin", false},
         "Offline", "+1"},
    };
    const QByteArray file = DeviceListCsv(rows);
    EXPECT_TRUE(file.contains("\r\nOffline,IPC,10.0.0.8,'=cmd|' /C calc'!A0,"
                              "\"'=HYPERLINK(\"\"http://x\"\")\",'+1,5000,80,'@admin\r\n"))
        << file.toStdString();
    const CsvRead read = ReadCsv(file);
    ASSERT_EQ(read.records.size(), rows.size() + 1);
    EXPECT_EQ(read.records[0].fields,
              (QStringList{"Status", "Type", "IP Address", "MAC Address", "Version", "Progress",
                           "Data Port", "HTTP Port", "User Name"}));
    EXPECT_EQ(read.records[1].fields[4], "2.1, \"beta\"");

    const ImportResult result = ImportDevicesCsv(file, [](const std::string&) { return false; });
    ASSERT_EQ(result.added.size(), rows.size()) << ImportSummary(result).toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const SiteDevice& in = rows[i].device;
        const SiteDevice& out = result.added[i].device;
        EXPECT_EQ(out.devType, in.devType);
        EXPECT_EQ(out.ip, in.ip);
        EXPECT_EQ(out.dataPort, in.dataPort);
        EXPECT_EQ(out.httpPort, in.httpPort);
        EXPECT_EQ(out.userName, in.userName);
        EXPECT_EQ(out.version, in.version);
        EXPECT_FALSE(result.added[i].password.has_value());
    }
}

TEST(DeviceCsvTest, SearchListExportHasTheShownColumnsAndTheDataPort) {
    DeviceRecord record{};
    record.devType = DEV_TYPE_DVR;
    SetFieldText(record.ip, "192.168.1.20");
    SetFieldText(record.mac, "AA:BB:CC:DD:EE:FF");
    SetFieldText(record.version, "3.0");
    record.httpPort = 8080;
    record.dataPort = 6036;
    const CsvRead read = ReadCsv(SearchListCsv({record}));
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].fields,
              (QStringList{"Type", "IP Address", "MAC Address", "HTTP Port", "Version",
                           "Data Port"}));
    EXPECT_EQ(read.records[1].fields,
              (QStringList{"DVR", "192.168.1.20", "AA:BB:CC:DD:EE:FF", "8080", "3.0", "6036"}));
}

}  // namespace
}  // namespace lt::site
