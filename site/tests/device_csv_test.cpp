/*
 * Checks how device lists are read from CSV and written to it. An import asks a callback whether
 * an address is already listed, sorts the rows into added, skipped and refused by their line in
 * the file, and ImportSummary puts that into words. An exported device list is read as plain CSV
 * and then imported again, so the column names of both directions have to agree. Search results
 * are only exported, and checked column by column.
 */
#include "site/device_csv.h"

#include <set>

#include <gtest/gtest.h>

#include "site/csv.h"

using lt::discovery::ProtocolKind;
using lt::discovery::SetFieldText;

namespace lt::site {
namespace {

// Keeps the order of the refusals, so a comparison with the result checks their order too. The
// reasons are checked through the summary.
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
    // Refused rows leave this empty; it is for a file that cannot be imported at all.
    ASSERT_TRUE(result.fileError.isEmpty());
    ASSERT_EQ(result.added.size(), 2u);
    EXPECT_EQ(result.added[0].device.ip, "10.0.0.5");
    EXPECT_EQ(result.added[0].device.devType, DEV_TYPE_NVR);
    EXPECT_EQ(result.added[0].device.httpPort, 80);
    EXPECT_EQ(result.added[0].device.dataPort, 5000u);  // no column: the page's default
    EXPECT_EQ(result.added[0].password, std::optional<std::string>("s3cret"));
    EXPECT_EQ(result.added[1].device.ip, "10.0.0.6");
    EXPECT_EQ(result.added[1].device.userName, "ops");
    // The column is there but the cell is empty, which gives 0; a default such as the data port's
    // 5000 above is for a column that is missing.
    EXPECT_EQ(result.added[1].device.httpPort, 0);
    // An empty cell in a password column is an empty password, which differs from having no
    // password column, where the optional stays unset.
    EXPECT_EQ(result.added[1].password, std::optional<std::string>(""));
    // Each pair is the skipped line and the line it repeats. Lines count from 1, so 0 is free to
    // mean that the address was already listed.
    EXPECT_EQ(result.skipped, (std::vector<ImportSkip>{{4, 2}, {5, 0}}));
    EXPECT_EQ(RefusedLines(result), (std::vector<int>{6, 7, 8, 9, 10}));
    // Skipped and refused lines are each named with their reason, so the user can find them in the
    // file.
    EXPECT_EQ(ImportSummary(result).toStdString(),
              "2 added, 2 skipped: line 4 (repeats line 2), line 5 (already listed), 5 refused: "
              "line 6 (IP address), line 7 "
              "(HTTP port), line 8 (user name), line 9 (type), line 10 (a quoted field is not "
              "closed).");
}

// An empty file, a file whose first row is data instead of column names, and bytes that are not
// UTF-8. Each sets the file's error, and the summary then says that nothing was imported instead
// of giving counts.
TEST(DeviceCsvTest, FilesWithoutAnAddressColumnAreRefusedWhole) {
    const auto none = [](const std::string&) { return false; };
    for (const QByteArray& file : {QByteArray(""), QByteArray("10.0.0.5,80\r\n"),
                                   QByteArray("\xFF\xFEi\0p\0")}) {
        const ImportResult result = ImportDevicesCsv(file, none);
        EXPECT_FALSE(result.fileError.isEmpty());
        EXPECT_TRUE(ImportSummary(result).startsWith("Nothing was imported"));
    }
}

// Writes a device list, checks its text, and imports it again. The rows hold what is easily lost
// on the way: a comma and quotes in a version, a letter outside ASCII, ports of 0, a type of 0 and
// a protocol other than native.
TEST(DeviceCsvTest, ExportedDeviceListImportsAsTheSameDevices) {
    std::vector<DeviceListRow> rows = {
        {{DEV_TYPE_NVR, "10.0.0.5", 6000, 81, "00:11:22:33:44:55", "2.1, \"beta\"", "admin", true},
         "Online", "100%"},
        {{DEV_TYPE_IPC, "10.0.0.6", 0, 8080, "", "", "Jörg", false, ProtocolKind::Onvif},
         "Offline", ""},
        {{0, "10.0.0.7", 0, 0, "", "", "x", false}, "Offline", ""},
        // Texts that any device on the LAN can set, made to run in a spreadsheet.
        {{DEV_TYPE_IPC, "10.0.0.8", 5000, 80, "=cmd|' /C calc'!A0", "=HYPERLINK(\"http://x\")",
          "@admin", false},
         "Offline", "+1"},
    };
    const QByteArray file = DeviceListCsv(rows);
    // Every cell that starts with a formula sign gets a single quote in front, the progress and
    // the user name included. The version cell is also enclosed in double quotes, because it
    // contains some itself.
    EXPECT_TRUE(file.contains("\r\nOffline,IPC,10.0.0.8,'=cmd|' /C calc'!A0,"
                              "\"'=HYPERLINK(\"\"http://x\"\")\",'+1,5000,80,'@admin,native\r\n"))
        << file.toStdString();
    const CsvRead read = ReadCsv(file);
    // One more than the rows, for the header.
    ASSERT_EQ(read.records.size(), rows.size() + 1);
    EXPECT_EQ(read.records[0].fields,
              (QStringList{"Status", "Type", "IP Address", "MAC Address", "Version", "Progress",
                           "Data Port", "HTTP Port", "User Name", "Protocol"}));
    EXPECT_EQ(read.records[1].fields[4], "2.1, \"beta\"");
    EXPECT_EQ(read.records[2].fields[9], "onvif");

    // Nothing counts as listed and the addresses differ, so each row has to be added; the summary
    // is printed if one is not.
    const ImportResult result = ImportDevicesCsv(file, [](const std::string&) { return false; });
    ASSERT_EQ(result.added.size(), rows.size()) << ImportSummary(result).toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const SiteDevice& in = rows[i].device;
        const SiteDevice& out = result.added[i].device;
        // Rows are matched by position, which works because the import keeps the order of the
        // file.
        EXPECT_EQ(out.devType, in.devType);
        EXPECT_EQ(out.ip, in.ip);
        EXPECT_EQ(out.dataPort, in.dataPort);
        EXPECT_EQ(out.httpPort, in.httpPort);
        EXPECT_EQ(out.userName, in.userName);
        EXPECT_EQ(out.version, in.version);
        EXPECT_EQ(out.protocol, in.protocol);
        // The export has no password column, so the password is unset and not an empty text.
        EXPECT_FALSE(result.added[i].password.has_value());
    }
}

TEST(DeviceCsvTest, SearchListExportHasTheShownColumnsAndTheDataPort) {
    // The braces zero the record, so a field that is not set below is exported as an empty text or
    // as 0.
    DeviceRecord record{};
    record.devType = DEV_TYPE_DVR;
    SetFieldText(record.ip, "192.168.1.20");
    SetFieldText(record.mac, "AA:BB:CC:DD:EE:FF");
    SetFieldText(record.version, "3.0");
    record.httpPort = 8080;
    record.dataPort = 6036;
    // The MAC address, version and data port stay unset here: the texts become empty cells, while
    // the port is written as 0.
    DeviceRecord camera{};
    camera.devType = DEV_TYPE_IPC;
    SetFieldText(camera.ip, "192.168.1.21");
    camera.httpPort = 80;
    // The last two values of each row, the flag and the urn text, have no column and do not show
    // up in the file.
    const CsvRead read = ReadCsv(SearchListCsv(
        {{record, ProtocolKind::Native, true, ""},
         {camera, ProtocolKind::Onvif, false, "urn:uuid:1"}}));
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[0].fields,
              (QStringList{"Type", "IP Address", "MAC Address", "HTTP Port", "Version",
                           "Data Port", "Protocol"}));
    EXPECT_EQ(read.records[1].fields, (QStringList{"DVR", "192.168.1.20", "AA:BB:CC:DD:EE:FF",
                                                   "8080", "3.0", "6036", "native"}));
    EXPECT_EQ(read.records[2].fields,
              (QStringList{"IPC", "192.168.1.21", "", "80", "", "0", "onvif"}));  // as given
}

// Files made before devices had protocols hold native devices; a protocol
// column is read in any letter case, and a protocol unknown here refuses
// its line.
TEST(DeviceCsvTest, ImportReadsTheProtocolColumn) {
    const auto none = [](const std::string&) { return false; };
    // A missing column, an empty cell and a row too short to reach the column all give native.
    // Spaces around a name are ignored, as in the cell with Onvif between two spaces. Only a name
    // that is present and unknown refuses its line, and the line after it is still added.
    const struct {
        const char* name;
        QByteArray file;
        std::vector<ProtocolKind> added;
        std::vector<int> refused;
    } cases[] = {
        {"no protocol column", "IP Address,Type\r\n10.0.0.5,NVR\r\n10.0.0.6,IPC\r\n",
         {ProtocolKind::Native, ProtocolKind::Native}, {}},
        {"names in any case",
         "IP,Protocol\r\n10.0.0.5,native\r\n10.0.0.6,ONVIF\r\n10.0.0.7, Onvif \r\n"
         "10.0.0.8,\r\n",
         {ProtocolKind::Native, ProtocolKind::Onvif, ProtocolKind::Onvif, ProtocolKind::Native},
         {}},
        {"unknown protocol", "IP,Protocol\r\n10.0.0.5,rtsp\r\n10.0.0.6,onvif\r\n",
         {ProtocolKind::Onvif}, {2}},
        {"short line", "IP,Type,Protocol\r\n10.0.0.5,IPC\r\n", {ProtocolKind::Native}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult result = ImportDevicesCsv(c.file, none);
        ASSERT_TRUE(result.fileError.isEmpty()) << result.fileError.toStdString();
        // Only the protocols are collected, in file order, so one comparison checks both how many
        // rows were added and what each became.
        std::vector<ProtocolKind> added;
        for (const ImportedDevice& device : result.added) {
            added.push_back(device.device.protocol);
        }
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(RefusedLines(result), c.refused);
    }
    const ImportResult unknown = ImportDevicesCsv("IP,Protocol\r\n10.0.0.5,rtsp\r\n", none);
    EXPECT_EQ(ImportSummary(unknown).toStdString(), "0 added, 0 skipped, 1 refused: line 2 "
                                                    "(protocol).");
}

}  // namespace
}  // namespace lt::site
