#pragma once

#include <QWidget>

class Drive;
class PlotViewState;

// The whole drive in a strip under the plot, the visible range marked on it: drag the mark
// to move the range, click beside it to centre the range there, turn the wheel to widen it.
class RangeSelector : public QWidget {
    Q_OBJECT
public:
    RangeSelector(PlotViewState& view, QWidget* parent = nullptr);
    void SetDrive(const Drive* drive);

signals:
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double TimeAt(double x) const;
    double XOf(double t) const;
    void CentreAt(double x);

    PlotViewState& view_;
    const Drive* drive_ = nullptr;
};
