#pragma once

#include "workbench/ExpressionSeries.h"

#include <QtGlobal>
#include <utility>
#include <vector>

class Drive;
struct SpanStats;

// A condition over a drive ("coolant_temp > 80 && throttle > 80") as the stretches of the
// timeline it lets through: a record that passes lets through the time up to the next record
// of its table, unless the link was lost or a new recording began in between (then its own
// millisecond only). The plot shades these; everything else takes only records inside them.
class ConditionFilter {
public:
    using Span = std::pair<qint64, qint64>; // [begin, end) in ms

    ConditionFilter() = default;
    ConditionFilter(const Drive& drive, const Expression& condition);

    bool Active() const { return active_; }
    const ExpressionSeries& Series() const { return series_; }
    // The stretches let through, in order, apart from each other.
    const std::vector<Span>& Spans() const { return spans_; }

    // A record of `table` at `row` passes: its own condition for the filter's table,
    // the stretch it falls in for the other. Everything passes with no filter.
    bool Passes(const RecordTable& table, std::size_t row) const;
    bool PassesAt(qint64 t) const;
    // The time let through within [t0, t1].
    qint64 PassedMs(qint64 t0, qint64 t1) const;
    // min / mean / max of a quantity over its records in [t0, t1] that pass.
    SpanStats Stats(const Drive& drive, int channel, qint64 t0, qint64 t1) const;

private:
    bool active_ = false;
    ExpressionSeries series_;
    std::vector<Span> spans_;
};
