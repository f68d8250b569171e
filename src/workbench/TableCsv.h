#pragma once

#include "workbench/ConditionFilter.h"
#include "workbench/Expression.h"

#include <QString>
#include <QtGlobal>
#include <vector>

class Drive;
class QIODevice;

// A drive's records as RFC 4180 CSV in UTF-8 for scripts: `time_s`, `time_iso`, then one
// column per quantity by its short name, one line per record of the tables the columns come
// from, in time order (an engine record before an ADC record of the same millisecond). A
// column is filled in the records of its own table (a computed one: of its base table) and
// left empty in the others; a value that does not exist is an empty field, never a number.
namespace TableCsv {

struct Column {
    QString name;
    Expression expression;
};

// Records in [fromMs, toMs] the filter lets through. The number of records written, or -1
// when the device failed.
qint64 Write(QIODevice& out, const Drive& drive, const std::vector<Column>& columns, qint64 fromMs,
             qint64 toMs, const ConditionFilter& filter = ConditionFilter());

} // namespace TableCsv
