#pragma once

#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

class Drive;

// Where a drive had no session, and the one rule for when a record's value still holds: the
// cursor, the readout, the lane titles, the computed quantities, the condition filter and the
// comparison all ask here, so none shows a value another leaves out.
//
// A gap opens at "adapter-lost", "controller-lost", "disconnected" or "recording-paused" and
// closes at "reconnected", "connected" or "recording-resumed", or where the next recording
// joined to the file begins.
class DriveGaps {
public:
    DriveGaps() = default;
    explicit DriveGaps(const Drive& drive);

    static bool Opens(const QString& event);
    static bool Closes(const QString& event);

    // t lies in a gap.
    bool InGap(qint64 t) const;
    // A record at recordMs still gives the value at t (recordMs <= t): both lie in the same
    // joined recording, t in no gap, and the session was not lost in (recordMs, t].
    bool Carries(qint64 recordMs, qint64 t) const;

private:
    int SegmentAt(qint64 t) const;

    std::vector<qint64> segmentStarts_;
    std::vector<qint64> losses_;                  // in time order
    std::vector<std::pair<qint64, qint64>> gaps_; // [from, to), in time order, apart
};
