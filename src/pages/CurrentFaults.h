#pragma once

#include "pages/EngineRecord.h"

#include <QStringList>
#include <vector>

// The check-engine bits of the engine data record (bytes 5 to 8): what the controller sees
// wrong at the moment, as the fault page lists them.
namespace CurrentFaults {

struct Bit {
    int offset;
    int bit;
    const char* text; // " - Ошибка ..." as the page lists it (UTF-8)
};

// In the order they are tested and listed.
const std::vector<Bit>& Bits();
// The last byte they are in: a record cut short before it cannot tell that there are none.
constexpr int kLastOffset = 8;

// The texts of the bits set in record, without the page's leading " - ".
QStringList Of(const EngineDataRecord& record);

} // namespace CurrentFaults
