#pragma once

#include "workbench/MarkersFile.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <utility>
#include <vector>

class Drive;
class PlotViewState;
struct ComputedTrace;
class QPainter;

// Everything one picture of the time plot shows.
struct PlotPicture {
    const Drive* drive = nullptr;
    const PlotViewState* view = nullptr;
    // A second drive on the same lanes: its moment t is drawn at t + comparisonOffsetMs.
    const Drive* comparison = nullptr;
    double comparisonOffsetMs = 0;
    const std::vector<DriveMarker>* markers = nullptr;
    // Moments brushed in the XY view, in time order.
    const std::vector<qint64>* highlight = nullptr;
    // What the condition filter lets through, shaded: [begin, end) stretches in time order.
    const std::vector<std::pair<qint64, qint64>>* passed = nullptr;
    // Computed quantities, each on a lane of its own under the drive's.
    const std::vector<ComputedTrace>* computed = nullptr;
};

// Draws the time plot: one lane per group of quantities, each quantity's name with its value
// at the cursor, a trace drawn as the smallest and largest value of each pixel column (so a
// single record's peak shows at any zoom) joined from column to column, the drive's events,
// the user's markers, both cursors and the time axis in recorded wall-clock time and in time
// since the start. Its cost depends on the picture's width, not on the drive's length.
class PlotPainter {
public:
    static constexpr int kLeft = 64; // the value axis' labels
    static constexpr int kRight = 8;
    static constexpr int kTop = 4;
    static constexpr int kBottom = 36; // two rows of time labels
    static constexpr int kHeader = 16; // a lane's names and values
    static constexpr int kLaneGap = 4;
    // Records further apart than this are not joined (the link was down).
    static constexpr qint64 kGapMs = 5000;
    // Rows the labels of events (and of markers) may take.
    static constexpr int kLabelRows = 3;

    explicit PlotPainter(const PlotPicture& picture) : p_(picture) {}

    void Paint(QPainter& painter, const QRect& area) const;

    // The lanes' area within a picture's area.
    static QRect PlotArea(const QRect& area);
    // Where lane i of n lies.
    static QRect LaneRect(const QRect& plot, int lane, int lanes);
    static double TimeAt(const QRect& plot, const PlotViewState& view, double x);
    static double XOf(const QRect& plot, const PlotViewState& view, double t);

    // The colour of the k-th quantity on view, and of a compared drive's.
    static QColor TraceColour(int k);
    static QColor ComparisonColour(int k);
    // "01:02:03" since the start; milliseconds shown when the span asks for them.
    static QString SinceStartText(qint64 ms, bool withMs = false);

    // The wall-clock ticks of [from, to] every stepMs: round times of each segment's own clock
    // (a joined recording starts at an odd moment of the timeline), with their texts.
    struct Tick {
        qint64 timeMs;
        QString text;
    };
    static std::vector<Tick> WallTicks(const Drive& drive, double from, double to, qint64 stepMs,
                                       bool withMs);
    // Rows for labels that start at `left` and are `width` wide, in order of left: each takes
    // the first of `rows` rows where it clears the label before it; -1 where none is free
    // (the label is left out rather than printed over another).
    static std::vector<int> LabelRows(const std::vector<std::pair<double, double>>& labels,
                                      int rows);
    // Where a label for a line at x starts: right of the line, or left of it when it would
    // pass the right edge.
    static double LabelLeft(double x, double width, double right);

private:
    void PaintLane(QPainter& painter, const QRect& lane, const std::vector<int>& channels,
                   int firstColour) const;
    void PaintAxis(QPainter& painter, const QRect& plot) const;
    void PaintMoments(QPainter& painter, const QRect& plot) const;

    const PlotPicture& p_;
};

// One quantity's trace over a lane: min/max per pixel column, joined between columns.
void DrawTrace(QPainter& painter, const QRect& lane, const Drive& drive, int channel, double from,
               double to, double offsetMs, double yMin, double yMax);
