#include "workbench/RangeCsv.h"

#include "common/CsvField.h"
#include "workbench/ConditionFilter.h"
#include "workbench/Drive.h"

#include <QStringList>

namespace RangeCsv {

namespace {

struct Cursor {
    const RecordTable* table;
    std::size_t row;
    std::size_t end;
};

} // namespace

QByteArray Text(const Drive& drive, const std::vector<int>& channels, qint64 fromMs, qint64 toMs,
                const ConditionFilter* filter) {
    // Every caption is quoted as it needs: one with a comma unquoted adds a column to the header.
    QByteArray text = CsvField::Quoted(QStringLiteral("Время, с")) + ',' +
                      CsvField::Quoted(QStringLiteral("Время записи"));
    for (int c : channels)
        text += ',' + CsvField::Quoted(WorkbenchChannels::All()[std::size_t(c)].CaptionWithUnit());
    text += '\n';
    // The two tables' rows merged by time; the engine record first at equal times.
    std::vector<Cursor> cursors;
    for (const RecordTable* table : {&drive.engine, &drive.adc}) {
        bool used = false;
        for (int c : channels)
            used = used || &drive.TableOf(c) == table;
        if (used)
            cursors.push_back(
                {table, table->LowerBound(double(fromMs)), table->LowerBound(double(toMs) + 0.5)});
    }
    for (;;) {
        Cursor* next = nullptr;
        for (Cursor& k : cursors)
            if (k.row < k.end &&
                (!next || k.table->Times()[k.row] < next->table->Times()[next->row]))
                next = &k;
        if (!next)
            break;
        if (filter && !filter->Passes(*next->table, next->row)) {
            ++next->row;
            continue;
        }
        const qint64 t = next->table->Times()[next->row];
        text += QByteArray::number(t / 1000.0, 'f', 3) + ',';
        const QDateTime wall = drive.WallClock(t);
        // With its UTC offset when the recording gave it, as local time otherwise.
        if (wall.isValid())
            text +=
                (drive.OffsetKnown(t) ? wall.toString(Qt::ISODateWithMs)
                                      : wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))
                    .toUtf8();
        for (int c : channels) {
            text += ',';
            const WorkbenchChannel& channel = WorkbenchChannels::All()[std::size_t(c)];
            if (&drive.TableOf(channel) != next->table)
                continue;
            if (const std::optional<double> v = next->table->Column(channel.column).At(next->row))
                text += QByteArray::number(*v, 'g', 15);
        }
        text += '\n';
        ++next->row;
    }
    return text;
}

} // namespace RangeCsv
