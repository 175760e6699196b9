#include "site/csv.h"

#include <algorithm>

#include <QStringDecoder>

namespace lt::site {
namespace {

bool NeedsQuotes(const QString& field) {
    for (QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

// A spreadsheet runs a cell that starts with one of these as a formula,
// and any device on the LAN can set the texts that fill the cells.
bool StartsAsFormula(QStringView field) {
    while (field.startsWith(u'\'')) {
        field = field.mid(1);
    }
    static constexpr char16_t STARTS[] = {u'=', u'+', u'-', u'@', u'\t', u'\r'};
    return !field.isEmpty() && std::find(std::begin(STARTS), std::end(STARTS), field[0].unicode()) !=
                                   std::end(STARTS);
}

// Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
QString Quoted(const QString& field) {
    QString text = field;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

// Reads the records of decoded text one by one.
class CsvParser {
public:
    explicit CsvParser(const QString& text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }

    // Skips empty lines; false at the end of the text.
    bool SkipEmptyLines() {
        while (!AtEnd() && IsLineBreak(m_text[m_pos])) {
            TakeLineBreak();
        }
        return !AtEnd();
    }

    // Needs text left at m_pos. On an error the fields read so far stay in the record and the
    // failing one is left out.
    CsvLine Next() {
        CsvLine record;
        // Taken before any field, because a line break inside quotes moves m_line on.
        record.line = m_line;
        for (;;) {
            QString field;
            if (!TakeField(&field, &record.error)) {
                SkipRestOfLine();
                return record;
            }
            record.fields.append(field);
            if (AtEnd()) {
                return record;
            }
            if (IsLineBreak(m_text[m_pos])) {
                TakeLineBreak();
                return record;
            }
            // After a comma at the very end TakeField() still gives an empty field, so "a," has
            // two fields.
            ++m_pos;  // the comma
        }
    }

private:
    static bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

    void TakeLineBreak() {
        // CR LF is one break and must count as one line.
        if (m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n') {
            ++m_pos;
        }
        ++m_pos;
        ++m_line;
    }

    // After an unclosed quote the position is already at the end, so nothing more is read.
    void SkipRestOfLine() {
        while (!AtEnd() && !IsLineBreak(m_text[m_pos])) {
            ++m_pos;
        }
        if (!AtEnd()) {
            TakeLineBreak();
        }
    }

    // Leaves m_pos on the comma or line break after the field, or at the end.
    bool TakeField(QString* field, QString* error) {
        if (AtEnd() || m_text[m_pos] != u'"') {
            while (!AtEnd() && m_text[m_pos] != u',' && !IsLineBreak(m_text[m_pos])) {
                if (m_text[m_pos] == u'"') {
                    *error = QStringLiteral("a quote inside a field that does not start with one");
                    return false;
                }
                field->append(m_text[m_pos++]);
            }
            return true;
        }
        ++m_pos;  // the opening quote
        for (;;) {
            if (AtEnd()) {
                *error = QStringLiteral("a quoted field is not closed");
                return false;
            }
            const QChar c = m_text[m_pos];
            if (c == u'"') {
                // In the text """" the first quote opens, the next two add one quote to the field
                // and the last closes it.
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'"') {
                    field->append(u'"');
                    m_pos += 2;
                    continue;
                }
                ++m_pos;  // the closing quote
                if (!AtEnd() && m_text[m_pos] != u',' && !IsLineBreak(m_text[m_pos])) {
                    *error = QStringLiteral("text after the closing quote of a field");
                    return false;
                }
                return true;
            }
            if (IsLineBreak(c)) {
                // A line break inside quotes belongs to the field; lines are
                // still counted so that later records name their own line.
                const qsizetype start = m_pos;
                TakeLineBreak();
                field->append(m_text.mid(start, m_pos - start));
                continue;
            }
            field->append(c);
            ++m_pos;
        }
    }

    // Only a reference: the text must outlive the parser.
    const QString& m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

}  // namespace

QString GuardedCell(const QString& field) {
    return StartsAsFormula(field) ? u'\'' + field : field;
}

QString UnguardedCell(const QString& field) {
    return field.startsWith(u'\'') && StartsAsFormula(field) ? field.mid(1) : field;
}

QByteArray CsvRecord(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += u',';
        }
        const QString field = GuardedCell(fields[i]);
        line += NeedsQuotes(field) ? Quoted(field) : field;
    }
    return line.toUtf8() + "\r\n";
}

QByteArray CsvFile(const QStringList& header, const std::vector<QStringList>& rows) {
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += CsvRecord(header);
    for (const QStringList& row : rows) {
        bytes += CsvRecord(row);
    }
    return bytes;
}

CsvRead ReadCsv(const QByteArray& bytes) {
    CsvRead read;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder drops a leading byte order mark itself.
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        read.error = QStringLiteral("the file is not UTF-8 text");
        return read;
    }
    CsvParser parser(text);
    while (parser.SkipEmptyLines()) {
        read.records.push_back(parser.Next());
        for (QString& field : read.records.back().fields) {
            field = UnguardedCell(field);
        }
    }
    return read;
}

}  // namespace lt::site
