/*
 * Answers questions about a loaded drive on its one timeline: which table and record a channel
 * reads at a moment, which segment and wall-clock time a moment has, statistics over a span, and
 * the next record to step to. A channel index picks a WorkbenchChannel, whose table field chooses
 * engine or adc and whose column field picks the column. ValueAt and RowAt go through the gap
 * index from Gaps(), so they never return a value the gaps rule out. That index is built on first
 * use and rebuilt when the event or segment count changes. SegmentAt expects segments in timeline
 * order.
 */
#include "workbench/Drive.h"

#include <QStringList>
#include <algorithm>

// Linear search: the first field with this key wins, and an absent key gives an empty string.
QString DriveEvent::Field(const QString& key) const {
    for (const auto& f : fields)
        if (f.first == key)
            return f.second;
    return QString();
}

// An event name not in the table falls through to the name itself, so any event still gets a
// label.
QString DriveEvent::Label() const {
    static const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("connected"), QStringLiteral("Соединение")},
        {QStringLiteral("disconnected"), QStringLiteral("Разъединение")},
        {QStringLiteral("adapter-lost"), QStringLiteral("Адаптер потерян")},
        {QStringLiteral("controller-lost"), QStringLiteral("ЭБУ потерян")},
        {QStringLiteral("reconnected"), QStringLiteral("Восстановлено")},
        {QStringLiteral("recording-paused"), QStringLiteral("Запись на паузе")},
        {QStringLiteral("recording-resumed"), QStringLiteral("Запись продолжена")},
    };
    for (const auto& l : labels)
        if (l.first == name)
            return l.second;
    return name;
}

// Each table is built with one column per channel of its kind, counted from the channel list.
Drive::Drive()
    : engine(WorkbenchChannels::CountIn(WorkbenchChannel::Table::Engine)),
      adc(WorkbenchChannels::CountIn(WorkbenchChannel::Table::Adc)) {}

const RecordTable& Drive::TableOf(int channel) const {
    return TableOf(WorkbenchChannels::All()[std::size_t(channel)]);
}

bool Drive::Has(int channel) const {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    return TableOf(c).HasValues(c.column);
}

// Walks forward while the next segment has started by t, so segments must be in timeline order. A
// t before the first start, or a drive without segments, gives 0. Example: starts at 0, 5001 and
// 9002 with t = 6000 stop at segment 1.
int Drive::SegmentAt(qint64 t) const {
    int s = 0;
    while (s + 1 < int(segments.size()) && segments[std::size_t(s + 1)].timelineStartMs <= t)
        ++s;
    return s;
}

// An out-of-range segment leaves ms as it is, as if it were already on the timeline.
qint64 Drive::TimelineOf(int segment, qint64 ms) const {
    if (segment < 0 || segment >= int(segments.size()))
        return ms;
    return segments[std::size_t(segment)].timelineStartMs + ms;
}

// Offsets t from the covering segment's wall-clock start. Example: a segment at timeline 5001 that
// started at 10:00:00 puts t = 6001 at 10:00:01.
QDateTime Drive::WallClock(qint64 t) const {
    if (segments.empty())
        return QDateTime();
    const DriveSegment& s = segments[std::size_t(SegmentAt(t))];
    if (!s.startedAt.isValid())
        return QDateTime();
    return s.startedAt.addMSecs(t - s.timelineStartMs);
}

bool Drive::OffsetKnown(qint64 t) const {
    return !segments.empty() && segments[std::size_t(SegmentAt(t))].offsetKnown;
}

// The index is rebuilt only when the event count or the segment count differs from the one it was
// built with.
const DriveGaps& Drive::Gaps() const {
    if (!gaps_ || gapsEvents_ != events.size() || gapsSegments_ != segments.size()) {
        gaps_ = std::make_shared<const DriveGaps>(*this);
        gapsEvents_ = events.size();
        gapsSegments_ = segments.size();
    }
    return *gaps_;
}

// A negative row from RowAtOrBefore means there is no record at or before t.
qint64 Drive::RowAt(int channel, qint64 t) const {
    const RecordTable& table = TableOf(channel);
    const qint64 row = table.RowAtOrBefore(double(t));
    // No value in a gap, none from before a loss in the session that came back, none carried
    // into the next recording joined to the file.
    if (row < 0 || !Gaps().Carries(table.Times()[std::size_t(row)], t))
        return -1;
    return row;
}

std::optional<double> Drive::ValueAt(int channel, qint64 t) const {
    const qint64 row = RowAt(channel, t);
    if (row < 0)
        return std::nullopt;
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    return TableOf(c).Column(c.column).At(std::size_t(row));
}

// Reversed bounds are swapped. The end bound LowerBound(t1 + 0.5) includes a record stamped
// exactly t1, so t0 = 1000 and t1 = 2000 take the records stamped 1000 through 2000. Missing
// values are skipped and gaps are not consulted here; with no values, every field stays 0.
SpanStats Drive::Stats(int channel, qint64 t0, qint64 t1) const {
    if (t1 < t0)
        std::swap(t0, t1);
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = TableOf(c);
    const DecodedColumn& column = table.Column(c.column);
    const std::size_t first = table.LowerBound(double(t0));
    const std::size_t last = table.LowerBound(double(t1) + 0.5);
    SpanStats s;
    double sum = 0;
    for (std::size_t row = first; row < last; ++row) {
        const std::optional<double> v = column.At(row);
        if (!v)
            continue;
        // The first value seeds both min and max, so a negative minimum or maximum is never masked
        // by the initial 0.
        if (s.count == 0 || *v < s.min)
            s.min = *v;
        if (s.count == 0 || *v > s.max)
            s.max = *v;
        sum += *v;
        ++s.count;
    }
    if (s.count > 0)
        s.mean = sum / s.count;
    return s;
}

// Only tables holding at least one of the requested channels are searched, each once however many
// channels share it. The nearest step across them wins.
std::optional<qint64> Drive::StepFrom(qint64 t, int direction,
                                      const std::vector<int>& channels) const {
    std::optional<qint64> best;
    for (const RecordTable* table : {&engine, &adc}) {
        bool used = false;
        for (int c : channels)
            used = used || &TableOf(c) == table;
        if (!used || table->Rows() == 0)
            continue;
        std::optional<qint64> step;
        if (direction > 0) {
            // Adding 0.5 skips records at t itself, giving the first record strictly later.
            const std::size_t row = table->LowerBound(double(t) + 0.5);
            if (row < table->Rows())
                step = table->Times()[row];
        } else {
            // The row before the first record at or after t is the latest record strictly earlier
            // than t.
            const std::size_t row = table->LowerBound(double(t));
            if (row > 0)
                step = table->Times()[row - 1];
        }
        if (step && (!best || (direction > 0 ? *step < *best : *step > *best)))
            best = step;
    }
    return best;
}

// Segments are tried in order, and the first whose span [0, lastMs] from its start contains the
// time wins. Segments without a known start are skipped.
std::optional<qint64> Drive::TimelineAt(const QDateTime& wall) const {
    for (const DriveSegment& s : segments) {
        if (!s.startedAt.isValid())
            continue;
        // A time without an offset is read as the recording's own wall clock.
        QDateTime w = wall;
        // Example: a local 10:00 checked against a start recorded at UTC+3 is read as 10:00 at
        // UTC+3 before the difference is taken.
        if (w.timeSpec() == Qt::LocalTime && s.startedAt.timeSpec() == Qt::OffsetFromUTC)
            w = QDateTime(w.date(), w.time(), Qt::OffsetFromUTC, s.startedAt.offsetFromUtc());
        const qint64 ms = s.startedAt.msecsTo(w);
        if (ms >= 0 && ms <= s.lastMs)
            return s.timelineStartMs + ms;
    }
    return std::nullopt;
}

std::size_t Drive::MemoryBytes() const {
    return engine.MemoryBytes() + adc.MemoryBytes();
}

std::size_t Drive::TimelineBytes() const {
    return engine.TimelineBytes() + adc.TimelineBytes();
}
