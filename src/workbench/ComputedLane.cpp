/*
 * Paints one lane of a computed quantity. Trace A runs over the drive, and trace B, when there is
 * a comparison drive, over that drive shifted by comparisonOffsetMs. Columns reduces each series
 * to one min–max column per pixel. DrawColumns draws each column as a vertical line and joins
 * neighbouring columns while their records follow on. Both traces share one y range and one set of
 * grid lines. The header shows the caption with the values at the cursor, B's value, and their
 * difference.
 */
#include "workbench/ComputedLane.h"

#include "pages/NumberText.h"
#include "workbench/Drive.h"
#include "workbench/ExpressionSeries.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"
#include "workbench/ValueAxis.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// firstRow and lastRow are the first and last rows in the column with a number (not NaN); they are
// used to join columns.
struct Column {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::size_t firstRow = 0;
    std::size_t lastRow = 0;
    bool Empty() const { return min > max; }
};

// The series' values per pixel column of [from, to] (its own timeline moved by offsetMs):
// each column's rows found by their times, their extremes from the series' blocks.
std::vector<Column> Columns(const ExpressionSeries& s, double from, double to, double offsetMs,
                            int width) {
    std::vector<Column> columns(std::size_t(std::max(0, width)));
    if (!s.table || width <= 0 || to <= from)
        return columns;
    // For example, a view of 0–10000 ms over 500 pixels gives 20 ms per pixel.
    const double msPerPixel = (to - from) / width;
    // Rows are found in the series' own time, so view times are moved back by offsetMs.
    std::size_t row = s.table->LowerBound(from - offsetMs);
    // The half millisecond takes in a record lying exactly at the view's end.
    const std::size_t end = s.table->LowerBound(to - offsetMs + 0.5);
    for (int px = 0; px < width && row < end; ++px) {
        // The last pixel takes all remaining rows, so rounding in the per-pixel step never drops
        // the tail.
        const std::size_t stop =
            px + 1 == width
                ? end
                : std::min(end, s.table->LowerBound(from - offsetMs + (px + 1) * msPerPixel));
        // A pixel with no rows stays empty, and row does not move.
        if (stop <= row)
            continue;
        Column& c = columns[std::size_t(px)];
        const auto [low, high] = s.MinMax(row, stop);
        c.min = low;
        c.max = high;
        // A column with any number holds at least one non-NaN row, so both scans stop inside [row,
        // stop).
        if (!c.Empty()) {
            c.firstRow = row;
            while (std::isnan(s.At(c.firstRow)))
                ++c.firstRow;
            c.lastRow = stop - 1;
            while (std::isnan(s.At(c.lastRow)))
                --c.lastRow;
        }
        row = stop;
    }
    return columns;
}

void DrawColumns(QPainter& painter, const QRect& lane, const std::vector<Column>& columns,
                 const ExpressionSeries& s, const Drive& drive, double yMin, double yMax) {
    const double scale = (lane.height() - 1) / (yMax - yMin);
    auto yOf = [&](double v) { return lane.bottom() - (v - yMin) * scale; };
    const std::vector<qint64>& times = s.table->Times();
    std::vector<QLineF> lines;
    const Column* previous = nullptr;
    int previousPx = 0;
    for (int px = 0; px < int(columns.size()); ++px) {
        const Column& c = columns[std::size_t(px)];
        if (c.Empty())
            continue;
        const double x = lane.left() + px + 0.5;
        // When min equals max, the line is stretched by half a pixel each way, so a flat column
        // still shows.
        lines.emplace_back(x, yOf(c.min) - (c.min == c.max ? 0.5 : 0), x,
                           yOf(c.max) + (c.min == c.max ? 0.5 : 0));
        // Joined to the column before while the records follow on.
        if (previous) {
            const qint64 t0 = times[previous->lastRow];
            const qint64 t1 = times[c.firstRow];
            const double a = s.At(previous->lastRow);
            const double b = s.At(c.firstRow);
            // Joined only when the rows are adjacent, no more than kGapMs apart and in the same
            // segment of the drive; otherwise the trace breaks.
            if (c.firstRow == previous->lastRow + 1 && t1 - t0 <= PlotPainter::kGapMs &&
                drive.SegmentAt(t0) == drive.SegmentAt(t1))
                lines.emplace_back(lane.left() + previousPx + 0.5, yOf(a), x, yOf(b));
        }
        previous = &c;
        previousPx = px;
    }
    painter.drawLines(lines.data(), int(lines.size()));
}

QString ValueText(double v, const QString& unit) {
    // Twelve significant digits drop floating-point noise, e.g. 0.30000000000000004 prints as 0.3.
    const QString number = NumberText(QByteArray::number(v, 'g', 12).toDouble());
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

} // namespace

void PaintComputedLane(QPainter& painter, const QRect& lane, const PlotPicture& picture,
                       const ComputedTrace& trace, const QColor& colour) {
    const PlotViewState& view = *picture.view;
    const QRect traces = lane.adjusted(0, PlotPainter::kHeader, 0, 0);
    painter.setPen(QColor(200, 200, 200));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(traces.adjusted(0, 0, -1, -1));
    // Two pixels fewer for the frame's left and right lines.
    const int width = traces.width() - 2;
    std::vector<Column> a, b;
    if (trace.a)
        a = Columns(*trace.a, view.From(), view.To(), 0, width);
    if (trace.b && picture.comparison)
        b = Columns(*trace.b, view.From(), view.To(), picture.comparisonOffsetMs, width);
    double yMin = std::numeric_limits<double>::infinity();
    double yMax = -yMin;
    for (const auto* columns : {&a, &b})
        for (const Column& c : *columns)
            if (!c.Empty()) {
                yMin = std::min(yMin, c.min);
                yMax = std::max(yMax, c.max);
            }
    // With no values at all, a 0–1 range keeps the axis drawable.
    if (yMin > yMax) {
        yMin = 0;
        yMax = 1;
    }
    ValueAxis::Pad(yMin, yMax);

    const int inner = traces.height() - 2;
    // About one grid line per 30 pixels of height, and at least one.
    const double step = ValueAxis::NiceStep(yMax - yMin, std::max(1, inner / 30));
    // For example, a step of 0.05 gives ceil(1.30) = 2 decimals; never more than 6.
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
    painter.setFont(QFont(painter.font().family(), 8));
    for (double v = std::ceil(yMin / step) * step; v <= yMax; v += step) {
        const double y = traces.bottom() - (v - yMin) / (yMax - yMin) * inner;
        painter.setPen(QColor(235, 235, 235));
        painter.drawLine(QPointF(traces.left() + 1, y), QPointF(traces.right() - 1, y));
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(0, y - 7, PlotPainter::kLeft - 4, 14),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(std::abs(v) < step / 1e6 ? 0 : v, 'f', decimals));
    }

    const QRect area = traces.adjusted(1, 1, -1, -1);
    painter.save();
    painter.setClipRect(area);
    // B is drawn first, dashed and paler (a third of the saturation, 40 brighter), so A lies on
    // top.
    if (!b.empty()) {
        QColor muted = QColor::fromHsv(colour.hsvHue(), colour.hsvSaturation() / 3,
                                       std::min(255, colour.value() + 40));
        painter.setPen(QPen(muted, 1, Qt::DashLine));
        DrawColumns(painter, area, b, *trace.b, *picture.comparison, yMin, yMax);
    }
    if (!a.empty()) {
        painter.setPen(QPen(colour, 1));
        DrawColumns(painter, area, a, *trace.a, *picture.drive, yMin, yMax);
    }
    painter.restore();

    QString text = trace.caption;
    if (view.cursor && trace.a) {
        // The cursor's value comes from A on the main drive; "—" when there is none.
        const std::optional<double> v = trace.a->ValueAt(*picture.drive, *view.cursor);
        text += QStringLiteral(": ") + (v ? ValueText(*v, trace.unit) : QStringLiteral("—"));
        if (trace.b && picture.comparison) {
            // The cursor is moved into B's time and looked up only within [0, EndMs].
            const double tb = double(*view.cursor) - picture.comparisonOffsetMs;
            std::optional<double> w;
            if (tb >= 0 && tb <= double(picture.comparison->EndMs()))
                w = trace.b->ValueAt(*picture.comparison, qint64(std::llround(tb)));
            text += QStringLiteral(" (B: ") + (w ? ValueText(*w, trace.unit) : QStringLiteral("—"));
            // The difference needs both values; a positive one gets an explicit plus, while a
            // negative one carries its own sign.
            if (v && w)
                text += QStringLiteral(", A−B: ") +
                        (*v - *w > 0 ? QStringLiteral("+") : QString()) +
                        ValueText(*v - *w, trace.unit);
            text += QLatin1Char(')');
        }
    } else if (!trace.unit.isEmpty()) {
        // Without a cursor or trace A, only the unit follows the caption.
        text += QStringLiteral(", ") + trace.unit;
    }
    painter.setFont(QFont(painter.font().family(), 9));
    painter.setPen(colour);
    painter.drawText(QRect(lane.left() + 2, lane.top(), lane.width() - 4, PlotPainter::kHeader),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}
