#include "recording/RecordedGaps.h"

#include "recording/RecordingFormat.h"
#include "recording/SessionRecording.h"

#include <algorithm>

namespace {

// How far back from a loss the unanswered requests that led to it are looked for.
constexpr int kLookBack = 32;

bool Unheard(const ExchangeRecord& e) {
    using Outcome = ExchangeRecord::Outcome;
    return e.outcome == Outcome::NoAnswer || e.outcome == Outcome::NoEcho || e.silent;
}

// The first of the exchanges without an answer that run up to a loss at lossMs.
qint64 SilenceBefore(const SessionRecording& r, qint64 lossMs, qint64 notBeforeMs) {
    // The last exchange at or before the loss.
    qint64 lo = 0, hi = r.ExchangeCount();
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (r.TimeMs(mid) <= lossMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    qint64 start = lossMs;
    for (qint64 i = lo - 1, n = 0; i >= 0 && n < kLookBack; --i, ++n) {
        if (r.TimeMs(i) < notBeforeMs || !Unheard(r.Exchange(i).exchange))
            break;
        start = r.TimeMs(i);
    }
    return start;
}

} // namespace

RecordedGaps::RecordedGaps(const SessionRecording& recording) {
    using namespace RecordingFormat::Event;
    const auto& events = recording.Events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const QString name = events[i].event.name;
        const bool adapter = name == QLatin1String(kAdapterLost);
        if (!adapter && name != QLatin1String(kControllerLost))
            continue;
        const RecordedEvent& loss = events[i];
        const RecordingSegment* segment = recording.SegmentAt(loss.timeMs);
        RecordedGap gap;
        gap.adapter = adapter;
        gap.reason = loss.event.Value(QStringLiteral("reason"));
        gap.endMs = segment ? segment->endMs : recording.DurationMs();
        for (std::size_t j = i + 1; j < events.size(); ++j) {
            const QString back = events[j].event.name;
            if (events[j].segment != loss.segment)
                break;
            if (back == QLatin1String(kReconnected) || back == QLatin1String(kConnected)) {
                gap.endMs = events[j].timeMs;
                break;
            }
        }
        const qint64 previousEnd =
            gaps_.empty() ? (segment ? segment->startMs : 0) : gaps_.back().endMs;
        gap.startMs = SilenceBefore(recording, loss.timeMs, previousEnd);
        if (gap.endMs > gap.startMs)
            gaps_.push_back(gap);
    }
}

const RecordedGap* RecordedGaps::At(qint64 timeMs) const {
    const auto after =
        std::upper_bound(gaps_.begin(), gaps_.end(), timeMs,
                         [](qint64 t, const RecordedGap& g) { return t < g.startMs; });
    if (after == gaps_.begin())
        return nullptr;
    const RecordedGap& g = *(after - 1);
    return timeMs < g.endMs ? &g : nullptr;
}

qint64 RecordedGaps::NextEdgeAfter(qint64 timeMs) const {
    for (const RecordedGap& g : gaps_) {
        if (g.startMs > timeMs)
            return g.startMs;
        if (g.endMs > timeMs)
            return g.endMs;
    }
    return -1;
}
