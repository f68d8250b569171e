/*
 * Draws the whole drive in a strip that uses PlotPainter's left and right margins, with the
 * visible range shaded, and edits the shared PlotViewState. TimeAt and XOf map linearly between
 * strip x and time over [0, max(extent, kMinSpanMs)]. A press or a left-button drag centres the
 * range on the pointer, keeping its span, and the wheel zooms around the range's middle. Each
 * change repaints and emits ViewChanged.
 */
#include "workbench/RangeSelector.h"

#include "workbench/Drive.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

RangeSelector::RangeSelector(PlotViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("WorkbenchRange"));
    setFixedHeight(48);
}

void RangeSelector::SetDrive(const Drive* drive) {
    drive_ = drive;
    update();
}

double RangeSelector::TimeAt(double x) const {
    // With a 1072 px widget the strip is 1000 px, and a 60000 ms drive gives 60 ms per pixel, so x
    // = 564 is 30000 ms. max(1, ...) guards a widget narrower than the margins.
    const double width = std::max(1, this->width() - PlotPainter::kLeft - PlotPainter::kRight);
    return (x - PlotPainter::kLeft) * std::max(view_.ExtentMs(), PlotViewState::kMinSpanMs) / width;
}

double RangeSelector::XOf(double t) const {
    const double width = std::max(1, this->width() - PlotPainter::kLeft - PlotPainter::kRight);
    return PlotPainter::kLeft + t * width / std::max(view_.ExtentMs(), PlotViewState::kMinSpanMs);
}

void RangeSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(248, 248, 248));
    const QRect strip(PlotPainter::kLeft, 2, width() - PlotPainter::kLeft - PlotPainter::kRight,
                      height() - 4);
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(strip.adjusted(0, 0, -1, -1));
    if (!drive_)
        return;
    // The first quantity of each lane, faint, over the whole drive.
    const double end = std::max(view_.ExtentMs(), PlotViewState::kMinSpanMs);
    int k = 0;
    for (const auto& lane : view_.Lanes()) {
        // PlotViewState never keeps an empty lane, so front() is valid.
        const int c = lane.front();
        const WorkbenchChannel& ch = WorkbenchChannels::All()[std::size_t(c)];
        const RecordTable& table = drive_->TableOf(ch);
        // The min and max over all rows set the vertical scale.
        const auto r = table.Envelope(ch.column).MinMax(table.Column(ch.column), 0, table.Rows());
        if (!r.Empty()) {
            QColor colour = PlotPainter::TraceColour(k);
            colour.setAlpha(110);
            painter.setPen(colour);
            // A flat trace (min == max) gets ±1 so its scale has height.
            const double pad = r.max > r.min ? 0 : 1;
            DrawTrace(painter, strip.adjusted(1, 2, -1, -2), *drive_, c, 0, end, 0, r.min - pad,
                      r.max + pad);
        }
        // Advancing k by the lane's size gives each faint trace the colour index its quantity has
        // in the lane-by-lane order.
        k += int(lane.size());
    }
    const QRectF window(QPointF(XOf(view_.From()), strip.top()),
                        QPointF(XOf(view_.To()), strip.bottom()));
    painter.fillRect(window, QColor(0, 120, 215, 45));
    painter.setPen(QColor(0, 120, 215));
    painter.drawRect(window.adjusted(0, 0, -1, 0));
}

void RangeSelector::CentreAt(double x) {
    const double span = view_.Span();
    const double centre = TimeAt(x);
    // SetRange clamps, so near the drive's ends the range is not centred on the pointer.
    view_.SetRange(centre - span / 2, centre + span / 2);
    update();
    emit ViewChanged();
}

void RangeSelector::mousePressEvent(QMouseEvent* event) {
    // Any press, even on the mark itself, recentres the range on the pointer.
    CentreAt(event->position().x());
}

void RangeSelector::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        CentreAt(event->position().x());
}

void RangeSelector::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    // Same 0.8 per notch as the plot's wheel, but centred on the range's middle rather than the
    // pointer.
    view_.ZoomAt((view_.From() + view_.To()) / 2, std::pow(0.8, notches));
    update();
    emit ViewChanged();
}
