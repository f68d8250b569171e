#pragma once

#include "pages/EngineRecord.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The quantities of the engine parameters page, one table for the page and for anything
// else that shows them under the page's names (the recording's spreadsheet).
struct EngineQuantity {
    using Value = std::optional<double> (EngineDataRecord::*)() const;

    int row;                      // the page's row
    const char* name;             // short stable identifier ("rpm"), for scripts and settings
    const char* caption;          // the row's caption (UTF-8)
    const char* unit;             // the unit of the value ("об/мин"); empty for a plain number
    const char* pageUnit;         // the text the page appends to the value
    const char* pageUnitRussia83; // the same for a "Россия-83" record
    Value value;
    bool euroIIOnly = false; // a "Россия-83" record does not carry it

    bool InLayout(const EngineDataRecord& record) const { return !euroIIOnly || record.IsEuroII(); }
    QString Name() const { return QString::fromLatin1(name); }
    QString Caption() const { return QString::fromUtf8(caption); }
    QString Unit() const { return QString::fromUtf8(unit); }
    QString PageUnit(const EngineDataRecord& record) const {
        return QString::fromUtf8(record.IsEuroII() ? pageUnit : pageUnitRussia83);
    }
};

namespace EngineQuantities {

// The page's rows, separators (rows 3, 9, 16 and 21) included.
constexpr int kRows = 22;
constexpr int kCount = 18;

// Every quantity, in the order the page fills its rows.
const std::array<EngineQuantity, kCount>& All();

// The captions of all kRows rows, empty for the separators.
QStringList RowCaptions();

} // namespace EngineQuantities
