/*
 * Turns mouse, wheel and key events on the plot widget into changes of the shared PlotViewState,
 * and repaints through PlotPainter. A press records where the drag starts and which kind it is
 * (zoom, comparison or pan). Moves act only once the pointer has left the click slop. The release
 * then either applies the zoom span or, for a click, sets a cursor. A change of range or cursor is
 * followed by update() and ViewChanged(), and pixel/time mapping goes through PlotPainter with the
 * same plot area the painter uses.
 */
#include "workbench/PlotView.h"

#include "workbench/Drive.h"
#include "workbench/PlotViewState.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {
// One notch of the wheel.
constexpr double kZoomStep = 0.8;
// A press that moves less than this is a click.
constexpr int kClickSlop = 3;
} // namespace

PlotView::PlotView(PlotViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("WorkbenchPlot"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(300, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotView::SetPicture(const PlotPicture& picture) {
    picture_ = picture;
    // Whatever view the caller's picture names is replaced by this widget's own state, so the
    // painter draws the range this widget edits.
    picture_.view = &view_;
    update();
}

qint64 PlotView::TimeAtX(int x) const {
    return qint64(std::llround(PlotPainter::TimeAt(PlotArea(), view_, x)));
}

int PlotView::XOf(qint64 t) const {
    return int(std::lround(PlotPainter::XOf(PlotArea(), view_, double(t))));
}

void PlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PlotPainter(picture_).Paint(painter, rect());
    // The zoom band shows only for a right-button or Ctrl drag that has passed the slop. It spans
    // from the press x to the latest dragX_, painted over the plot.
    if (pressed_ && zoomDrag_ && moved_) {
        const QRect plot = PlotArea();
        painter.fillRect(QRect(QPoint(std::min(pressed_->x(), dragX_), plot.top()),
                               QPoint(std::max(pressed_->x(), dragX_), plot.bottom())),
                         QColor(0, 120, 215, 50));
    }
}

void PlotView::wheelEvent(QWheelEvent* event) {
    // One standard wheel notch is 120 units. A delta of 240 gives 2 notches and a factor of 0.8² =
    // 0.64 (zoom in), while -120 gives 1/0.8 = 1.25 (zoom out); fine-grained devices may give
    // fractions.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    view_.ZoomAt(double(TimeAtX(int(event->position().x()))), std::pow(kZoomStep, notches));
    update();
    emit ViewChanged();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->pos();
    lastX_ = dragX_ = event->pos().x();
    moved_ = false;
    // A zoom drag takes precedence; Shift makes a comparison drag only when a second drive is
    // overlaid, and any other drag pans.
    zoomDrag_ = event->button() == Qt::RightButton || (event->modifiers() & Qt::ControlModifier);
    comparisonDrag_ = !zoomDrag_ && picture_.comparison && (event->modifiers() & Qt::ShiftModifier);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    // Only horizontal movement counts. Once moved_ is set it stays set until the next press, so
    // coming back within the slop still drags.
    if (std::abs(event->pos().x() - pressed_->x()) > kClickSlop)
        moved_ = true;
    if (!moved_)
        return;
    if (zoomDrag_) {
        dragX_ = event->pos().x();
        update();
        return;
    }
    // Converts pixels to milliseconds at the current zoom; e.g. a 10 s span over 1000 px gives 10
    // ms per pixel. max(1, ...) avoids dividing by a zero width.
    const double msPerPixel = view_.Span() / std::max(1, PlotArea().width());
    if (comparisonDrag_) {
        const int dx = event->pos().x() - lastX_;
        lastX_ = event->pos().x();
        // Nothing moves here; the owner gets the increment since the last move (lastX_) and must
        // shift the overlaid drive itself.
        emit ComparisonDragged(dx * msPerPixel);
        return;
    }
    // Negated because dragging right brings earlier moments into view: 50 px to the right at 10
    // ms/px pans by -500 ms.
    view_.Pan(-(event->pos().x() - lastX_) * msPerPixel);
    lastX_ = event->pos().x();
    update();
    emit ViewChanged();
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPoint from = *pressed_;
    pressed_.reset();
    if (moved_ && zoomDrag_) {
        // SetRange swaps reversed ends and widens too-narrow spans, so a leftward drag works as
        // well.
        view_.SetRange(double(TimeAtX(from.x())), double(TimeAtX(event->pos().x())));
    } else if (!moved_) {
        const qint64 t = TimeAtX(event->pos().x());
        if (event->modifiers() & Qt::ShiftModifier)
            view_.cursor2 = t;
        else
            view_.cursor = t;
    }
    update();
    emit ViewChanged();
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event) {
    // pressed_ is not set here, so the release that Qt sends after a double-click returns early.
    const qint64 t = TimeAtX(event->pos().x());
    view_.cursor = t;
    update();
    emit ViewChanged();
    emit SeekRequested(t);
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        StepCursor(-1);
        break;
    case Qt::Key_Right:
        StepCursor(1);
        break;
    case Qt::Key_Home:
        view_.ShowAll();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Keyboard zoom centres on the main cursor when there is one, else on the middle of the
        // range.
        view_.ZoomAt(view_.cursor ? double(*view_.cursor) : (view_.From() + view_.To()) / 2,
                     kZoomStep);
        break;
    case Qt::Key_Minus:
        view_.ZoomAt(view_.cursor ? double(*view_.cursor) : (view_.From() + view_.To()) / 2,
                     1 / kZoomStep);
        break;
    default:
        // Unhandled keys go to QWidget; the return skips the repaint and signal.
        QWidget::keyPressEvent(event);
        return;
    }
    update();
    emit ViewChanged();
}

// The cursor goes to the next record of the quantities on view; the range follows it.
void PlotView::StepCursor(int direction) {
    if (!picture_.drive)
        return;
    // With no cursor, stepping starts from the range's left edge.
    const qint64 from = view_.cursor ? *view_.cursor : qint64(view_.From());
    const std::optional<qint64> next = picture_.drive->StepFrom(from, direction, view_.Channels());
    if (!next)
        return;
    view_.cursor = *next;
    // The range is recentred on the cursor only when the cursor leaves it; Pan clamps at the
    // drive's ends, so there the cursor lands off-centre. Repaint and signal come from
    // keyPressEvent.
    if (double(*next) < view_.From() || double(*next) > view_.To())
        view_.Pan(double(*next) - (view_.From() + view_.To()) / 2);
}
