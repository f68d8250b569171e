#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class Drive;
class QPainter;
struct ExpressionSeries;
struct PlotPicture;

// A computed quantity on a lane of its own under the drive's quantities: its values per
// pixel column (smallest to largest, joined to the next column while the records follow on)
// and drive B's in a dashed, muted line; its name with the values at the cursor.
struct ComputedTrace {
    QString name;
    QString caption;
    QString unit;
    const ExpressionSeries* a = nullptr; // over the picture's drive
    const ExpressionSeries* b = nullptr; // over the compared drive, or null
};

void PaintComputedLane(QPainter& painter, const QRect& lane, const PlotPicture& picture,
                       const ComputedTrace& trace, const QColor& colour);
