/*
 * Reads and writes the dashboard's choices through QSettings. The group "Dashboard" holds the
 * shown quantities as one comma-joined string, plus the night and sound flags. The group "Alarms"
 * holds one subgroup per rule, named after the rule, with its on flag, threshold, hysteresis and
 * engine-running condition. Load starts from a default-built struct, so a key that is absent or
 * does not read leaves the default in place. Save writes the same keys in the same layout, numbers
 * to ten significant digits.
 */
#include "dashboard/DashboardSettings.h"

#include "pages/EngineQuantities.h"

#include <QSettings>
#include <cmath>

namespace {

// Only the exact texts "true", "1", "false" and "0" count; anything else, or a missing key, gives
// fallback.
bool ReadBool(const QSettings& s, const QString& key, bool fallback) {
    const QString v = s.value(key).toString();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    return fallback;
}

// Text that does not parse, a missing key, or an infinite or NaN result gives fallback, so such a
// value never reaches a threshold.
double ReadNumber(const QSettings& s, const QString& key, double fallback) {
    bool ok = false;
    const double v = s.value(key).toString().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// A linear search by exact name over the engine quantity table; Load uses it to drop stored names
// the table does not have.
bool KnownQuantity(const QString& name) {
    for (const EngineQuantity& q : EngineQuantities::All())
        if (q.Name() == name)
            return true;
    return false;
}

} // namespace

QStringList DashboardSettings::DefaultQuantities() {
    return {QStringLiteral("rpm"),
            QStringLiteral("coolant_temp"),
            QStringLiteral("speed"),
            QStringLiteral("o2_voltage"),
            QStringLiteral("injection_pulse"),
            QStringLiteral("ignition_advance"),
            QStringLiteral("supply_voltage"),
            QStringLiteral("fuel_per_hour"),
            QStringLiteral("fuel_per_100km")};
}

DashboardSettings DashboardSettings::Load(QSettings& s) {
    DashboardSettings d;
    s.beginGroup(QStringLiteral("Dashboard"));
    // Only a present key replaces the default list, so a present but empty value leaves no
    // quantities shown. For example, " rpm,speed,rpm,bogus" keeps "rpm" and "speed": each name is
    // trimmed, and duplicates and unknown names are dropped.
    if (s.contains(QStringLiteral("Quantities"))) {
        d.quantities.clear();
        for (const QString& name : s.value(QStringLiteral("Quantities"))
                                       .toString()
                                       .split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (KnownQuantity(name.trimmed()) && !d.quantities.contains(name.trimmed()))
                d.quantities << name.trimmed();
    }
    d.night = ReadBool(s, QStringLiteral("Night"), false);
    d.sound = ReadBool(s, QStringLiteral("Sound"), true);
    s.endGroup();
    s.beginGroup(QStringLiteral("Alarms"));
    // The loop runs over the default rules, not the stored groups, so a stored group whose name
    // matches no rule is ignored, and a rule with no group keeps every default.
    for (AlarmRule& r : d.rules) {
        s.beginGroup(r.name);
        r.enabled = ReadBool(s, QStringLiteral("On"), r.enabled);
        r.condition.threshold = ReadNumber(s, QStringLiteral("Threshold"), r.condition.threshold);
        // A negative stored hysteresis becomes 0.
        r.hysteresis = std::max(0.0, ReadNumber(s, QStringLiteral("Hysteresis"), r.hysteresis));
        r.engineRunning = ReadBool(s, QStringLiteral("EngineRunning"), r.engineRunning);
        s.endGroup();
    }
    s.endGroup();
    return d;
}

void DashboardSettings::Save(QSettings& s) const {
    s.beginGroup(QStringLiteral("Dashboard"));
    s.setValue(QStringLiteral("Quantities"), quantities.join(QLatin1Char(',')));
    s.setValue(QStringLiteral("Night"), night);
    s.setValue(QStringLiteral("Sound"), sound);
    s.endGroup();
    s.beginGroup(QStringLiteral("Alarms"));
    for (const AlarmRule& r : rules) {
        s.beginGroup(r.name);
        s.setValue(QStringLiteral("On"), r.enabled);
        s.setValue(QStringLiteral("Threshold"), QString::number(r.condition.threshold, 'g', 10));
        s.setValue(QStringLiteral("Hysteresis"), QString::number(r.hysteresis, 'g', 10));
        s.setValue(QStringLiteral("EngineRunning"), r.engineRunning);
        s.endGroup();
    }
    s.endGroup();
}
