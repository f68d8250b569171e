#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

class ConditionFilter;
class Drive;

// The decoded records of a range of the timeline as CSV, for the quantities on view: UTF-8,
// ',' between fields, '.' in numbers, a caption row, LF line ends (as the recording's CSV
// export). A row per record of the tables the quantities come from, in time order: the time
// since the drive's start in seconds, its wall-clock time (ISO 8601, empty when unknown), then
// the values, a quantity of the other table or one the record lacks left empty.
namespace RangeCsv {

// With a filter, only the records it lets through.
QByteArray Text(const Drive& drive, const std::vector<int>& channels, qint64 fromMs, qint64 toMs,
                const ConditionFilter* filter = nullptr);

} // namespace RangeCsv
