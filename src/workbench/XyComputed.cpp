/*
 * Builds XY points from expressions. It evaluates x, y and, when given, the colour over the rows
 * of x's base table within the time range, and keeps a row only when every value is a number.
 */
#include "workbench/XyComputed.h"

#include "workbench/Drive.h"
#include "workbench/ExpressionSeries.h"

#include <cmath>

namespace XyComputed {

std::vector<XyPoint> Build(const Drive& drive, const Expression& x, const Expression& y,
                           const Expression* colour, qint64 fromMs, qint64 toMs) {
    std::vector<XyPoint> points;
    const RecordTable& table = ExpressionSeries::BaseTable(drive, x);
    const std::size_t first = table.LowerBound(double(fromMs));
    const std::size_t end = table.LowerBound(double(toMs) + 0.5);
    const ExpressionSeries xs = ExpressionSeries::Evaluate(drive, x, &table, first, end);
    const ExpressionSeries ys = ExpressionSeries::Evaluate(drive, y, &table, first, end);
    ExpressionSeries cs;
    if (colour)
        cs = ExpressionSeries::Evaluate(drive, *colour, &table, first, end);
    for (std::size_t row = first; row < end; ++row) {
        const double a = xs.At(row);
        const double b = ys.At(row);
        const qint64 t = table.Times()[row];
        // Without a colour expression, the record's time in ms is the colour, and it can never be
        // NaN.
        const double c = colour ? cs.At(row) : double(t);
        if (std::isnan(a) || std::isnan(b) || std::isnan(c))
            continue;
        points.push_back({a, b, c, t});
    }
    return points;
}

} // namespace XyComputed
