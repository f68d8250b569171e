#pragma once

#include "pages/AdcQuantities.h"
#include "pages/EngineQuantities.h"
#include "pages/StatusBits.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class AdcDataRecord;
class EngineDataRecord;

// One quantity the workbench can plot: an engine page row, a status bit, an ADC channel or an
// output or input state. It is decoded by the page's own table entry, so the workbench shows
// what the pages show.
struct WorkbenchChannel {
    enum class Table { Engine, Adc };

    QString name;    // short stable identifier ("rpm"): command line and settings
    QString caption; // the page's caption
    QString unit;    // empty for a plain number or a flag
    QString group;   // the page list it comes from
    Table table = Table::Engine;
    int column = 0; // its column in its table

    const EngineQuantity* engineValue = nullptr;
    const StatusBit* statusBit = nullptr;
    const AdcQuantity* adcValue = nullptr;
    const AdcPortBit* portBit = nullptr;

    bool IsFlag() const { return statusBit || portBit; }
    // A flag is 1 when set, 0 when clear; empty when the record lacks it.
    std::optional<double> Decode(const EngineDataRecord& record) const;
    std::optional<double> Decode(const AdcDataRecord& record) const;
    // "800 об/мин", "12.5", "Есть" / "нет" for a status bit, "Да" / "Нет" for a port state.
    QString ValueText(double value) const;
    // "Обороты двигателя, об/мин".
    QString CaptionWithUnit() const;
};

namespace WorkbenchChannels {

// Engine page rows, status bits, ADC channels, port states; the order of the picker.
const std::vector<WorkbenchChannel>& All();
// Channels of one table, in column order.
int CountIn(WorkbenchChannel::Table table);
// The channel's index in All(), or -1.
int IndexOf(const QString& name);
QStringList Names();

} // namespace WorkbenchChannels
