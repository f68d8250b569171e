#pragma once

#include <QString>
#include <optional>

class QSettings;

// The trip computer: fuel used, distance and the average consumption since the user last reset
// it, summed from the engine record's fuel per hour and speed. Each record counts for the time
// since the one before; a gap longer than kMaxGapMs (the link lost, the program closed) counts
// for nothing, as nothing is known of it.
class TripComputer {
public:
    static constexpr qint64 kMaxGapMs = 5000;

    // One record's fuel per hour (l/h) and speed (km/h) at nowMs (a monotonic clock).
    void Add(double litresPerHour, double kmPerHour, qint64 nowMs);
    // The next record starts afresh, without counting the time since the last one.
    void Pause() { lastMs_.reset(); }
    void Reset();

    double Litres() const { return litres_; }
    double Kilometres() const { return km_; }
    // l/100 km; empty until 100 m have been driven.
    std::optional<double> LitresPer100Km() const;

    // Kept across restarts under the group "Trip".
    void Save(QSettings& settings) const;
    void Load(QSettings& settings);

private:
    double litres_ = 0;
    double km_ = 0;
    std::optional<qint64> lastMs_;
};
