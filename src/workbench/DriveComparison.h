#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

class Drive;
struct WorkbenchChannel;

// Two drives side by side: drive B's moment t is shown at t + offsetMs of drive A's timeline.
struct DriveComparison {
    const Drive* a = nullptr;
    const Drive* b = nullptr;
    double offsetMs = 0;

    // A quantity at a moment of A's timeline in both drives, and A − B where both have one.
    struct Values {
        std::optional<double> a;
        std::optional<double> b;
        std::optional<double> Difference() const;
    };
    Values At(int channel, qint64 t) const;
    // "B: 1600 об/мин, A−B: +400 об/мин" (a dash where B has no value); empty without B.
    QString Text(int channel, qint64 t) const;

    // A full-throttle pull: the throttle held at or above kPullThrottle for at least
    // kPullMs in one stretch of records (no lost link, one recording) while the engine speed
    // rose.
    static constexpr double kPullThrottle = 90;
    static constexpr qint64 kPullMs = 1500;
    struct Pull {
        qint64 startMs = 0;
        qint64 endMs = 0;
        double fromRpm = 0;
        double toRpm = 0;
    };
    static std::vector<Pull> Pulls(const Drive& drive);
    // The offset that puts B's pull `bPull` on A's pull `aPull` (their starts); empty when
    // either has no such pull.
    std::optional<double> OffsetForPulls(std::size_t aPull, std::size_t bPull) const;
};
