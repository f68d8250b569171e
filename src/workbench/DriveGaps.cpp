/*
 * Builds one sorted index per drive from its events and segment starts: gap intervals, loss times
 * and segment boundaries. InGap and Carries then answer by binary search. An opening event starts
 * a gap, or only adds a loss when one is already open. A closing event ends the open gap, and so
 * does the start of the next segment.
 */
#include "workbench/DriveGaps.h"

#include "workbench/Drive.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

const QStringList kOpens = {QStringLiteral("adapter-lost"), QStringLiteral("controller-lost"),
                            QStringLiteral("disconnected"), QStringLiteral("recording-paused")};
const QStringList kCloses = {QStringLiteral("reconnected"), QStringLiteral("connected"),
                             QStringLiteral("recording-resumed")};

} // namespace

bool DriveGaps::Opens(const QString& event) {
    return kOpens.contains(event);
}

bool DriveGaps::Closes(const QString& event) {
    return kCloses.contains(event);
}

DriveGaps::DriveGaps(const Drive& drive) {
    for (const DriveSegment& s : drive.segments)
        segmentStarts_.push_back(s.timelineStartMs);
    // The loader puts a segment's events in order once it has read them: do not rely on it.
    std::vector<const DriveEvent*> events;
    for (const DriveEvent& e : drive.events)
        if (Opens(e.name) || Closes(e.name))
            events.push_back(&e);
    // Stable, so events at the same time keep their loaded order, which decides whether a close
    // and an open at one moment leave a gap.
    std::stable_sort(events.begin(), events.end(), [](const DriveEvent* a, const DriveEvent* b) {
        return a->timeMs < b->timeMs;
    });
    const qint64 never = std::numeric_limits<qint64>::max();
    // A gap opened without a close ends at the next segment's start, or never in the last segment.
    auto segmentEnd = [&](qint64 t) {
        const std::size_t next = std::size_t(SegmentAt(t)) + 1;
        return next < segmentStarts_.size() ? segmentStarts_[next] : never;
    };
    bool open = false;
    for (const DriveEvent* e : events) {
        // A gap left open by its recording ends where the next one begins.
        if (open && e->timeMs >= gaps_.back().second)
            open = false;
        // Example: with segments at 0 and 10000, adapter-lost at 3000 and reconnected at 4000 give
        // [3000, 4000). A controller-lost at 8000 left open gives [8000, 10000), and a connected
        // at 10500 then closes nothing.
        if (Opens(e->name)) {
            losses_.push_back(e->timeMs);
            if (!open) {
                gaps_.emplace_back(e->timeMs, segmentEnd(e->timeMs));
                open = true;
            }
        } else if (open) {
            // Only a close while a gap is open ends that gap; a close with none open is ignored.
            gaps_.back().second = e->timeMs;
            open = false;
        }
    }
}

int DriveGaps::SegmentAt(qint64 t) const {
    // A time before the first start counts as segment 0.
    const auto it = std::upper_bound(segmentStarts_.begin(), segmentStarts_.end(), t);
    return it == segmentStarts_.begin() ? 0 : int(it - segmentStarts_.begin()) - 1;
}

bool DriveGaps::InGap(qint64 t) const {
    // Finds the last gap starting at or before t. Gaps are disjoint, so only that one can contain
    // t.
    const auto it = std::upper_bound(
        gaps_.begin(), gaps_.end(), t,
        [](qint64 time, const std::pair<qint64, qint64>& g) { return time < g.first; });
    return it != gaps_.begin() && t < std::prev(it)->second;
}

bool DriveGaps::Carries(qint64 recordMs, qint64 t) const {
    if (SegmentAt(recordMs) != SegmentAt(t) || InGap(t))
        return false;
    // The first loss strictly after recordMs must lie beyond t. A loss exactly at recordMs does
    // not cut the record off; one exactly at t does.
    const auto loss = std::upper_bound(losses_.begin(), losses_.end(), recordMs);
    return loss == losses_.end() || *loss > t;
}
