/*
 * Integrates the fuel rate and speed of successive records into running litres and kilometres over
 * the time between them, and keeps the totals in QSettings. Add is the only method that sets the
 * stored timestamp; Reset and Load clear it, so the next Add only starts a new interval.
 */
#include "dashboard/TripComputer.h"

#include <QSettings>
#include <cmath>

void TripComputer::Add(double litresPerHour, double kmPerHour, qint64 nowMs) {
    // An interval counts only if it is positive and at most kMaxGapMs. For example, records 1000
    // ms apart at 7.2 l/h add 7.2 × 1000 / 3.6e6 = 0.002 l. A clock that stands still or goes back
    // adds nothing, but the timestamp still moves.
    if (lastMs_ && nowMs > *lastMs_ && nowMs - *lastMs_ <= kMaxGapMs) {
        const double hours = double(nowMs - *lastMs_) / 3.6e6;
        // Zero, negative or non-finite rates are skipped, so the totals never fall.
        if (std::isfinite(litresPerHour) && litresPerHour > 0)
            litres_ += litresPerHour * hours;
        if (std::isfinite(kmPerHour) && kmPerHour > 0)
            km_ += kmPerHour * hours;
    }
    lastMs_ = nowMs;
}

void TripComputer::Reset() {
    litres_ = 0;
    km_ = 0;
    lastMs_.reset();
}

std::optional<double> TripComputer::LitresPer100Km() const {
    // For example, 0.5 l over 10 km gives 5 l/100 km.
    if (km_ < 0.1)
        return std::nullopt;
    return litres_ / km_ * 100.0;
}

void TripComputer::Save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("Trip"));
    settings.setValue(QStringLiteral("Litres"), QString::number(litres_, 'g', 17));
    settings.setValue(QStringLiteral("Kilometres"), QString::number(km_, 'g', 17));
    settings.endGroup();
}

void TripComputer::Load(QSettings& settings) {
    settings.beginGroup(QStringLiteral("Trip"));
    bool ok = false;
    const double litres = settings.value(QStringLiteral("Litres")).toString().toDouble(&ok);
    // A stored total that is unreadable, non-finite or negative starts again from zero.
    litres_ = ok && std::isfinite(litres) && litres >= 0 ? litres : 0;
    const double km = settings.value(QStringLiteral("Kilometres")).toString().toDouble(&ok);
    km_ = ok && std::isfinite(km) && km >= 0 ? km : 0;
    settings.endGroup();
    lastMs_.reset();
}
