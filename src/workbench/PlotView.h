#pragma once

#include "workbench/PlotPainter.h"

#include <QPoint>
#include <QWidget>
#include <optional>

class PlotViewState;

// The time plot on screen. The wheel zooms around the pointer, a drag pans, a drag with the
// right button (or Ctrl) zooms into the dragged span, a click puts the cursor there and a
// Shift+click the second cursor; the arrow keys step the cursor record by record, Home shows
// the whole drive, a double-click asks the replay to go there. With a second drive overlaid,
// a drag with Shift moves that drive along the time axis.
class PlotView : public QWidget {
    Q_OBJECT
public:
    PlotView(PlotViewState& view, QWidget* parent = nullptr);

    void SetPicture(const PlotPicture& picture);
    const PlotPicture& Picture() const { return picture_; }
    QRect PlotArea() const { return PlotPainter::PlotArea(rect()); }
    // The timeline moment under a horizontal position of the widget.
    qint64 TimeAtX(int x) const;
    int XOf(qint64 t) const;

signals:
    // The range, the lanes or a cursor changed.
    void ViewChanged();
    void SeekRequested(qint64 timeMs);
    // The overlaid drive dragged by this many milliseconds.
    void ComparisonDragged(double byMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StepCursor(int direction);

    PlotViewState& view_;
    PlotPicture picture_;
    std::optional<QPoint> pressed_;
    bool zoomDrag_ = false;
    bool comparisonDrag_ = false;
    bool moved_ = false;
    int lastX_ = 0;
    int dragX_ = 0;
};
