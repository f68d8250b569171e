#pragma once

#include "pages/EngineRecord.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// One status bit of the engine data record as the status page's upper list shows it ("Есть" /
// "нет"), one table for the page and for anything else that shows it under the page's names.
struct StatusBit {
    int row;             // the list's row
    const char* name;    // short stable identifier ("knock"), for scripts and settings
    const char* caption; // the row's caption (UTF-8)
    int offset;
    int bit;                 // 0 is the least significant
    bool euroIIOnly = false; // the lambda flags: a "Россия-83" record does not carry them

    QString Name() const { return QString::fromLatin1(name); }
    QString Caption() const { return QString::fromUtf8(caption); }
    // Empty when the record's layout lacks the bit or its byte is missing.
    std::optional<bool> In(const EngineDataRecord& record) const {
        if (euroIIOnly && !record.IsEuroII())
            return std::nullopt;
        return record.BitIfPresent(offset, bit);
    }
};

namespace StatusBits {

constexpr int kRows = 17;

// Every row, in the order the page fills them.
const std::array<StatusBit, kRows>& All();

// The captions of all rows.
QStringList RowCaptions();

} // namespace StatusBits
