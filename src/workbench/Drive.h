#pragma once

#include "workbench/DriveGaps.h"
#include "workbench/RecordTable.h"
#include "workbench/WorkbenchChannels.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// One recording joined to a file (two recordings joined with cat make two), or one block of
// an air-flow log. Its lines count their times from its own start; on the drive's timeline it
// begins 1 ms after the segment before it ends.
struct DriveSegment {
    qint64 timelineStartMs = 0;
    qint64 lastMs = 0;        // the latest time of any of its lines, from its own start
    QDateTime startedAt;      // the wall-clock start; invalid when the file does not say
    bool offsetKnown = false; // startedAt carries its UTC offset
    QString port;
    QString standard;
    QString programVersion;

    qint64 EndMs() const { return timelineStartMs + lastMs; }
};

// Something that happened on the link: "connected", "adapter-lost", ... with its fields.
struct DriveEvent {
    qint64 timeMs = 0; // on the drive's timeline
    int segment = 0;
    QString name;
    QList<QPair<QString, QString>> fields;

    QString Field(const QString& key) const;
    // The event as the plot labels it ("Адаптер потерян"); the name itself when unknown.
    QString Label() const;
};

// min / mean / max of one quantity over a span, from its records in the span.
struct SpanStats {
    int count = 0;
    double min = 0;
    double mean = 0;
    double max = 0;
};

// A decoded drive: a session recording or an air-flow log, its records by kind on one
// timeline in milliseconds, its events and where each segment starts in wall-clock time.
class Drive {
public:
    enum class Kind { Recording, AirLog };

    Drive();

    QString path;
    Kind kind = Kind::Recording;
    std::vector<DriveSegment> segments;
    std::vector<DriveEvent> events;
    RecordTable engine;
    RecordTable adc;

    const RecordTable& TableOf(const WorkbenchChannel& channel) const {
        return channel.table == WorkbenchChannel::Table::Engine ? engine : adc;
    }
    const RecordTable& TableOf(int channel) const;
    // The channel holds at least one value in this drive.
    bool Has(int channel) const;

    // The end of the timeline: the last line of the last segment.
    qint64 EndMs() const { return segments.empty() ? 0 : segments.back().EndMs(); }
    // The segment a moment of the timeline lies in (the last one starting at or before it).
    int SegmentAt(qint64 t) const;
    qint64 TimelineOf(int segment, qint64 ms) const;
    // The wall-clock time of a moment; invalid when its segment's start is not known.
    QDateTime WallClock(qint64 t) const;
    bool OffsetKnown(qint64 t) const;

    // t lies where the recording had no session: after the adapter or the controller was lost,
    // the session closed or the recording paused, and before the session came back (or the
    // recording went on).
    bool InGap(qint64 t) const { return Gaps().InGap(t); }
    // The drive's gaps, indexed anew once events or joined recordings were added.
    const DriveGaps& Gaps() const;
    // The value the quantity had at t: that of its latest record at or before t in the same
    // segment; empty in a gap, before the segment's first record or where that record lacks it.
    std::optional<double> ValueAt(int channel, qint64 t) const;
    // The record a cursor at t reads, or -1.
    qint64 RowAt(int channel, qint64 t) const;
    // Over the records in [t0, t1].
    SpanStats Stats(int channel, qint64 t0, qint64 t1) const;
    // The time of the next (direction > 0) or previous record after or before t among the
    // tables of these quantities; empty at the end.
    std::optional<qint64> StepFrom(qint64 t, int direction, const std::vector<int>& channels) const;
    // The moment of the timeline a wall-clock time falls on, in the segment that covers it.
    std::optional<qint64> TimelineAt(const QDateTime& wall) const;

    std::size_t MemoryBytes() const;
    std::size_t TimelineBytes() const;

private:
    // Read on the window's thread only (a drive read in the background is handed over whole).
    mutable std::shared_ptr<const DriveGaps> gaps_;
    mutable std::size_t gapsEvents_ = 0;
    mutable std::size_t gapsSegments_ = 0;
};
