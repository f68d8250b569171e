/*
 * Writes a drive's records as CSV by merging, in time order, every record table the requested
 * columns draw on. Each column's expression is evaluated once over its base table's rows in range.
 * Each distinct table becomes a cursor, and the loop keeps taking the earliest pending row among
 * the cursors. Text is buffered and written to the device whenever it passes one mebibyte.
 */
#include "workbench/TableCsv.h"

#include "common/CsvField.h"
#include "workbench/Drive.h"
#include "workbench/ExpressionSeries.h"

#include <QIODevice>
#include <algorithm>
#include <cmath>

namespace TableCsv {

namespace {

// A cursor over one table: the next row to write and the end of that table's rows in range.
struct Source {
    const RecordTable* table;
    std::size_t row;
    std::size_t end;
};

} // namespace

qint64 Write(QIODevice& out, const Drive& drive, const std::vector<Column>& columns, qint64 fromMs,
             qint64 toMs, const ConditionFilter& filter) {
    QStringList header{QStringLiteral("time_s"), QStringLiteral("time_iso")};
    for (const Column& c : columns)
        header << c.name;
    QByteArray text = CsvField::Line(header);

    std::vector<Source> sources;
    std::vector<ExpressionSeries> series;
    for (const Column& c : columns) {
        const RecordTable& table = ExpressionSeries::BaseTable(drive, c.expression);
        const std::size_t first = table.LowerBound(double(fromMs));
        // Adding 0.5 to toMs lets a record stamped exactly toMs into the header's closed range.
        const std::size_t end = table.LowerBound(double(toMs) + 0.5);
        series.push_back(ExpressionSeries::Evaluate(drive, c.expression, &table, first, end));
        bool known = false;
        for (const Source& s : sources)
            known = known || s.table == &table;
        if (!known)
            sources.push_back({&table, first, end});
    }
    // The engine table's records first at equal times, as the loader lists the tables.
    std::sort(sources.begin(), sources.end(), [&drive](const Source& a, const Source& b) {
        // True sorts before false, so engine cursors come first. That decides ties only because
        // the merge below replaces its pick on a strictly earlier time.
        return (a.table == &drive.engine) > (b.table == &drive.engine);
    });

    qint64 written = 0;
    for (;;) {
        Source* next = nullptr;
        for (Source& s : sources)
            if (s.row < s.end &&
                (!next || s.table->Times()[s.row] < next->table->Times()[next->row]))
                next = &s;
        if (!next)
            break;
        // The row is used up before the filter runs, so a rejected record still moves its cursor
        // on.
        const std::size_t row = next->row++;
        if (!filter.Passes(*next->table, row))
            continue;
        const qint64 t = next->table->Times()[row];
        text += QByteArray::number(t / 1000.0, 'f', 3);
        text += ',';
        const QDateTime wall = drive.WallClock(t);
        // With its UTC offset when the recording gave it, as its own clock otherwise.
        if (wall.isValid())
            text +=
                (drive.OffsetKnown(t) ? wall.toString(Qt::ISODateWithMs)
                                      : wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))
                    .toUtf8();
        for (const ExpressionSeries& s : series) {
            text += ',';
            // A column from another table gets only its separator, which leaves its field empty.
            if (s.table != next->table)
                continue;
            const double v = s.At(row);
            if (!std::isnan(v))
                text += CsvField::Number(v).toLatin1();
        }
        text += "\r\n";
        ++written;
        if (text.size() > (1 << 20)) {
            if (out.write(text) != text.size())
                return -1;
            text.clear();
        }
    }
    if (out.write(text) != text.size())
        return -1;
    return written;
}

} // namespace TableCsv
