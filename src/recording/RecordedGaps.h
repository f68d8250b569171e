#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

class SessionRecording;

// A stretch of a recording in which the car was away: the adapter pulled out or the ignition
// off, from the first request that went unanswered to the session coming back.
struct RecordedGap {
    qint64 startMs = 0;
    qint64 endMs = 0;     // the session back (or the segment's end)
    QString reason;       // what the session log said, as the recording has it
    bool adapter = false; // the adapter went, not the controller
};

// The gaps a recording shows through its events ("adapter-lost", "controller-lost", then
// "reconnected" or "connected"): a replay plays them as gaps, silent as the car was, rather
// than as a session the built-in controller keeps up.
class RecordedGaps {
public:
    RecordedGaps() = default;
    explicit RecordedGaps(const SessionRecording& recording);

    // The gap a moment of the timeline lies in, or nullptr.
    const RecordedGap* At(qint64 timeMs) const;
    // The first moment after timeMs at which a gap begins or ends; -1 when none is left.
    qint64 NextEdgeAfter(qint64 timeMs) const;
    const std::vector<RecordedGap>& All() const { return gaps_; }

private:
    std::vector<RecordedGap> gaps_;
};
