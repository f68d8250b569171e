/*
 * Renders the workbench's time plot into a QPainter area as a stack of lanes: the view's lanes of
 * drive quantities first, then one lane for each computed quantity. Each lane has its own value
 * axis and traces, with shaded spans, events, markers and cursors laid over them and two time rows
 * (since the drive's start, and the recordings' own clocks) below. Paint fixes that order, and all
 * inputs come from p_: the drive, the view, and an optional comparison drive with its offset,
 * computed traces, passed spans, highlights and markers. DrawTrace turns one quantity into line
 * segments and hands off to DrawDense when there are many records per pixel.
 */
#include "workbench/PlotPainter.h"

#include "workbench/ComputedLane.h"
#include "workbench/Drive.h"
#include "workbench/DriveComparison.h"
#include "workbench/PlotViewState.h"
#include "workbench/ValueAxis.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The values of a quantity over a range of its drive's timeline.
ColumnEnvelope::Range VisibleRange(const Drive& drive, int channel, double from, double to) {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = drive.TableOf(c);
    // The records just outside count too: the lines from them cross the edges.
    std::size_t first = table.LowerBound(from);
    std::size_t last = table.LowerBound(to);
    // LowerBound gives the first record at or after a time, and MinMax takes a half-open row
    // range. With times 0,100,200,300 and a range of 150..250, first goes from 2 to 1 and last
    // from 3 to 4, covering the records at 100, 200 and 300.
    if (first > 0)
        --first;
    if (last < table.Rows())
        ++last;
    return table.Envelope(c.column).MinMax(table.Column(c.column), first, last);
}

// Steps of the time axis, the smallest that leaves room for a label is taken.
constexpr qint64 kSteps[] = {1,       2,       5,        10,       20,       50,      100,
                             200,     500,     1000,     2000,     5000,     10000,   15000,
                             30000,   60000,   120000,   300000,   600000,   900000,  1800000,
                             3600000, 7200000, 10800000, 21600000, 43200000, 86400000};

QString ValueAxisText(double v, double step) {
    // Steps of 1 or more show whole numbers. Smaller steps get just enough decimals to tell ticks
    // apart: 0.2 gives 1 decimal, 0.05 gives 2. The count is capped at 6.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QString::number(v, 'f', std::min(decimals, 6));
}

} // namespace

QColor PlotPainter::TraceColour(int k) {
    // Sixteen colours that read apart on white; more quantities than that take hues spread by
    // the golden angle, darker and lighter in turn, so no two on view share one.
    static const QColor colours[] = {
        QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
        QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207),
        QColor(188, 189, 34),  QColor(31, 31, 140), QColor(140, 20, 40),   QColor(0, 128, 128),
        QColor(0, 90, 40),     QColor(100, 0, 150), QColor(180, 90, 0),    QColor(70, 90, 110)};
    // A negative index is treated as 0.
    k = std::max(k, 0);
    if (k < int(std::size(colours)))
        return colours[k];
    const int n = k - int(std::size(colours));
    // With n = 0 the hue is 20 at value 190. With n = 1 it is 157 at value 120. Saturation stays
    // at 230, and the value alternates so that neighbouring extra colours also differ in
    // lightness.
    return QColor::fromHsv(int(std::fmod(n * 137.508 + 20, 360.0)), 230, n % 2 ? 120 : 190);
}

QColor PlotPainter::ComparisonColour(int k) {
    // The compared drive in its own, muted shade of each quantity's colour.
    QColor c = TraceColour(k);
    // Keeps the hue, cuts saturation to a third and lifts the value by 40, capped at 255.
    return QColor::fromHsv(c.hsvHue(), c.hsvSaturation() / 3, std::min(255, c.value() + 40));
}

QString PlotPainter::SinceStartText(qint64 ms, bool withMs) {
    const bool negative = ms < 0;
    ms = std::abs(ms);
    // Hours are not wrapped at 24 and may take more than two digits. For example, -3723450 with
    // milliseconds gives "-01:02:03.450".
    const qint64 h = ms / 3600000;
    const qint64 m = ms / 60000 % 60;
    const qint64 s = ms / 1000 % 60;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(h, 2, 10, QLatin1Char('0'))
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'));
    if (withMs)
        text += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}

QRect PlotPainter::PlotArea(const QRect& area) {
    // Only the rectangle inside these margins holds traces. The value labels in PaintLane and the
    // time rows in PaintAxis are drawn into the margins around it.
    return area.adjusted(kLeft, kTop, -kRight, -kBottom);
}

QRect PlotPainter::LaneRect(const QRect& plot, int lane, int lanes) {
    const int n = std::max(1, lanes);
    // The lanes share the height left after the gaps between them. With 3 lanes each is (h −
    // 2·kLaneGap)/3 high, and lane 2 starts at top + 2·(height + kLaneGap). The integer division's
    // remainder stays unused at the bottom. A lane count below 1 counts as 1.
    const int height = (plot.height() - kLaneGap * (n - 1)) / n;
    return QRect(plot.left(), plot.top() + lane * (height + kLaneGap), plot.width(), height);
}

double PlotPainter::TimeAt(const QRect& plot, const PlotViewState& view, double x) {
    // Linear map from pixel to time. The max() keeps a zero-width plot from dividing by zero.
    return view.From() + (x - plot.left()) * view.Span() / std::max(1, plot.width());
}

double PlotPainter::XOf(const QRect& plot, const PlotViewState& view, double t) {
    // The inverse of TimeAt. With From 1000, Span 10000, width 500 and left 50, t = 3000 maps to x
    // = 150.
    return plot.left() + (t - view.From()) * plot.width() / view.Span();
}

void PlotPainter::Paint(QPainter& painter, const QRect& area) const {
    // The background is filled first so that every early return still leaves a blank white
    // picture.
    painter.fillRect(area, Qt::white);
    if (!p_.drive || !p_.view)
        return;
    const QRect plot = PlotArea(area);
    if (plot.width() < 2 || plot.height() < 2)
        return;
    const auto& lanes = p_.view->Lanes();
    const int computed = p_.computed ? int(p_.computed->size()) : 0;
    // Computed lanes come after the view's lanes. Total counts both, so LaneRect divides the
    // height among all of them.
    const int total = int(lanes.size()) + computed;
    // One colour index runs across every lane. Lanes {a,b} and {c} take colours 0, 1 and 2, and
    // the first computed lane takes 3, so no two quantities on a picture share a colour.
    int colour = 0;
    for (int i = 0; i < int(lanes.size()); ++i) {
        PaintLane(painter, LaneRect(plot, i, total), lanes[std::size_t(i)], colour);
        colour += int(lanes[std::size_t(i)].size());
    }
    for (int i = 0; i < computed; ++i)
        PaintComputedLane(painter, LaneRect(plot, int(lanes.size()) + i, total), p_,
                          (*p_.computed)[std::size_t(i)], TraceColour(colour++));
    // Moments are painted after the lanes so that shading, event lines and cursors lie over the
    // traces. The axis comes last, below the plot.
    PaintMoments(painter, plot);
    PaintAxis(painter, plot);
}

void PlotPainter::PaintLane(QPainter& painter, const QRect& lane, const std::vector<int>& channels,
                            int firstColour) const {
    const PlotViewState& view = *p_.view;
    // The top kHeader pixels of a lane hold the names. The traces get the rest.
    const QRect traces = lane.adjusted(0, kHeader, 0, 0);
    painter.setPen(QColor(200, 200, 200));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(traces.adjusted(0, 0, -1, -1));

    // The value axis spans what is on view, of both drives.
    ColumnEnvelope::Range range;
    bool flags = true;
    // The axis is fixed at 0..1 only when every quantity in the lane is a flag. An empty lane also
    // counts as all flags.
    for (int c : channels) {
        flags = flags && WorkbenchChannels::All()[std::size_t(c)].IsFlag();
        range.Add(VisibleRange(*p_.drive, c, view.From(), view.To()));
        if (p_.comparison)
            range.Add(VisibleRange(*p_.comparison, c, view.From() - p_.comparisonOffsetMs,
                                   view.To() - p_.comparisonOffsetMs));
    }
    // With nothing on view the axis falls back to 0..1.
    double yMin = range.Empty() ? 0 : range.min;
    double yMax = range.Empty() ? 1 : range.max;
    if (flags) {
        yMin = 0;
        yMax = 1;
    }
    // Pad is subtracted back off the bounds only in the two fallback labels further down.
    const double pad = ValueAxis::Pad(yMin, yMax);

    // Value labels and grid.
    const int inner = traces.height() - 2;
    // Asks for about one tick per 30 pixels of lane height, and at least one.
    const double step = ValueAxis::NiceStep(yMax - yMin, std::max(1, inner / 30));
    painter.setFont(QFont(painter.font().family(), 8));
    std::vector<double> ticks;
    // Ticks start at the first multiple of the step at or above yMin.
    for (double v = std::ceil(yMin / step) * step; v <= yMax; v += step)
        ticks.push_back(std::abs(v) < step / 1e6 ? 0 : v);
    painter.setPen(QColor(235, 235, 235));
    for (double v : ticks) {
        // yMin maps to the lane's bottom and yMax to inner pixels above it.
        const double y = traces.bottom() - (v - yMin) / (yMax - yMin) * inner;
        painter.drawLine(QPointF(traces.left() + 1, y), QPointF(traces.right() - 1, y));
    }
    painter.setPen(Qt::darkGray);
    // Round labels are written only when at least two ticks fit. Otherwise the else branch labels
    // the lane's top and bottom instead.
    if (ticks.size() >= 2) {
        for (double v : ticks) {
            const double y = traces.bottom() - (v - yMin) / (yMax - yMin) * inner;
            painter.drawText(QRectF(0, y - 7, kLeft - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                             ValueAxisText(v, step));
        }
    } else if (inner >= 24) {
        // A lane too low for two round ticks still says what its top and bottom are.
        const double fine = ValueAxis::NiceStep(yMax - yMin, 10);
        painter.drawText(QRectF(0, traces.top(), kLeft - 4, 12), Qt::AlignRight | Qt::AlignTop,
                         ValueAxisText(yMax - pad, fine));
        painter.drawText(QRectF(0, traces.bottom() - 12, kLeft - 4, 12),
                         Qt::AlignRight | Qt::AlignBottom, ValueAxisText(yMin + pad, fine));
    }

    // The traces, the compared drive's under the main one's.
    painter.save();
    // Clipped to the inside of the frame, because segments reaching records just outside the range
    // extend past the lane.
    painter.setClipRect(traces.adjusted(1, 1, -1, -1));
    for (std::size_t k = 0; k < channels.size(); ++k) {
        if (!p_.comparison)
            break;
        painter.setPen(QPen(ComparisonColour(firstColour + int(k)), 1, Qt::DashLine));
        // The compared drive's offset shifts its records onto the main drive's timeline.
        DrawTrace(painter, traces.adjusted(0, 1, 0, -1), *p_.comparison, channels[k], view.From(),
                  view.To(), p_.comparisonOffsetMs, yMin, yMax);
    }
    for (std::size_t k = 0; k < channels.size(); ++k) {
        painter.setPen(QPen(TraceColour(firstColour + int(k)), 1));
        DrawTrace(painter, traces.adjusted(0, 1, 0, -1), *p_.drive, channels[k], view.From(),
                  view.To(), 0, yMin, yMax);
    }
    painter.restore();

    // Names with the values at the cursor.
    painter.setFont(QFont(painter.font().family(), 9));
    int x = lane.left() + 2;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channels[k])];
        QString text = c.caption;
        if (view.cursor) {
            const std::optional<double> v = p_.drive->ValueAt(channels[k], *view.cursor);
            text += QStringLiteral(": ") + (v ? c.ValueText(*v) : QStringLiteral("—"));
            // With a comparison, the comparison text for the same quantity at the cursor follows
            // in parentheses.
            if (p_.comparison)
                text += QStringLiteral(" (") +
                        DriveComparison{p_.drive, p_.comparison, p_.comparisonOffsetMs}.Text(
                            channels[k], *view.cursor) +
                        QLatin1Char(')');
        } else if (!c.unit.isEmpty()) {
            // With no cursor set, the unit is shown in place of a value.
            text += QStringLiteral(", ") + c.unit;
        }
        painter.setPen(TraceColour(firstColour + int(k)));
        const int width = painter.fontMetrics().horizontalAdvance(text);
        painter.drawText(QRect(x, lane.top(), width + 2, kHeader), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        // Each name starts 16 pixels after the end of the one before it.
        x += width + 16;
    }
}

namespace {

// Many records a pixel: each column's extremes from whole blocks of the envelope, its end put
// on the first block boundary at or after its exact end (less than half a pixel's worth of
// records away), found among the blocks' first times. Nothing here reads a record itself
// but the first column's first few, so the cost is that of the picture's width however long
// the drive is; every record still falls in one column, so no peak is lost. Neighbouring
// columns' spans are joined where they do not meet; an empty column breaks the line.
template <class YOf>
void DrawDense(QPainter& painter, const QRect& lane, const Drive& drive, int channel, double from,
               double msPerPixel, std::size_t row, std::size_t perPixel, YOf yOf) {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = drive.TableOf(c);
    const DecodedColumn& column = table.Column(c.column);
    const ColumnEnvelope& envelope = table.Envelope(c.column);
    const std::vector<qint64>& starts = table.BlockTimes();
    constexpr std::size_t kBlock = ColumnEnvelope::kBlock;
    // The caller switches here only at 2·kBlock records per pixel or more, so this is at least 2.
    const std::size_t perBlock = perPixel / kBlock; // blocks a column
    // Compares a record time with a fractional pixel-end time.
    const auto before = [](qint64 a, double b) { return double(a) < b; };
    std::vector<QLineF> lines;
    lines.reserve(std::size_t(lane.width()) * 2);
    // The block after the one the first row lies in.
    std::size_t block = row / kBlock + 1;
    // Starts at −2 so the first drawn column never joins to a predecessor.
    int lastPx = -2;
    ColumnEnvelope::Range last;
    for (int px = 0; px < lane.width() && row < table.Rows(); ++px) {
        const double end = from + (px + 1) * msPerPixel;
        // First searches a window of about two columns' worth of blocks past the current one. The
        // rest of the drive is searched only when the end lies beyond that window.
        const std::size_t near = std::min(starts.size(), block + 2 * perBlock + 8);
        block = std::size_t(std::lower_bound(starts.begin() + qsizetype(std::min(block, near)),
                                             starts.begin() + qsizetype(near), end, before) -
                            starts.begin());
        if (block == near && near < starts.size())
            block = std::size_t(
                std::lower_bound(starts.begin() + qsizetype(near), starts.end(), end, before) -
                starts.begin());
        // Column ends are rounded up to a block boundary, clamped to the row count, so MinMax can
        // use whole blocks.
        const std::size_t stop = std::min(table.Rows(), block * kBlock);
        // The column takes no blocks. lastPx is not updated, so the next drawn column does not
        // join across this gap.
        if (stop <= row)
            continue;
        const ColumnEnvelope::Range r = envelope.MinMax(column, row, stop);
        row = stop;
        if (r.Empty())
            continue;
        const double x = lane.left() + px + 0.5;
        lines.emplace_back(x, yOf(r.min), x, yOf(r.max));
        // When adjacent columns' spans do not overlap, a segment links their nearer ends. For
        // example, a last span of {2,5} and a current one of {7,9} are joined from (x−1, 5) to (x,
        // 7).
        if (lastPx == px - 1) {
            if (last.max < r.min)
                lines.emplace_back(x - 1, yOf(last.max), x, yOf(r.min));
            else if (last.min > r.max)
                lines.emplace_back(x - 1, yOf(last.min), x, yOf(r.max));
        }
        lastPx = px;
        last = r;
    }
    painter.drawLines(lines.data(), int(lines.size()));
}

} // namespace

void DrawTrace(QPainter& painter, const QRect& lane, const Drive& drive, int channel, double from,
               double to, double offsetMs, double yMin, double yMax) {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = drive.TableOf(c);
    const DecodedColumn& column = table.Column(c.column);
    const ColumnEnvelope& envelope = table.Envelope(c.column);
    const std::vector<qint64>& times = table.Times();
    const int width = lane.width();
    // Nothing is drawn for a zero width, an empty table, or an empty or reversed range.
    if (width <= 0 || table.Rows() == 0 || to <= from)
        return;
    const double msPerPixel = (to - from) / width;
    // Maps yMin..yMax onto the lane's height minus one pixel. The caller's lane is already inset
    // by a pixel top and bottom.
    const double yScale = (lane.height() - 1) / (yMax - yMin);
    // offsetMs shifts a compared drive's record times onto the main timeline. It is 0 for the main
    // drive.
    auto xOf = [&](qint64 t) { return lane.left() + (double(t) + offsetMs - from) / msPerPixel; };
    auto yOf = [&](double v) { return lane.bottom() - (v - yMin) * yScale; };
    // Two records are connected only when they are at most kGapMs apart and in the same segment.
    // Otherwise the line breaks.
    auto joined = [&](std::size_t a, std::size_t b) {
        return times[b] - times[a] <= PlotPainter::kGapMs &&
               drive.SegmentAt(times[a]) == drive.SegmentAt(times[b]);
    };

    std::vector<QLineF> lines;
    lines.reserve(std::size_t(width) * 2 + 2);
    // The record before the range, so the line enters from the left edge.
    std::size_t row = table.LowerBound(from - offsetMs);
    // −1 when the range starts before the drive's first record, so nothing joins in from the left.
    qint64 previous = qint64(row) - 1;
    // The average number of records per column. It is measured over the view, since the table is
    // searched in the drive's own time.
    const std::size_t perPixel = (table.LowerBound(to - offsetMs) - row) / std::size_t(width);
    if (perPixel >= 2 * ColumnEnvelope::kBlock) {
        DrawDense(painter, lane, drive, channel, from - offsetMs, msPerPixel, row, perPixel, yOf);
        return;
    }
    for (int px = 0; px < width && row < table.Rows(); ++px) {
        // The column's right edge, in the drive's own time.
        const double end = from - offsetMs + (px + 1) * msPerPixel;
        // The column's end is looked for near where the column before it ended first: a
        // search over the whole drive would touch far-apart memory for every column.
        const auto before = [](qint64 a, double b) { return double(a) < b; };
        const std::size_t near = std::min(table.Rows(), row + 4 * perPixel + 64);
        std::size_t stop =
            std::size_t(std::lower_bound(times.begin() + qsizetype(row),
                                         times.begin() + qsizetype(near), end, before) -
                        times.begin());
        if (stop == near && near < table.Rows())
            stop = std::size_t(
                std::lower_bound(times.begin() + qsizetype(near), times.end(), end, before) -
                times.begin());
        // An empty column keeps previous, so the next column's first record still joins back to
        // the last record drawn.
        if (stop == row)
            continue;
        const std::optional<double> first = column.At(row);
        // Joins the previous column's last record to this column's first, when both hold values
        // and joined() allows it.
        if (first && previous >= 0 && joined(std::size_t(previous), row)) {
            if (const std::optional<double> before = column.At(std::size_t(previous)))
                lines.emplace_back(xOf(times[std::size_t(previous)]), yOf(*before), xOf(times[row]),
                                   yOf(*first));
        }
        // Several records in one column become a vertical span from their minimum to their
        // maximum, drawn at the column's centre.
        if (stop - row > 1) {
            const ColumnEnvelope::Range r = envelope.MinMax(column, row, stop);
            if (!r.Empty()) {
                const double x = lane.left() + px + 0.5;
                lines.emplace_back(x, yOf(r.min), x, yOf(r.max));
            }
        } else if (first) {
            // A lone record still leaves a mark.
            const double x = xOf(times[row]);
            lines.emplace_back(x, yOf(*first) - 0.5, x, yOf(*first) + 0.5);
        }
        // The last record of this column, for the next join.
        previous = qint64(stop) - 1;
        row = stop;
    }
    // On to the record after the range.
    if (previous >= 0 && row < table.Rows() && joined(std::size_t(previous), row)) {
        const std::optional<double> a = column.At(std::size_t(previous));
        const std::optional<double> b = column.At(row);
        if (a && b)
            lines.emplace_back(xOf(times[std::size_t(previous)]), yOf(*a), xOf(times[row]),
                               yOf(*b));
    }
    painter.drawLines(lines.data(), int(lines.size()));
}

void PlotPainter::PaintMoments(QPainter& painter, const QRect& plot) const {
    const PlotViewState& view = *p_.view;
    auto inView = [&](double t) { return t >= view.From() && t <= view.To(); };
    painter.setFont(QFont(painter.font().family(), 8));

    // What the condition filter lets through: stretches within a pixel of each other are one.
    if (p_.passed && !p_.passed->empty()) {
        const QColor shade(60, 180, 75, 45);
        // Finds the first span that ends after the view starts. This relies on the spans being
        // sorted and in time order.
        auto it = std::lower_bound(
            p_.passed->begin(), p_.passed->end(), view.From(),
            [](const std::pair<qint64, qint64>& s, double t) { return double(s.second) <= t; });
        std::optional<std::pair<int, int>> run;
        for (; it != p_.passed->end() && double(it->first) <= view.To(); ++it) {
            const int x0 =
                int(std::floor(std::max(XOf(plot, view, double(it->first)), double(plot.left()))));
            const int x1 =
                int(std::ceil(std::min(XOf(plot, view, double(it->second)), double(plot.right()))));
            // Spans whose pixels touch or sit one pixel apart are merged. Spans at pixels 10–12
            // and 13–15 become a single fill from 10 to 15.
            if (run && x0 <= run->second + 1) {
                run->second = std::max(run->second, x1);
                continue;
            }
            if (run)
                painter.fillRect(
                    QRect(run->first, plot.top(), run->second - run->first + 1, plot.height()),
                    shade);
            run = std::pair{x0, x1};
        }
        if (run)
            painter.fillRect(
                QRect(run->first, plot.top(), run->second - run->first + 1, plot.height()), shade);
    }
    // Brushed points: a band over each run of them (points less than a second or a few
    // pixels apart make one run), so brushed stretches read as stretches at any zoom.
    if (p_.highlight && !p_.highlight->empty()) {
        // Grey, as the brushed points are dark: no quantity's colour.
        const QColor band(0, 0, 0, 40);
        // At least a second, or three pixels' worth of time. A 600000 ms view over 600 pixels
        // joins points up to 3000 ms apart.
        const double join = std::max(1000.0, 3 * view.Span() / std::max(1, plot.width()));
        // The search starts one join distance before the view, so a run that begins just off the
        // left edge is still drawn from that edge.
        auto it = std::lower_bound(p_.highlight->begin(), p_.highlight->end(),
                                   qint64(std::floor(view.From() - join)));
        while (it != p_.highlight->end() && double(*it) <= view.To() + join) {
            const qint64 first = *it;
            qint64 last = *it;
            // The run grows while each next point lies within join of the last one. This relies on
            // the points being sorted.
            while (++it != p_.highlight->end() && double(*it - last) <= join)
                last = *it;
            const double x0 = std::max(XOf(plot, view, double(first)), double(plot.left()));
            const double x1 = std::min(XOf(plot, view, double(last)), double(plot.right()));
            // Runs wholly off the view clamp to x1 < x0 and are skipped.
            if (x1 >= x0)
                painter.fillRect(QRectF(std::floor(x0), plot.top(),
                                        std::floor(x1) - std::floor(x0) + 1, plot.height()),
                                 band);
        }
    }
    // The span between the two cursors is lightly shaded.
    if (view.cursor && view.cursor2) {
        const double a = XOf(plot, view, double(*view.cursor));
        const double b = XOf(plot, view, double(*view.cursor2));
        painter.fillRect(QRectF(std::min(a, b), plot.top(), std::abs(b - a), plot.height())
                             .intersected(QRectF(plot)),
                         QColor(0, 0, 255, 20));
    }
    // Labels of events near one another take rows of their own, never overprinting; one with
    // no room left is left out (its line stays).
    const QFontMetrics metrics = painter.fontMetrics();
    std::vector<const DriveEvent*> events;
    std::vector<std::pair<double, double>> eventLabels;
    for (const DriveEvent& e : p_.drive->events) {
        if (!inView(double(e.timeMs)))
            continue;
        const double x = XOf(plot, view, double(e.timeMs));
        const double width = metrics.horizontalAdvance(e.Label());
        events.push_back(&e);
        // Positions are computed for the visible events only, so the rows from LabelRows line up
        // with the events vector by index.
        eventLabels.emplace_back(LabelLeft(x, width, plot.right()), width);
    }
    const std::vector<int> eventRows = LabelRows(eventLabels, kLabelRows);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const DriveEvent& e = *events[i];
        // Events named "disconnected" or ending in "-lost" are drawn in red. All others are green.
        const bool lost =
            e.name.endsWith(QLatin1String("-lost")) || e.name == QLatin1String("disconnected");
        const QColor colour = lost ? QColor(200, 0, 0) : QColor(0, 140, 0);
        const double x = XOf(plot, view, double(e.timeMs));
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (eventRows[i] < 0)
            continue;
        painter.setPen(colour);
        // Rows stack upward from the plot's bottom, 12 pixels apart.
        painter.drawText(QPointF(eventLabels[i].first, plot.bottom() - 3 - 12 * eventRows[i]),
                         e.Label());
    }
    if (p_.markers) {
        std::vector<std::pair<double, double>> noteLabels;
        std::vector<double> lines;
        // Both passes over the markers apply the same in-view test. This keeps i in step with
        // lines and noteRows.
        for (const DriveMarker& m : *p_.markers) {
            const double t = double(p_.drive->TimelineOf(m.segment, m.ms));
            if (!inView(t))
                continue;
            const double x = XOf(plot, view, t);
            const double width = metrics.horizontalAdvance(m.note);
            lines.push_back(x);
            noteLabels.emplace_back(LabelLeft(x, width, plot.right()), width);
        }
        const std::vector<int> noteRows = LabelRows(noteLabels, kLabelRows);
        std::size_t i = 0;
        for (const DriveMarker& m : *p_.markers) {
            if (!inView(double(p_.drive->TimelineOf(m.segment, m.ms))))
                continue;
            painter.setPen(QPen(QColor(0, 0, 180), 1));
            painter.drawLine(QPointF(lines[i], plot.top()), QPointF(lines[i], plot.bottom()));
            if (noteRows[i] >= 0)
                painter.drawText(QPointF(noteLabels[i].first, plot.top() + 26 + 12 * noteRows[i]),
                                 m.note);
            ++i;
        }
    }
    // The second cursor is dashed grey. The main cursor is drawn after it in solid black, so it
    // stays on top.
    if (view.cursor2 && inView(double(*view.cursor2))) {
        const double x = XOf(plot, view, double(*view.cursor2));
        painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    if (view.cursor && inView(double(*view.cursor))) {
        const double x = XOf(plot, view, double(*view.cursor));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

void PlotPainter::PaintAxis(QPainter& painter, const QRect& plot) const {
    const PlotViewState& view = *p_.view;
    painter.setFont(QFont(painter.font().family(), 8));
    const QFontMetrics metrics = painter.fontMetrics();
    // Wide enough for the longest since-start label, plus a 12-pixel gap.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 12;
    const double msPerPixel = view.Span() / std::max(1, plot.width());
    qint64 step = kSteps[std::size(kSteps) - 1];
    // Takes the smallest step whose pixel width fits a label. If labelWidth were 80 at 1000 ms per
    // pixel, 60000 would fall short and 120000 would be taken. When no step fits, it stays at the
    // largest step, one day.
    for (qint64 s : kSteps)
        if (double(s) / msPerPixel >= labelWidth) {
            step = s;
            break;
        }
    // Milliseconds appear only when ticks are less than a second apart.
    const bool withMs = step < 1000;
    const int rowSince = plot.bottom() + 14;
    const int rowWall = plot.bottom() + 28;
    painter.setPen(Qt::darkGray);
    // Captions of the two rows, written in the left margin.
    painter.drawText(QRect(0, rowSince - 10, kLeft - 4, 12), Qt::AlignRight,
                     QStringLiteral("от начала"));
    painter.drawText(QRect(0, rowWall - 10, kLeft - 4, 12), Qt::AlignRight,
                     QStringLiteral("время"));
    // A label centred on its tick, kept clear of the rows' captions on the left and of the
    // picture's right edge; one that would then overlap the label before it is left out.
    const double edge = double(plot.right() + kRight);
    auto draw = [&](double x, int row, const QString& text, double& lastRight) {
        double left = x - labelWidth / 2.0;
        Qt::Alignment align = Qt::AlignHCenter;
        if (left < plot.left()) {
            left = plot.left();
            align = Qt::AlignLeft;
        } else if (left + labelWidth > edge) {
            left = edge - labelWidth;
            align = Qt::AlignRight;
        }
        if (left < lastRight)
            return;
        lastRight = left + labelWidth;
        painter.drawText(QRectF(left, row - 10, labelWidth, 12), align, text);
    };
    double sinceRight = -1e9;
    // Ticks fall on round multiples of the step in time since the drive's start.
    for (qint64 t = qint64(std::ceil(view.From() / double(step))) * step; double(t) <= view.To();
         t += step) {
        const double x = XOf(plot, view, double(t));
        painter.setPen(QColor(180, 180, 180));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        painter.setPen(Qt::black);
        draw(x, rowSince, SinceStartText(t, withMs), sinceRight);
    }
    // The recorded clock on ticks of its own: round times of each joined recording's clock
    // (where two recordings meet, the later one's first tick may crowd in and is left out).
    double wallRight = -1e9;
    for (const Tick& tick : WallTicks(*p_.drive, view.From(), view.To(), step, withMs)) {
        const double x = XOf(plot, view, double(tick.timeMs));
        painter.setPen(QColor(180, 180, 180));
        painter.drawLine(QPointF(x, rowWall - 12), QPointF(x, rowWall - 9));
        painter.setPen(Qt::black);
        draw(x, rowWall, tick.text, wallRight);
    }
}

std::vector<PlotPainter::Tick> PlotPainter::WallTicks(const Drive& drive, double from, double to,
                                                      qint64 stepMs, bool withMs) {
    std::vector<Tick> ticks;
    const QString format = withMs ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss");
    for (std::size_t i = 0; i < drive.segments.size(); ++i) {
        const DriveSegment& s = drive.segments[i];
        // Segments without a valid start time get no clock ticks.
        if (!s.startedAt.isValid() || stepMs <= 0)
            continue;
        // A segment's clock runs until one millisecond before the next segment starts. The last
        // segment runs to its end or to the view's end, whichever is later.
        const double end = i + 1 < drive.segments.size()
                               ? double(drive.segments[i + 1].timelineStartMs - 1)
                               : std::max(double(s.EndMs()), to);
        const double first = std::max(from, double(s.timelineStartMs));
        const double last = std::min(to, end);
        if (first > last)
            continue;
        // The clock as it reads (its own UTC offset) in milliseconds, at the segment's start.
        const qint64 clock0 =
            s.startedAt.toMSecsSinceEpoch() + qint64(s.startedAt.offsetFromUtc()) * 1000;
        // The clock reading at the first visible moment of the segment.
        const qint64 firstClock = clock0 + qint64(std::ceil(first)) - s.timelineStartMs;
        // Rounds up to the next multiple of the step. With a 5000 ms step, 37207300 becomes
        // 37210000.
        qint64 clock = (firstClock + stepMs - 1) / stepMs * stepMs;
        for (; double(clock - clock0 + s.timelineStartMs) <= last; clock += stepMs) {
            const qint64 t = clock - clock0 + s.timelineStartMs;
            // The text comes from startedAt itself, so it shows the same local reading that clock0
            // was rounded in.
            ticks.push_back({t, s.startedAt.addMSecs(t - s.timelineStartMs).toString(format)});
        }
    }
    return ticks;
}

std::vector<int> PlotPainter::LabelRows(const std::vector<std::pair<double, double>>& labels,
                                        int rows) {
    constexpr double kSpace = 6;
    // Each row remembers where its last label ends. With no rows, every label gets −1.
    std::vector<double> rowEnd(std::size_t(std::max(rows, 0)), -1e18);
    std::vector<int> placed;
    placed.reserve(labels.size());
    for (const auto& [left, width] : labels) {
        int row = -1;
        // Greedy placement in the labels' given order: each label takes the first row whose last
        // label ends at least 6 pixels before it. The result is −1 when no row has room. With two
        // rows, labels (0,50), (30,40) and (60,20) land in rows 0, 1 and 0.
        for (std::size_t r = 0; r < rowEnd.size() && row < 0; ++r)
            if (left >= rowEnd[r] + kSpace)
                row = int(r);
        if (row >= 0)
            rowEnd[std::size_t(row)] = left + width;
        placed.push_back(row);
    }
    return placed;
}

double PlotPainter::LabelLeft(double x, double width, double right) {
    // A label goes 3 pixels right of its line, or 3 pixels left of it when it would pass the right
    // edge. At x = 990 with width 40 and right 1000, its left is 947.
    return x + 3 + width > right ? x - 3 - width : x + 3;
}
