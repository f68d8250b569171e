#pragma once

#include "pages/AdcRecord.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The ADC record as the status page's lower list shows it, one table for the page and for
// anything else that shows it under the page's names (the recording's spreadsheet).
struct AdcQuantity {
    using Value = std::optional<double> (AdcDataRecord::*)() const;

    int row;             // the list's row
    const char* name;    // short stable identifier ("adc_maf"), for scripts and settings
    const char* caption; // the row's caption (UTF-8)
    const char* unit;    // "V"; empty for a plain number
    Value value;

    QString Name() const { return QString::fromLatin1(name); }
    QString Caption() const { return QString::fromUtf8(caption); }
    QString Unit() const { return QString::fromUtf8(unit); }
};

// An output or input state: one bit of the record, shown "Да" / "Нет".
struct AdcPortBit {
    int row;
    const char* name; // short stable identifier ("fan_relay")
    const char* caption;
    int offset;
    int bit; // 0 is the least significant

    QString Name() const { return QString::fromLatin1(name); }
    QString Caption() const { return QString::fromUtf8(caption); }
};

namespace AdcQuantities {

// The list's rows; row 7 separates the channels from the ports.
constexpr int kRows = 15;

// Rows 0 to 6, in the order the page fills them.
const std::array<AdcQuantity, 7>& Channels();
// Rows 8 to 14, in the order the page fills them.
const std::array<AdcPortBit, 7>& Ports();

// The captions of all kRows rows, empty for the separator.
QStringList RowCaptions();

} // namespace AdcQuantities
