/*
 * Turns a condition's per-record results into sorted, merged time spans once at construction. It
 * then answers pass questions by row or by time and sums statistics and passed time over a window.
 * A default-built filter is inactive and lets everything through.
 */
#include "workbench/ConditionFilter.h"

#include "workbench/Drive.h"

#include <algorithm>

// A passing row covers [t, next) when the link to the next record carries, else [t, t+1), and
// overlapping or touching spans merge. With rows at 0, 100 and 200, only the first two passing and
// the link carried, the result is [0, 200).
ConditionFilter::ConditionFilter(const Drive& drive, const Expression& condition)
    : active_(true), series_(ExpressionSeries::Evaluate(drive, condition)) {
    const RecordTable& table = *series_.table;
    const std::vector<qint64>& times = table.Times();
    for (std::size_t row = 0; row < times.size(); ++row) {
        if (!series_.Passes(row))
            continue;
        const qint64 t = times[row];
        qint64 end = t + 1;
        if (row + 1 < times.size()) {
            const qint64 next = times[row + 1];
            if (drive.Gaps().Carries(t, next))
                end = std::max(next, t + 1);
        }
        if (!spans_.empty() && spans_.back().second >= t)
            spans_.back().second = std::max(spans_.back().second, end);
        else
            spans_.emplace_back(t, end);
    }
}

bool ConditionFilter::PassesAt(qint64 t) const {
    if (!active_)
        return true;
    // upper_bound finds the first span beginning after t; t passes only if it lies before the end
    // of the span just ahead of that.
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), t,
                                     [](qint64 v, const Span& s) { return v < s.first; });
    return it != spans_.begin() && t < std::prev(it)->second;
}

bool ConditionFilter::Passes(const RecordTable& table, std::size_t row) const {
    if (!active_)
        return true;
    if (&table == series_.table)
        return series_.Passes(row);
    return PassesAt(table.Times()[row]);
}

SpanStats ConditionFilter::Stats(const Drive& drive, int channel, qint64 t0, qint64 t1) const {
    if (t1 < t0)
        std::swap(t0, t1);
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = drive.TableOf(c);
    const DecodedColumn& column = table.Column(c.column);
    // The +0.5 takes in a row stamped exactly t1.
    const std::size_t end = table.LowerBound(double(t1) + 0.5);
    SpanStats s;
    double sum = 0;
    for (std::size_t row = table.LowerBound(double(t0)); row < end; ++row) {
        const std::optional<double> v = column.At(row);
        if (!v || !Passes(table, row))
            continue;
        s.min = s.count == 0 ? *v : std::min(s.min, *v);
        s.max = s.count == 0 ? *v : std::max(s.max, *v);
        sum += *v;
        ++s.count;
    }
    if (s.count > 0)
        s.mean = sum / s.count;
    return s;
}

// Sums each span's overlap with the window, clamped at zero: span [0, 200) and window [150, 300]
// give 50.
qint64 ConditionFilter::PassedMs(qint64 t0, qint64 t1) const {
    if (!active_)
        return std::max<qint64>(0, t1 - t0);
    qint64 sum = 0;
    for (const Span& s : spans_)
        sum += std::max<qint64>(0, std::min(s.second, t1) - std::max(s.first, t0));
    return sum;
}
