/*
 * Pairs decoded channel values into XY points, and picks the times of the points inside a
 * rectangle. Build walks x's table rows in range. When y shares x's table, its value comes from
 * the same row. Otherwise y, like the colour, comes from the row RowAt gives for that time, and
 * that row is refused when it is more than kPairMs older.
 */
#include "workbench/XyPoints.h"

#include "workbench/Drive.h"

#include <algorithm>

namespace XyPoints {

namespace {

// The partner value of a channel for a record of another table at t.
std::optional<double> Partner(const Drive& drive, int channel, qint64 t) {
    const qint64 row = drive.RowAt(channel, t);
    if (row < 0)
        return std::nullopt;
    const RecordTable& table = drive.TableOf(channel);
    // A partner too old to stand for time t gives no value, and that drops the point.
    if (t - table.Times()[std::size_t(row)] > kPairMs)
        return std::nullopt;
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    return table.Column(c.column).At(std::size_t(row));
}

} // namespace

std::vector<XyPoint> Build(const Drive& drive, int xChannel, int yChannel, int colourChannel,
                           qint64 fromMs, qint64 toMs) {
    std::vector<XyPoint> points;
    const WorkbenchChannel& xc = WorkbenchChannels::All()[std::size_t(xChannel)];
    const WorkbenchChannel& yc = WorkbenchChannels::All()[std::size_t(yChannel)];
    const RecordTable& table = drive.TableOf(xc);
    const DecodedColumn& xs = table.Column(xc.column);
    const bool ySame = yc.table == xc.table;
    const DecodedColumn& ys = drive.TableOf(yc).Column(yc.column);
    const std::size_t first = table.LowerBound(double(fromMs));
    const std::size_t last = table.LowerBound(double(toMs) + 0.5);
    // Reserves room for the most points possible; rows that lack values just leave the space
    // unused.
    points.reserve(last - first);
    for (std::size_t row = first; row < last; ++row) {
        const std::optional<double> x = xs.At(row);
        if (!x)
            continue;
        const qint64 t = table.Times()[row];
        const std::optional<double> y = ySame ? ys.At(row) : Partner(drive, yChannel, t);
        if (!y)
            continue;
        double colour = double(t);
        // A negative colour channel colours each point by its record's time.
        if (colourChannel >= 0) {
            const std::optional<double> c = Partner(drive, colourChannel, t);
            if (!c)
                continue;
            colour = *c;
        }
        points.push_back({*x, *y, colour, t});
    }
    return points;
}

std::vector<qint64> Brush(const std::vector<XyPoint>& points, const QRectF& area) {
    // normalized gives a rectangle dragged in any direction a positive width and height; the edges
    // count as inside.
    const QRectF r = area.normalized();
    std::vector<qint64> times;
    for (const XyPoint& p : points)
        if (p.x >= r.left() && p.x <= r.right() && p.y >= r.top() && p.y <= r.bottom())
            times.push_back(p.timeMs);
    // The times are sorted so that callers get them in ascending order, whatever the order of the
    // points.
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace XyPoints
