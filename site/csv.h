#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lt::site {

// CSV as RFC 4180 has it: fields separated by commas, records ending in
// CR LF, a field holding a comma, a quote, CR or LF written in quotes with
// its quotes doubled. Files are UTF-8.

// A field that a spreadsheet would run as a formula (it starts with =, +,
// -, @, a tab or CR, after any quotes ') is written with one ' more in
// front, which a spreadsheet shows as text; the reader takes exactly that
// one off again, so every text comes back as it was written. A field of a
// file made by hand that starts with ' and then one of those loses its
// first '.
QString GuardedCell(const QString& field);
QString UnguardedCell(const QString& field);

QByteArray CsvRecord(const QStringList& fields);
// A whole file. It starts with the UTF-8 byte order mark: without it some
// spreadsheets read the file in a local code page and garble every
// non-ASCII letter.
QByteArray CsvFile(const QStringList& header, const std::vector<QStringList>& rows);

struct CsvLine {
    int line = 0;  // of the record's first character, from 1
    QStringList fields;
    QString error;  // not empty: the record is malformed and `fields` incomplete
};

struct CsvRead {
    QString error;  // not empty: the file as a whole cannot be read
    std::vector<CsvLine> records;
};

// Reads a CSV file, with or without the byte order mark. Accepts CR LF, LF
// or CR at record ends; skips empty lines. A malformed record is reported
// with its line and reading goes on at the next line.
CsvRead ReadCsv(const QByteArray& bytes);

}  // namespace lt::site
