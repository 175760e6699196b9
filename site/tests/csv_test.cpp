/*
 * Checks the CSV writer against exact bytes and the reader against the writer. Tables of fields go
 * through CsvRecord, and the bytes go back through ReadCsv to give the same fields. The later
 * tests read whole texts: a file with its byte order mark, one with malformed records among good
 * ones, and one that is not UTF-8.
 */
#include "site/csv.h"

#include <gtest/gtest.h>

namespace lt::site {
namespace {

// A comma, a double quote, a line feed or a carriage return puts the field in quotes, and quotes
// inside are doubled. A field of one quote thus becomes four: the opening one, the doubled one and
// the closing one. Spaces alone need no quoting.
TEST(CsvTest, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* name;
        QStringList fields;
        QByteArray written;
    } cases[] = {
        {"plain", {"a", "10.0.0.5", ""}, "a,10.0.0.5,\r\n"},
        {"comma", {"a,b"}, "\"a,b\"\r\n"},
        {"quote", {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {"only a quote", {"\""}, "\"\"\"\"\r\n"},
        {"line feed", {"one\ntwo"}, "\"one\ntwo\"\r\n"},
        {"carriage return", {"one\r\ntwo"}, "\"one\r\ntwo\"\r\n"},
        {"spaces kept unquoted", {" lead", "trail "}, " lead,trail \r\n"},
        {"UTF-8", {QStringLiteral("Büro 2.OG"), QStringLiteral("摄像机")},
         "B\xC3\xBCro 2.OG,\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\r\n"},
        {"one empty field", {""}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CsvRecord(c.fields), c.written);
        // One empty field is written as a bare line end, which the reader skips as an empty line,
        // so that case cannot read back.
        if (c.fields != QStringList{""}) {
            // What is written reads back as the same fields.
            const CsvRead read = ReadCsv(c.written);
            ASSERT_EQ(read.records.size(), 1u);
            EXPECT_EQ(read.records[0].fields, c.fields);
            EXPECT_TRUE(read.records[0].error.isEmpty());
        }
    }
}

// A device's texts end up in cells of a spreadsheet; one that starts like a
// formula is written as text, and reading the file gives back exactly what
// was written.
TEST(CsvTest, CellsThatStartAsFormulasAreWrittenAsTextAndReadBackExactly) {
    // The mark is a single quote in front. A field that already has quotes before a formula sign
    // gets one more, so '=1 is written as ''=1 and dropping one quote on reading restores it. In
    // 'abc no sign follows the quote, so nothing is added or dropped.
    struct Case {
        const char* name;
        QString field;
        QByteArray written;
    } cases[] = {
        {"equals", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"\r\n"},
        {"plus", "+1+2", "'+1+2\r\n"},
        {"minus", "-2+3", "'-2+3\r\n"},
        {"at", "@SUM(A1)", "'@SUM(A1)\r\n"},
        {"tab", "\t=1", "'\t=1\r\n"},
        {"carriage return", "\r=1", "\"'\r=1\"\r\n"},
        {"a quote before a formula", "'=1", "''=1\r\n"},
        {"quotes before a formula", "''-1", "'''-1\r\n"},
        {"a quote before text stays as it is", "'abc", "'abc\r\n"},
        {"a formula sign later on", "V1=2", "V1=2\r\n"},
        {"only a quote", "'", "'\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second field is put into the expected bytes by cutting off the two bytes of the line
        // end: '+1+2 and its line end become '+1+2,x and a line end.
        EXPECT_EQ(CsvRecord({c.field, "x"}), c.written.chopped(2) + ",x\r\n");
        const CsvRead read = ReadCsv(CsvRecord({c.field, "x"}));
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].fields, (QStringList{c.field, "x"}));
    }
    // A file made by hand: only a quote in front of a formula sign goes.
    const CsvRead read = ReadCsv("'=1,'x,'\r\n");
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].fields, (QStringList{"=1", "'x", "'"}));
}

TEST(CsvTest, FileStartsWithTheByteOrderMarkAndReadsBack) {
    const QByteArray file = CsvFile({"A", "B"}, {{"1", "x,y"}, {"2", "z"}});
    // The literal is split because A is a hex digit and would be read as part of the escape before
    // it.
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF" "A,B\r\n"));
    const CsvRead read = ReadCsv(file);
    ASSERT_EQ(read.records.size(), 3u);
    // The first name is exactly A, so the mark must not end up in the first field.
    EXPECT_EQ(read.records[0].fields, (QStringList{"A", "B"}));
    EXPECT_EQ(read.records[1].fields, (QStringList{"1", "x,y"}));
    EXPECT_EQ(read.records[2].fields, (QStringList{"2", "z"}));
}

// A malformed record does not stop the reader: it is reported with its line, and reading goes on
// after it where it can.
TEST(CsvTest, ReadsLineEndsAndReportsMalformedRecordsByLine) {
    const QByteArray text =
        "a,b\n"               // line 1
        "\"two\nlines\",c\r\n"  // lines 2-3: one record
        "\n"                  // line 4: empty, skipped
        "d,e\"f\n"            // line 5: quote inside a field
        "\"g\"h,i\r"          // line 6: text after a closing quote; CR alone ends it
        "j,k\n"               // line 7
        "\"open,l\n"          // line 8: never closed
        "m,n\n";
    const CsvRead read = ReadCsv(text);
    ASSERT_TRUE(read.error.isEmpty());
    struct Expected {
        int line;
        QStringList fields;
        bool malformed;
    } expected[] = {
        {1, {"a", "b"}, false},   {2, {"two\nlines", "c"}, false}, {5, {"d"}, true},
        {6, {}, true},            {7, {"j", "k"}, false},          {8, {}, true},
    };
    ASSERT_EQ(read.records.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.records[i].line, expected[i].line);
        EXPECT_EQ(!read.records[i].error.isEmpty(), expected[i].malformed);
        if (!expected[i].malformed) {
            EXPECT_EQ(read.records[i].fields, expected[i].fields);
        }
    }
}

TEST(CsvTest, RefusesTextThatIsNotUtf8) {
    // The byte FC is ü in Latin-1 but not valid in UTF-8. One such byte sets the error of the
    // whole text, not that of a record.
    EXPECT_FALSE(ReadCsv("ip\n10.0.0.5,B\xFCro\n").error.isEmpty());
    EXPECT_TRUE(ReadCsv("ip\n10.0.0.5,B\xC3\xBCro\n").error.isEmpty());
}

}  // namespace
}  // namespace lt::site
