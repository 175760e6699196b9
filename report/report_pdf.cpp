// The batch report as a PDF handover sheet, drawn with QPdfWriter.
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>

#include "report/batch_report.h"
#include "site/atomic_file.h"

namespace lt::report {

namespace {

struct Column {
    const char* title;
    double share;  // of the table's width
};

// The shares add up to 1, so the columns fill the page width exactly; widening one means narrowing
// another. DrawRow finds the Result and Reason columns by these titles, so renaming either here
// also needs a change there.
constexpr std::array<Column, 11> COLUMNS{{
    {"Kind", 0.05},       {"Model", 0.09},   {"MAC", 0.11},    {"Serial number", 0.09},
    {"Address", 0.10},    {"Before", 0.07},  {"After", 0.07},  {"Clock offset (s)", 0.10},
    {"Result", 0.07},     {"Reason", 0.18},  {"Time", 0.07},
}};

// One missing side shows as "?": 312.4 before and nothing after gives "312.4 → ?". With neither
// side known the cell stays empty.
QString ClockText(const DeviceResult& d) {
    if (!d.clockOffsetBefore && !d.clockOffsetAfter) {
        return {};
    }
    auto text = [](const std::optional<double>& s) {
        return s ? QString::number(*s, 'f', 1) : QStringLiteral("?");
    };
    return text(d.clockOffsetBefore) + QStringLiteral(" → ") + text(d.clockOffsetAfter);
}

// The texts must follow the order of COLUMNS. The compiler rejects too many of them, but a missing
// one only shifts the later cells and leaves the last one empty.
std::array<QString, COLUMNS.size()> Cells(const DeviceResult& d) {
    return {d.kind,          d.model,        d.mac,          d.serialNumber,
            d.address,       d.versionBefore, d.versionAfter, ClockText(d),
            OutcomeText(d.outcome), d.reason, d.time.toUTC().toString(QStringLiteral("HH:mm:ss"))};
}

QColor OutcomeColour(Outcome outcome) {
    switch (outcome) {
        case Outcome::Succeeded: return QColor(0x1b, 0x7a, 0x2e);
        case Outcome::Failed: return QColor(0xb0, 0x1e, 0x1e);
        case Outcome::NotStarted: return QColor(0x60, 0x60, 0x60);
    }
    return Qt::black;
}

// The format prints UTC as literal text, so the value has to be converted first whatever zone it
// carries. An unset time becomes a dash.
QString TimeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("—");
}

// Draws the sheet on `writer`'s pages; the painter is the writer's.
class SheetPainter {
public:
    // Reads the page size from the writer, so the writer's resolution and page layout must be set
    // before this runs.
    SheetPainter(QPdfWriter& writer, const BatchReport& report)
        : m_writer(writer), m_painter(&writer), m_report(report) {
        m_page = QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
        m_body = QFont(QStringLiteral("DejaVu Sans"), 8);
        m_bold = m_body;
        m_bold.setBold(true);
        m_title = QFont(QStringLiteral("DejaVu Sans"), 15, QFont::Bold);
        m_painter.setFont(m_body);
        // The 2.3 lines leave room for the two lines DrawCell may need for a reason, plus a little
        // space around them.
        m_rowHeight = QFontMetricsF(m_body, &writer).height() * 2.3;
    }

    // The page count is worked out before anything is drawn, because the footer of the first page
    // already prints the total.
    bool Draw() {
        if (!m_painter.isActive()) {
            return false;
        }
        const int perFirst = RowsThatFit(HeadingHeight());
        const int perPage = RowsThatFit(0);
        const int rows = static_cast<int>(m_report.devices.size());
        // The division rounds up. With 20 rows on the first page, 25 on later ones and 50 devices,
        // (30 + 24) / 25 is 2, so there are 3 pages. An empty batch still gets one page.
        const int pages =
            1 + (rows > perFirst ? (rows - perFirst + perPage - 1) / std::max(1, perPage) : 0);
        size_t next = 0;
        for (int page = 1; page <= pages; ++page) {
            if (page > 1) {
                m_writer.newPage();
            }
            double y = page == 1 ? DrawHeading() : 0;
            y = DrawHeader(y);
            const int room = page == 1 ? perFirst : perPage;
            for (int i = 0; i < room && next < m_report.devices.size(); ++i, ++next) {
                // The stripe follows the device's index and not its place on the page, so the
                // alternation carries on across a page break.
                y = DrawRow(y, m_report.devices[next], next % 2 == 1);
            }
            DrawFooter(page, pages);
        }
        // Ending the painter completes the document in the writer's buffer, so nothing can be
        // drawn after this.
        return m_painter.end();
    }

private:
    double LineHeight(const QFont& font) const {
        // Measured against the writer, because the height in device units depends on its
        // resolution and not on the screen's.
        return QFontMetricsF(font, &m_writer).height();
    }
    // Has to equal the height DrawHeading returns: 1.4 title lines, then 1.5 body lines for the
    // facts and 3 for the summary with the gap below it. If the two drift apart, the rows of page
    // one run into the footer or stop short.
    double HeadingHeight() const { return LineHeight(m_title) * 1.4 + LineHeight(m_body) * 4.5; }
    double FooterHeight() const { return LineHeight(m_body) * 2; }
    int RowsThatFit(double above) const {
        // The last term is the table's own header row. On a page 2000 high with nothing above, a
        // footer of 80 and rows of 90, the room is 1830 and 20 rows fit. The minimum of 1 lets
        // each page take at least one device.
        const double room = m_page.height() - above - FooterHeight() - m_rowHeight;
        return std::max(1, static_cast<int>(room / m_rowHeight));
    }

    double DrawHeading() {
        double y = 0;
        m_painter.setFont(m_title);
        QString title = m_report.job;
        if (!m_report.site.isEmpty()) {
            title += QStringLiteral(" — ") + m_report.site;
        }
        m_painter.drawText(QRectF(0, y, m_page.width(), LineHeight(m_title) * 1.2),
                           Qt::AlignLeft | Qt::AlignVCenter, title);
        y += LineHeight(m_title) * 1.4;
        m_painter.setFont(m_body);
        QStringList facts;
        if (!m_report.file.isEmpty()) {
            facts << QStringLiteral("File: ") + m_report.file;
        }
        facts << QStringLiteral("Started: ") + TimeText(m_report.started)
              << QStringLiteral("Finished: ") + TimeText(m_report.finished)
              << QStringLiteral("Devices: %1").arg(m_report.devices.size())
              << QStringLiteral("Times in UTC");
        m_painter.drawText(QRectF(0, y, m_page.width(), LineHeight(m_body) * 1.5),
                           Qt::AlignLeft | Qt::AlignVCenter, facts.join(QStringLiteral("   ·   ")));
        y += LineHeight(m_body) * 1.5;
        m_painter.setFont(m_bold);
        m_painter.drawText(QRectF(0, y, m_page.width(), LineHeight(m_body) * 1.5),
                           Qt::AlignLeft | Qt::AlignVCenter, SummaryLine(Summarize(m_report)));
        m_painter.setFont(m_body);
        return y + LineHeight(m_body) * 3;
    }

    double DrawHeader(double y) {
        m_painter.fillRect(QRectF(0, y, m_page.width(), m_rowHeight), QColor(0xdd, 0xe3, 0xea));
        m_painter.setFont(m_bold);
        double x = 0;
        for (const Column& column : COLUMNS) {
            const double width = column.share * m_page.width();
            DrawCell(QRectF(x, y, width, m_rowHeight), QString::fromUtf8(column.title), false);
            x += width;
        }
        // DrawCell measures with the painter's current font, so the rows need the body font back
        // before they are drawn.
        m_painter.setFont(m_body);
        return y + m_rowHeight;
    }

    double DrawRow(double y, const DeviceResult& device, bool shaded) {
        if (shaded) {
            m_painter.fillRect(QRectF(0, y, m_page.width(), m_rowHeight), QColor(0xf4, 0xf6, 0xf8));
        }
        const auto cells = Cells(device);
        double x = 0;
        for (size_t i = 0; i < COLUMNS.size(); ++i) {
            const double width = COLUMNS[i].share * m_page.width();
            const bool result = QLatin1String(COLUMNS[i].title) == QLatin1String("Result");
            const bool reason = QLatin1String(COLUMNS[i].title) == QLatin1String("Reason");
            m_painter.setPen(result ? OutcomeColour(device.outcome) : QColor(Qt::black));
            DrawCell(QRectF(x, y, width, m_rowHeight), cells[i], reason);
            x += width;
        }
        // The pen stays on the painter between calls; without this the next page's heading or
        // header could inherit another colour.
        m_painter.setPen(Qt::black);
        return y + m_rowHeight;
    }

    // A cell's text on one line, or on two for a long reason, cut with an
    // ellipsis where it does not fit.
    void DrawCell(const QRectF& cell, const QString& text, bool twoLines) {
        const double pad = LineHeight(m_body) * 0.3;
        const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
        const QFontMetricsF metrics(m_painter.font(), &m_writer);
        // A reason that fits on one line takes this path too and is centred in the row like the
        // other cells.
        if (!twoLines || metrics.horizontalAdvance(text) <= inner.width()) {
            m_painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                               metrics.elidedText(text, Qt::ElideRight, inner.width()));
            return;
        }
        // The first line takes whole words while they fit; the second the
        // rest, cut where it must be.
        const QStringList words = text.split(QLatin1Char(' '));
        QString first;
        qsizetype used = 0;
        while (used < words.size()) {
            const QString longer = first.isEmpty() ? words[used] : first + ' ' + words[used];
            // The first word is taken even when it is too wide, so the loop moves on and the word
            // is cut when drawn. If "came back with" fits and adding "the" does not, `used` is 3
            // and the second line gets "the old version".
            if (!first.isEmpty() && metrics.horizontalAdvance(longer) > inner.width()) {
                break;
            }
            first = longer;
            ++used;
        }
        const QString rest = words.mid(used).join(QLatin1Char(' '));
        const double line = metrics.height();
        // The first line ends at the cell's middle and the second starts there, so the pair is
        // centred in the row.
        const double top = inner.center().y() - line;
        m_painter.drawText(QRectF(inner.left(), top, inner.width(), line),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           metrics.elidedText(first, Qt::ElideRight, inner.width()));
        m_painter.drawText(QRectF(inner.left(), top + line, inner.width(), line),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           metrics.elidedText(rest, Qt::ElideRight, inner.width()));
    }

    void DrawFooter(int page, int pages) {
        const double height = LineHeight(m_body) * 1.5;
        // Uses 1.5 of the 2 lines FooterHeight reserves, so half a line stays clear under the
        // rows.
        const QRectF line(0, m_page.height() - height, m_page.width(), height);
        m_painter.setPen(QColor(0x60, 0x60, 0x60));
        m_painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("LAN Trevisk · ") + m_report.job);
        m_painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                           QStringLiteral("Page %1 of %2").arg(page).arg(pages));
        m_painter.setPen(Qt::black);
    }

    QPdfWriter& m_writer;
    QPainter m_painter;
    // Held by reference like the writer, so both must outlive this object.
    const BatchReport& m_report;
    QRectF m_page;
    QFont m_body;
    QFont m_bold;
    QFont m_title;
    double m_rowHeight = 0;
};

}  // namespace

// The sheet is drawn in memory and `path` is touched only by the last step, so a failed drawing
// leaves an existing file alone. `error` must not be null, since a failure is written through it.
bool WriteReportPdf(const BatchReport& report, const QString& path, QString* error) {
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the sheet and then the writer before the buffer's bytes are
        // read. The sheet is declared last because its painter must go before the device it draws
        // on.
        QPdfWriter writer(&bytes);
        writer.setResolution(300);
        writer.setTitle(report.job + QStringLiteral(" — ") + report.site);
        writer.setCreator(QStringLiteral("LAN Trevisk"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        SheetPainter sheet(writer, report);
        if (!sheet.Draw()) {
            *error = QStringLiteral("The report for %1 could not be drawn.").arg(path);
            return false;
        }
    }
    return site::WriteFileAtomically(path, bytes.data(), error);
}

}  // namespace lt::report
