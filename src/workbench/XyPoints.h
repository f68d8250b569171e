#pragma once

#include <QRectF>
#include <QtGlobal>
#include <vector>

class Drive;

// One quantity against another over a range of the timeline, for the XY view: a point per
// record of the x quantity, paired with the y quantity's record at that moment (its latest at
// or before it, when not older than kPairMs), coloured by a third quantity or by time.
struct XyPoint {
    double x = 0;
    double y = 0;
    double colour = 0; // the colour quantity's value, or the time when coloured by time
    qint64 timeMs = 0;
};

namespace XyPoints {

// A y record older than this is no partner for an x record (a gap in the polling).
constexpr qint64 kPairMs = 2000;

// colourChannel < 0 colours by time.
std::vector<XyPoint> Build(const Drive& drive, int xChannel, int yChannel, int colourChannel,
                           qint64 fromMs, qint64 toMs);

// The times of the points inside an area of the XY plane (edges included), in time order.
std::vector<qint64> Brush(const std::vector<XyPoint>& points, const QRectF& area);

} // namespace XyPoints
