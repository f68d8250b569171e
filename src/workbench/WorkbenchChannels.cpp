/*
 * Builds, once, the list of every quantity the workbench can plot from the pages' own tables, and
 * decodes, formats and looks those quantities up. Build adds engine rows in on-screen order, then
 * status bits, which continue the engine table's column numbering, then ADC channels and port
 * bits, which share the ADC table's numbering. Each entry Build makes holds a pointer to exactly
 * one page entry. Decode and ValueText choose their behaviour by which pointer is set. All makes
 * the list on its first call, and IndexOf builds a name index over it the same way.
 */
#include "workbench/WorkbenchChannels.h"

#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"

#include <QHash>
#include <algorithm>

namespace {

std::vector<WorkbenchChannel> Build() {
    std::vector<WorkbenchChannel> all;
    int engineColumn = 0;
    int adcColumn = 0;
    // The engine page's rows in their on-screen order.
    std::vector<const EngineQuantity*> engine;
    for (const EngineQuantity& q : EngineQuantities::All())
        engine.push_back(&q);
    // stable_sort keeps the table's own order among quantities that share a row.
    std::stable_sort(
        engine.begin(), engine.end(),
        [](const EngineQuantity* a, const EngineQuantity* b) { return a->row < b->row; });
    for (const EngineQuantity* q : engine) {
        WorkbenchChannel c;
        c.name = q->Name();
        c.caption = q->Caption();
        c.unit = q->Unit();
        c.group = QStringLiteral("Параметры двигателя");
        // One running count per table numbers the columns in the order channels are added, so the
        // first status bit gets the column after the last engine row.
        c.column = engineColumn++;
        c.engineValue = q;
        all.push_back(c);
    }
    for (const StatusBit& b : StatusBits::All()) {
        WorkbenchChannel c;
        c.name = b.Name();
        c.caption = b.Caption();
        c.group = QStringLiteral("Признаки состояния");
        c.column = engineColumn++;
        c.statusBit = &b;
        all.push_back(c);
    }
    for (const AdcQuantity& q : AdcQuantities::Channels()) {
        WorkbenchChannel c;
        c.name = q.Name();
        c.caption = q.Caption();
        c.unit = q.Unit();
        c.group = QStringLiteral("Каналы АЦП");
        c.table = WorkbenchChannel::Table::Adc;
        c.column = adcColumn++;
        c.adcValue = &q;
        all.push_back(c);
    }
    for (const AdcPortBit& p : AdcQuantities::Ports()) {
        WorkbenchChannel c;
        c.name = p.Name();
        c.caption = p.Caption();
        c.group = QStringLiteral("Каналы АЦП");
        c.table = WorkbenchChannel::Table::Adc;
        c.column = adcColumn++;
        c.portBit = &p;
        all.push_back(c);
    }
    return all;
}

// Turns a bit that may be absent into a value: absent stays empty, set gives 1, clear gives 0.
std::optional<double> Flag(std::optional<bool> set) {
    if (!set)
        return std::nullopt;
    return *set ? 1.0 : 0.0;
}

} // namespace

std::optional<double> WorkbenchChannel::Decode(const EngineDataRecord& record) const {
    if (engineValue)
        return (record.*(engineValue->value))();
    if (statusBit)
        return Flag(statusBit->In(record));
    return std::nullopt;
}

std::optional<double> WorkbenchChannel::Decode(const AdcDataRecord& record) const {
    if (adcValue)
        return (record.*(adcValue->value))();
    if (portBit)
        return Flag(record.BitIfPresent(portBit->offset, portBit->bit));
    return std::nullopt;
}

QString WorkbenchChannel::ValueText(double value) const {
    if (statusBit)
        return value != 0 ? QStringLiteral("Есть") : QStringLiteral("нет");
    if (portBit)
        return value != 0 ? QStringLiteral("Да") : QStringLiteral("Нет");
    const QString number = NumberText(value);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString WorkbenchChannel::CaptionWithUnit() const {
    return unit.isEmpty() ? caption : caption + QStringLiteral(", ") + unit;
}

namespace WorkbenchChannels {

const std::vector<WorkbenchChannel>& All() {
    // A function-local static, initialised thread-safely on the first call and shared after that.
    static const std::vector<WorkbenchChannel> all = Build();
    return all;
}

int CountIn(WorkbenchChannel::Table table) {
    int n = 0;
    for (const WorkbenchChannel& c : All())
        n += c.table == table ? 1 : 0;
    return n;
}

int IndexOf(const QString& name) {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < int(All().size()); ++i)
            h.insert(All()[size_t(i)].name, i);
        return h;
    }();
    return index.value(name, -1);
}

QStringList Names() {
    QStringList names;
    for (const WorkbenchChannel& c : All())
        names << c.name;
    return names;
}

} // namespace WorkbenchChannels
