/*
 * Lays out a WorkshopReport as an A4 portrait PDF at 300 dpi. Write opens a QPdfWriter with a
 * QPainter and hands one Sheet to the section functions in a fixed order: title, identification,
 * stored codes, current codes, engine table, charts, lambda map, alarms. Sheet keeps a vertical
 * cursor in device pixels and starts a new page whenever the next piece would not fit, so every
 * section only asks for room and draws. A section whose data was not read prints a note built by
 * NotRead instead of its content.
 */
#include "report/ReportPdf.h"

#include "logs/ColorScale.h"
#include "pages/NumberText.h"
#include "report/WorkshopReport.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kDpi = 300;
const QString kFamily = QStringLiteral("DejaVu Sans");

// Millimetres to device pixels at kDpi: 25.4 mm is 300 px, the 15 mm margin about 177 px.
double Mm(double mm) {
    return mm * kDpi / 25.4;
}

QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// A value as the pages write it, to three decimals at most.
QString Number(double v) {
    // Rounds before formatting, so 1.23456 is written from 1.235 and 2.0004 from 2.0.
    return NumberText(std::round(v * 1000.0) / 1000.0);
}

// "0:05", "12:34", "1:02:03" from the recording's start.
QString Elapsed(double seconds) {
    // Negative times clamp to zero and fractions are floored: 65.9 gives "1:05", 3723 gives
    // "1:02:03".
    const qint64 s = qint64(std::floor(std::max(0.0, seconds)));
    const QString mmss =
        QStringLiteral("%1:%2").arg(s / 60 % 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600)
        return mmss;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The pages, filled top down: each piece asks for its height first and goes onto a new page
// when it would not fit.
class Sheet {
public:
    // Width and height are read once here, so the page layout must be set on the writer before a
    // Sheet is made.
    Sheet(QPdfWriter& writer, QPainter& painter)
        : writer_(writer), p_(painter), width_(writer.width()), height_(writer.height()) {}

    double Width() const { return width_; }

    QFont Font(double points, bool bold = false) const {
        QFont f(kFamily);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }

    void Room(double h) {
        // Breaks only when something is already on the page, so a piece taller than a page is
        // drawn on a fresh page and runs past its foot instead of breaking page after page.
        if (y_ + h > height_ && y_ > 0) {
            writer_.newPage();
            y_ = 0;
        }
    }
    void Skip(double h) { y_ += h; }

    double TextHeight(const QString& text, const QFont& font, double width) const {
        const QFontMetricsF m(font, &writer_);
        // Measures with the writer's metrics at its resolution, in a box tall enough never to cut
        // the wrapped text.
        return m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    }

    void Text(const QString& text, const QFont& font, const QColor& color = Qt::black) {
        const double h = TextHeight(text, font, width_);
        Room(h);
        p_.setFont(font);
        p_.setPen(color);
        p_.drawText(QRectF(0, y_, width_, h), Qt::TextWordWrap, text);
        y_ += h;
    }

    // keep: the height of what must follow the heading on the same page.
    void Heading(const QString& text, double keep = Mm(25)) {
        const QFont f = Font(13, true);
        // A heading never stays alone at a page's foot.
        Room(TextHeight(text, f, width_) + Mm(8) + keep);
        Skip(Mm(5));
        Text(text, f, QColor(20, 60, 120));
        p_.setPen(QPen(QColor(20, 60, 120), Mm(0.3)));
        // The rule sits 0.8 mm below the heading text, inside the 2.5 mm skipped after it.
        p_.drawLine(QPointF(0, y_ + Mm(0.8)), QPointF(width_, y_ + Mm(0.8)));
        Skip(Mm(2.5));
    }

    void Line(const QString& text) { Text(text, Font(10)); }
    void Note(const QString& text) { Text(text, Font(10), QColor(90, 90, 90)); }

    // A table: each column's share of the width; the first row is the header.
    void Table(const std::vector<double>& shares, const std::vector<QStringList>& rows,
               const std::vector<Qt::Alignment>& align = {}) {
        const double pad = Mm(1.2);
        for (size_t r = 0; r < rows.size(); ++r) {
            const bool header = r == 0;
            const QFont f = Font(9.5, header);
            // A row is as tall as its tallest cell wrapped to its column width less padding; cells
            // past the share count are ignored and missing cells stay blank.
            double h = 0;
            for (size_t c = 0; c < shares.size() && c < size_t(rows[r].size()); ++c)
                h = std::max(h, TextHeight(rows[r][int(c)], f, shares[c] * width_ - 2 * pad));
            h += 2 * pad;
            // Rows break one by one, so a table that crosses a page goes on with a data row and no
            // header.
            Room(h);
            if (header)
                p_.fillRect(QRectF(0, y_, width_, h), QColor(228, 233, 242));
            p_.setFont(f);
            p_.setPen(Qt::black);
            double x = 0;
            for (size_t c = 0; c < shares.size(); ++c) {
                const double w = shares[c] * width_;
                if (c < size_t(rows[r].size())) {
                    const Qt::Alignment a =
                        (c < align.size() && !header ? align[c] : Qt::AlignLeft) | Qt::AlignTop;
                    p_.drawText(QRectF(x + pad, y_ + pad, w - 2 * pad, h - 2 * pad),
                                int(a) | Qt::TextWordWrap, rows[r][int(c)]);
                }
                x += w;
            }
            y_ += h;
            p_.setPen(QPen(QColor(180, 180, 180), Mm(0.15)));
            p_.drawLine(QPointF(0, y_), QPointF(width_, y_));
        }
    }

    void Chart(const WorkshopReport::Series& series, double duration) {
        const double h = Mm(48);
        const QFont title = Font(10, true);
        const QFont small = Font(7.5);
        const double titleH = TextHeight(series.caption, title, width_);
        Room(titleH + h + Mm(4));
        p_.setFont(title);
        p_.setPen(Qt::black);
        const QString caption = series.unit.isEmpty()
                                    ? series.caption
                                    : series.caption + QStringLiteral(", ") + series.unit;
        p_.drawText(QRectF(0, y_, width_, titleH), Qt::AlignLeft, caption);
        y_ += titleH + Mm(2.5);

        // Needs at least one sample (front and back are read unchecked); Charts passes only
        // non-empty series.
        double low = series.samples.front().value;
        double high = low;
        for (const auto& s : series.samples) {
            low = std::min(low, s.value);
            high = std::max(high, s.value);
        }
        // A flat series is widened by one either way so yAt never divides by zero: all values 14
        // give an axis from 13 to 15.
        if (high - low < 1e-9) {
            low -= 1;
            high += 1;
        }
        const double left = Mm(16);
        const QRectF plot(left, y_, width_ - left, h - Mm(6));
        p_.setPen(QPen(QColor(150, 150, 150), Mm(0.15)));
        p_.drawRect(plot);
        for (int k = 1; k < 4; ++k) {
            const double gy = plot.top() + plot.height() * k / 4;
            p_.drawLine(QPointF(plot.left(), gy), QPointF(plot.right(), gy));
        }
        p_.setFont(small);
        p_.setPen(Qt::black);
        const double labelH = TextHeight(QStringLiteral("0"), small, left);
        for (int k = 0; k <= 4; ++k) {
            const double v = high - (high - low) * k / 4;
            const double gy = plot.top() + plot.height() * k / 4;
            p_.drawText(QRectF(0, gy - labelH / 2, left - Mm(1), labelH),
                        Qt::AlignRight | Qt::AlignVCenter, Number(v));
        }
        // Taking the longer of the recording's duration and the last sample puts every series on
        // the same time axis, and no sample falls past the right edge.
        const double span = std::max(duration, series.samples.back().seconds);
        for (int k = 0; k <= 4; ++k) {
            const double gx = plot.left() + plot.width() * k / 4;
            const Qt::Alignment a = k == 0   ? Qt::AlignLeft
                                    : k == 4 ? Qt::AlignRight
                                             : Qt::AlignHCenter;
            p_.drawText(QRectF(gx - Mm(15), plot.bottom() + Mm(0.8), Mm(30), labelH),
                        int(a == Qt::AlignLeft ? Qt::AlignHCenter : a), Elapsed(span * k / 4));
        }

        // One column of the plot gets the least and the greatest of its samples: the line
        // keeps every spike however long the session, in a few hundred points.
        const int columns = std::max(1, int(plot.width() / Mm(0.35)));
        QPolygonF line;
        line.reserve(columns * 2);
        auto xAt = [&](double t) { return plot.left() + plot.width() * (span > 0 ? t / span : 0); };
        auto yAt = [&](double v) {
            return plot.bottom() - plot.height() * (v - low) / (high - low);
        };
        int column = -1;
        double cMin = 0, cMax = 0, cFirst = 0, cLast = 0;
        auto flush = [&] {
            if (column < 0)
                return;
            // Each column's two points share its centre x, making a vertical stroke from its least
            // to its greatest value.
            const double x = plot.left() + plot.width() * (column + 0.5) / columns;
            // In the order the values came, so the line joins its neighbours where they are.
            const bool rising = cLast >= cFirst;
            // Example: values 5, 9, 3 in one column fall overall (3 below 5), so the stroke goes
            // from 9 down to 3 and meets the next column near 3.
            line << QPointF(x, yAt(rising ? cMin : cMax)) << QPointF(x, yAt(rising ? cMax : cMin));
        };
        for (const auto& s : series.samples) {
            // The clamp puts a sample at exactly the span, which maps to columns, into the last
            // column.
            const int c = std::clamp(int((xAt(s.seconds) - plot.left()) / plot.width() * columns),
                                     0, columns - 1);
            if (c != column) {
                flush();
                column = c;
                // The first sample of a new column seeds all four trackers; samples are taken to
                // come in time order, as a column once left is never reopened.
                cMin = cMax = cFirst = s.value;
            }
            cMin = std::min(cMin, s.value);
            cMax = std::max(cMax, s.value);
            cLast = s.value;
        }
        flush();
        p_.save();
        // Clipping keeps the stroke inside the frame even when a line width pokes past the
        // extremes.
        p_.setClipRect(plot);
        p_.setPen(QPen(QColor(20, 90, 180), Mm(0.3)));
        // One column of constant values yields two equal points, which a polyline would not show,
        // so a small dot is drawn there.
        if (line.size() == 2 && line[0] == line[1])
            p_.drawEllipse(line[0], Mm(0.5), Mm(0.5));
        else
            p_.drawPolyline(line);
        p_.restore();
        y_ += h;
    }

    // Seventeen cells across, sixteen plus the label column, capped at 9.5 mm; on 180 mm of width
    // the cap applies (180/17 is about 10.6).
    double HeatCell() const { return std::min(width_ / 17, Mm(9.5)); }
    double HeatMapHeight() const { return HeatCell() * 17 + Mm(8); }
    static double ChartHeight() { return Mm(60); }

    void HeatMap(const std::array<int, WorkshopReport::kLambdaCells>& cells) {
        // Only cells of zero or more count towards the colour range; negative cells are unread and
        // drawn white.
        int low = 256, high = -1;
        for (int v : cells)
            if (v >= 0) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const double cell = HeatCell();
        const QFont f = Font(6.5);
        Room(cell * 17 + Mm(8));
        p_.setFont(f);
        for (int c = 0; c < 16; ++c) {
            p_.setPen(Qt::black);
            // Column labels run 00 to 0F in upper-case hex, and the row labels below carry r*16 in
            // two hex digits, so label pair and position give the index r*16+c.
            p_.drawText(QRectF(cell * (c + 1), y_, cell, cell), Qt::AlignCenter,
                        QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
        }
        for (int r = 0; r < 16; ++r) {
            const double top = y_ + cell * (r + 1);
            p_.setPen(Qt::black);
            p_.drawText(QRectF(0, top, cell, cell), Qt::AlignCenter,
                        QStringLiteral("FD%1").arg(r * 16, 2, 16, QLatin1Char('0')).toUpper());
            for (int c = 0; c < 16; ++c) {
                const int v = cells[size_t(r * 16 + c)];
                const QRectF box(cell * (c + 1), top, cell, cell);
                if (v < 0) {
                    p_.fillRect(box, Qt::white);
                } else {
                    const Rgb bg = ColorScale::ForValue(v, low, high);
                    p_.fillRect(box, ToColor(bg));
                    p_.setPen(ToColor(ColorScale::TextOn(bg)));
                    p_.drawText(box, Qt::AlignCenter, QString::number(v));
                }
                p_.setPen(QPen(QColor(200, 200, 200), Mm(0.1)));
                p_.drawRect(box);
            }
        }
        y_ += cell * 17 + Mm(1.5);
        // The scale, lowest to highest.
        const double barW = cell * 8;
        // Sixty-four steps across eight cells; each is one pixel wider than its share so rounding
        // leaves no gaps between them.
        for (int k = 0; k < 64; ++k)
            p_.fillRect(QRectF(cell + barW * k / 64, y_, barW / 64 + 1, Mm(3)),
                        ToColor(ColorScale::At(k / 63.0)));
        p_.setPen(Qt::black);
        p_.setFont(Font(8));
        p_.drawText(QRectF(cell + barW + Mm(2), y_ - Mm(1), width_, Mm(5)), Qt::AlignLeft,
                    QStringLiteral("от %1 до %2; пустые клетки не читались").arg(low).arg(high));
        y_ += Mm(5);
    }

private:
    QPdfWriter& writer_;
    QPainter& p_;
    double width_;
    double height_;
    double y_ = 0;
};

void Title(Sheet& s, const WorkshopReport& r) {
    s.Text(QStringLiteral("Отчёт о диагностике"), s.Font(20, true));
    s.Skip(Mm(2));
    // Without a valid start time only the duration is printed.
    if (r.started.isValid()) {
        s.Line(QStringLiteral("Дата: %1    Время: %2    Длительность записи: %3")
                   .arg(r.started.toString(QStringLiteral("dd.MM.yyyy")),
                        r.started.toString(QStringLiteral("HH:mm:ss")),
                        Elapsed(r.durationSeconds)));
    } else {
        s.Line(QStringLiteral("Дата и время сеанса в записи не указаны. Длительность записи: %1")
                   .arg(Elapsed(r.durationSeconds)));
    }
    s.Line(
        QStringLiteral("Адаптер: %1").arg(r.port.isEmpty() ? QStringLiteral("не указан") : r.port));
    s.Line(QStringLiteral("Нормы токсичности: %1")
               .arg(r.standard.isEmpty() ? QStringLiteral("не известны") : r.standard));
    if (!r.programVersion.isEmpty())
        s.Note(QStringLiteral("Записано программой Kelvo %1").arg(r.programVersion));
}

void Identification(Sheet& s, const WorkshopReport& r) {
    s.Heading(QStringLiteral("Идентификация контроллера"));
    if (r.identification.empty()) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Информация ECU")));
        return;
    }
    std::vector<QStringList> rows{{QStringLiteral("Параметр"), QStringLiteral("Значение")}};
    for (const auto& row : r.identification)
        rows.push_back({row.caption, row.value});
    // The standard is appended as a last row only when the recording names one.
    if (!r.standard.isEmpty())
        rows.push_back({QStringLiteral("Нормы токсичности"), r.standard});
    s.Table({0.45, 0.55}, rows);
}

void StoredCodes(Sheet& s, const WorkshopReport& r) {
    s.Heading(QStringLiteral("Сохранённые неисправности"));
    // Three outcomes: the page was never read, read with no codes, or a table of codes with a
    // placeholder where a description is missing.
    if (!r.storedRead) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Неисправности / Reset")));
        return;
    }
    if (r.stored.empty()) {
        s.Line(QStringLiteral("Сохранённых неисправностей нет."));
        return;
    }
    std::vector<QStringList> rows{{QStringLiteral("Код"), QStringLiteral("Описание")}};
    for (const auto& c : r.stored)
        rows.push_back({c.text, c.description.isEmpty() ? QStringLiteral("(описания нет в таблице)")
                                                        : c.description});
    s.Table({0.15, 0.85}, rows);
}

void CurrentCodes(Sheet& s, const WorkshopReport& r) {
    s.Heading(QStringLiteral("Текущие неисправности"));
    if (!r.currentRead) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Параметры двигателя")));
        return;
    }
    if (r.current.isEmpty()) {
        s.Line(QStringLiteral("В последней записи параметров двигателя неисправностей нет."));
        return;
    }
    s.Note(QStringLiteral("По последней записи параметров двигателя:"));
    for (const QString& text : r.current)
        s.Line(QStringLiteral("• ") + text);
}

void EngineTable(Sheet& s, const WorkshopReport& r) {
    s.Heading(QStringLiteral("Параметры двигателя"));
    if (r.engine.empty()) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Параметры двигателя")));
        return;
    }
    s.Note(QStringLiteral("Записей параметров: %1; последнее значение и наименьшее и наибольшее "
                          "за сеанс.")
               .arg(r.engineRecords));
    s.Skip(Mm(1));
    std::vector<QStringList> rows{{QStringLiteral("Параметр"), QStringLiteral("Последнее"),
                                   QStringLiteral("Мин."), QStringLiteral("Макс."),
                                   QStringLiteral("Ед.")}};
    for (const auto& e : r.engine)
        rows.push_back({e.caption, e.last ? Number(*e.last) : QStringLiteral("—"), Number(e.min),
                        Number(e.max), e.unit});
    s.Table({0.46, 0.14, 0.12, 0.12, 0.16}, rows,
            {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft});
}

void Charts(Sheet& s, const WorkshopReport& r) {
    // With charts, the heading keeps a whole chart's height under it; without, only room for the
    // note.
    s.Heading(QStringLiteral("Графики за сеанс"), r.charts.empty() ? Mm(10) : Sheet::ChartHeight());
    if (r.charts.empty()) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Параметры двигателя")));
        return;
    }
    for (const auto& series : r.charts) {
        // Series with no samples get a note in place of a chart, since Chart needs at least one
        // sample.
        if (series.samples.empty()) {
            s.Note(QStringLiteral("%1: в записях этого сеанса нет (другие нормы).")
                       .arg(series.caption));
            continue;
        }
        s.Chart(series, r.durationSeconds);
        s.Skip(Mm(3));
    }
    s.Note(QStringLiteral("По горизонтали — время от начала записи (мин:с)."));
}

void Lambda(Sheet& s, const WorkshopReport& r) {
    // When the map was read, the heading keeps the whole map's height so the grid never starts on
    // the heading's page without fitting.
    s.Heading(QStringLiteral("Таблица обучения по ДК"), r.lambdaRead ? s.HeatMapHeight() : Mm(10));
    if (!r.lambdaRead) {
        s.Note(ReportPdf::NotRead(QStringLiteral("Регулирование по ДК")));
        return;
    }
    s.HeatMap(r.lambda);
}

void Alarms(Sheet& s, const WorkshopReport& r) {
    s.Heading(QStringLiteral("Сработавшие тревоги"));
    if (r.alarms.empty()) {
        s.Note(QStringLiteral("Тревоги в записи не отмечены."));
        return;
    }
    std::vector<QStringList> rows{{QStringLiteral("Время"), QStringLiteral("Тревога"),
                                   QStringLiteral("Значение"), QStringLiteral("Длилась")}};
    for (const auto& a : r.alarms) {
        // Wall-clock time when the recording has it, otherwise time from the recording's start.
        const QString when = a.wallClock.isValid()
                                 ? a.wallClock.toString(QStringLiteral("HH:mm:ss"))
                                 : Elapsed(a.seconds);
        rows.push_back({when, a.text, a.value,
                        a.clearedAfter ? Elapsed(*a.clearedAfter) + QStringLiteral(" (мин:с)")
                                       : QStringLiteral("до конца записи")});
    }
    s.Table({0.14, 0.5, 0.14, 0.22}, rows);
}

} // namespace

namespace ReportPdf {

QString NotRead(const QString& page) {
    return QStringLiteral("Нет данных: в этом сеансе не читалось (страница «%1» не открывалась).")
        .arg(page);
}

bool Write(const WorkshopReport& report, const QString& path, QString& error) {
    QPdfWriter writer(path);
    writer.setResolution(kDpi);
    // Margins of 15 mm leave the Sheet a printable area of 180 by 267 mm.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Отчёт о диагностике"));
    writer.setCreator(QStringLiteral("Kelvo"));
    QPainter painter;
    // Fails when the painter cannot start on the writer, for example when the path cannot be
    // opened.
    if (!painter.begin(&writer)) {
        error = QStringLiteral("Не удалось записать файл %1").arg(path);
        return false;
    }
    // Sections draw in this order; each continues where the previous one left the cursor.
    Sheet sheet(writer, painter);
    Title(sheet, report);
    Identification(sheet, report);
    StoredCodes(sheet, report);
    CurrentCodes(sheet, report);
    EngineTable(sheet, report);
    Charts(sheet, report);
    Lambda(sheet, report);
    Alarms(sheet, report);
    // An empty file on disk counts as failure too, even when the painter reports success.
    if (!painter.end() || QFileInfo(path).size() == 0) {
        error = QStringLiteral("Не удалось записать файл %1").arg(path);
        return false;
    }
    return true;
}

} // namespace ReportPdf
