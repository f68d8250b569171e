#pragma once

#include "workbench/XyPoints.h"

#include <QColor>
#include <QWidget>
#include <optional>

class Drive;
class QComboBox;
class QPainter;
class QTimer;

// The scatter itself: points coloured from blue (low) to red (high); a drag brushes the points
// in its rectangle, a click clears the brush.
class XyPlot : public QWidget {
    Q_OBJECT
public:
    explicit XyPlot(QWidget* parent = nullptr);
    // colourCaption names what the colours stand for; colourIsTime: the drive's time.
    void SetPoints(std::vector<XyPoint> points, const QString& xCaption, const QString& yCaption,
                   const QString& colourCaption = QString(), bool colourIsTime = true);
    // Brushed points are drawn in this colour: no trace's and none of the colour ramp's.
    static QColor BrushedColour() { return QColor(0, 0, 0); }
    // The colour legend's bar: the highest value's colour at its top, the lowest's at its foot.
    QRect LegendRect() const;
    const std::vector<XyPoint>& Points() const { return points_; }
    // Brushes the points inside an area of the XY plane, as a drag over it does.
    void BrushArea(const QRectF& area);
    void ClearBrush();
    // The XY plane's area under a widget rectangle.
    QRectF AreaOf(const QRect& widgetRect) const;
    QRect PlotRect() const;

signals:
    // The moments of the brushed points, in time order; empty when the brush was cleared.
    void Brushed(const std::vector<qint64>& times);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF ToScreen(double x, double y) const;
    void PaintLegend(QPainter& painter) const;

    std::vector<XyPoint> points_;
    QString xCaption_;
    QString yCaption_;
    QString colourCaption_;
    bool colourIsTime_ = true;
    double xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1, cMin_ = 0, cMax_ = 1;
    std::optional<QRectF> brush_; // in XY values
    std::optional<QPoint> pressed_;
    QPoint dragTo_;
};

// Any quantity against any other over the visible range, coloured by a third or by time.
class ComputedQuantities;
class ConditionFilter;

class XyView : public QWidget {
    Q_OBJECT
public:
    explicit XyView(QWidget* parent = nullptr);

    void SetDrive(const Drive* drive);
    // The range of the time plot to take the points from. The points are taken anew once the
    // range rests for kSettleMs, so a run of wheel turns costs one rebuild.
    static constexpr int kSettleMs = 60;
    void SetRange(qint64 fromMs, qint64 toMs);
    // Only the points the filter lets through (none: all); taken anew at once.
    void SetFilter(const ConditionFilter* filter);
    // The computed quantities offered after the drive's own (null: none); the choice is kept
    // while its name is still there.
    void SetComputed(const ComputedQuantities* computed);
    // Quantity names; colourBy empty colours by time.
    void Choose(const QString& x, const QString& y, const QString& colourBy = QString());
    XyPlot* Plot() const { return plot_; }

signals:
    void Brushed(const std::vector<qint64>& times);

private:
    void Rebuild();

    const Drive* drive_ = nullptr;
    const ConditionFilter* filter_ = nullptr;
    const ComputedQuantities* computed_ = nullptr;
    qint64 from_ = 0;
    qint64 to_ = 0;
    QComboBox* x_;
    QComboBox* y_;
    QComboBox* colour_;
    XyPlot* plot_;
    QTimer* settle_;
};
