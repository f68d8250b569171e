#include "workbench/XyView.h"

#include "workbench/ComputedQuantities.h"
#include "workbench/ConditionFilter.h"
#include "workbench/Drive.h"
#include "workbench/PlotPainter.h"
#include "workbench/XyComputed.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kMargin = 40;
constexpr int kLegend = 64; // the colour legend right of the points

QColor Ramp(double share) {
    // Blue for the lowest, red for the highest.
    const int hue = int(240 * (1 - std::clamp(share, 0.0, 1.0)));
    return QColor::fromHsv(hue, 220, 210);
}

void Widen(double& lo, double& hi) {
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    const double pad = (hi - lo) * 0.04;
    lo -= pad;
    hi += pad;
}

} // namespace

XyPlot::XyPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchXyPlot"));
    setMinimumSize(200, 160);
}

void XyPlot::SetPoints(std::vector<XyPoint> points, const QString& xCaption,
                       const QString& yCaption, const QString& colourCaption, bool colourIsTime) {
    points_ = std::move(points);
    xCaption_ = xCaption;
    yCaption_ = yCaption;
    colourCaption_ = colourCaption;
    colourIsTime_ = colourIsTime;
    if (!points_.empty()) {
        auto [xl, xh] =
            std::minmax_element(points_.begin(), points_.end(),
                                [](const XyPoint& a, const XyPoint& b) { return a.x < b.x; });
        auto [yl, yh] =
            std::minmax_element(points_.begin(), points_.end(),
                                [](const XyPoint& a, const XyPoint& b) { return a.y < b.y; });
        auto [cl, ch] = std::minmax_element(
            points_.begin(), points_.end(),
            [](const XyPoint& a, const XyPoint& b) { return a.colour < b.colour; });
        xMin_ = xl->x;
        xMax_ = xh->x;
        yMin_ = yl->y;
        yMax_ = yh->y;
        cMin_ = cl->colour;
        cMax_ = ch->colour;
        Widen(xMin_, xMax_);
        Widen(yMin_, yMax_);
    }
    update();
    // A brush stays where it is and takes the new points in it.
    if (brush_)
        emit Brushed(XyPoints::Brush(points_, *brush_));
}

QRect XyPlot::PlotRect() const {
    return rect().adjusted(kMargin + 10, 8, -kLegend, -kMargin);
}

QRect XyPlot::LegendRect() const {
    const QRect r = PlotRect();
    return QRect(r.right() + 8, r.top() + 14, 10, std::max(1, r.height() - 28));
}

QPointF XyPlot::ToScreen(double x, double y) const {
    const QRect r = PlotRect();
    return QPointF(r.left() + (x - xMin_) / (xMax_ - xMin_) * r.width(),
                   r.bottom() - (y - yMin_) / (yMax_ - yMin_) * r.height());
}

QRectF XyPlot::AreaOf(const QRect& widgetRect) const {
    const QRect r = PlotRect();
    const QRect w = widgetRect.normalized();
    auto xAt = [&](int px) { return xMin_ + double(px - r.left()) / r.width() * (xMax_ - xMin_); };
    auto yAt = [&](int py) {
        return yMin_ + double(r.bottom() - py) / r.height() * (yMax_ - yMin_);
    };
    return QRectF(QPointF(xAt(w.left()), yAt(w.bottom())), QPointF(xAt(w.right()), yAt(w.top())))
        .normalized();
}

void XyPlot::BrushArea(const QRectF& area) {
    brush_ = area.normalized();
    update();
    emit Brushed(XyPoints::Brush(points_, *brush_));
}

void XyPlot::ClearBrush() {
    brush_.reset();
    update();
    emit Brushed({});
}

void XyPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect r = PlotRect();
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    // Points go straight into an image: a drive's worth of them costs a few milliseconds.
    QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double cSpan = cMax_ > cMin_ ? cMax_ - cMin_ : 1;
    const QRectF brush = brush_.value_or(QRectF());
    for (const XyPoint& p : points_) {
        const QPointF s = ToScreen(p.x, p.y) - r.topLeft();
        const int x = int(s.x());
        const int y = int(s.y());
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            continue;
        const bool brushed = brush_ && p.x >= brush.left() && p.x <= brush.right() &&
                             p.y >= brush.top() && p.y <= brush.bottom();
        const QRgb colour =
            brushed ? BrushedColour().rgb() : Ramp((p.colour - cMin_) / cSpan).rgb();
        image.setPixel(x, y, colour);
        if (x + 1 < image.width())
            image.setPixel(x + 1, y, colour);
        if (y + 1 < image.height())
            image.setPixel(x, y + 1, colour);
    }
    painter.drawImage(r.topLeft(), image);
    painter.setPen(Qt::darkGray);
    painter.setFont(QFont(painter.font().family(), 8));
    painter.drawText(QRect(r.left(), r.bottom() + 4, r.width(), 14), Qt::AlignLeft,
                     QString::number(xMin_, 'g', 4));
    painter.drawText(QRect(r.left(), r.bottom() + 4, r.width(), 14), Qt::AlignRight,
                     QString::number(xMax_, 'g', 4));
    painter.drawText(QRect(r.left(), r.bottom() + 18, r.width(), 14), Qt::AlignHCenter, xCaption_);
    painter.drawText(QRect(0, r.bottom() - 14, kMargin + 8, 14), Qt::AlignRight,
                     QString::number(yMin_, 'g', 4));
    painter.drawText(QRect(0, r.top(), kMargin + 8, 14), Qt::AlignRight,
                     QString::number(yMax_, 'g', 4));
    painter.save();
    painter.translate(10, r.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-r.height() / 2, -10, r.height(), 14), Qt::AlignHCenter, yCaption_);
    painter.restore();
    PaintLegend(painter);
    if (pressed_) {
        painter.setPen(QPen(BrushedColour(), 1, Qt::DashLine));
        painter.drawRect(QRect(*pressed_, dragTo_).normalized());
    }
}

// What the colours stand for: the ramp from the highest value (top) to the lowest, with both
// values and the caption.
void XyPlot::PaintLegend(QPainter& painter) const {
    const QRect bar = LegendRect();
    for (int y = 0; y < bar.height(); ++y) {
        painter.setPen(Ramp(1 - double(y) / std::max(1, bar.height() - 1)));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    auto text = [this](double v) {
        return colourIsTime_ ? PlotPainter::SinceStartText(qint64(v)) : QString::number(v, 'g', 4);
    };
    painter.setPen(Qt::darkGray);
    painter.setFont(QFont(painter.font().family(), 7));
    const int left = bar.left() - 8;
    const int width = rect().right() - left;
    painter.drawText(QRect(left, bar.top() - 13, width, 12), Qt::AlignLeft, text(cMax_));
    painter.drawText(QRect(left, bar.bottom() + 2, width, 12), Qt::AlignLeft, text(cMin_));
    painter.save();
    painter.translate(bar.right() + 14, bar.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-bar.height() / 2, -10, bar.height(), 14), Qt::AlignHCenter,
                     colourIsTime_ ? QStringLiteral("время") : colourCaption_);
    painter.restore();
}

void XyPlot::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->pos();
    dragTo_ = event->pos();
}

void XyPlot::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    dragTo_ = event->pos();
    update();
}

void XyPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QRect dragged = QRect(*pressed_, event->pos()).normalized();
    pressed_.reset();
    if (dragged.width() < 3 && dragged.height() < 3)
        ClearBrush();
    else
        BrushArea(AreaOf(dragged));
}

XyView::XyView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchXy"));
    x_ = new QComboBox(this);
    x_->setObjectName(QStringLiteral("WorkbenchXyX"));
    y_ = new QComboBox(this);
    y_->setObjectName(QStringLiteral("WorkbenchXyY"));
    colour_ = new QComboBox(this);
    colour_->setObjectName(QStringLiteral("WorkbenchXyColour"));
    colour_->addItem(QStringLiteral("по времени"), QString());
    for (const WorkbenchChannel& c : WorkbenchChannels::All()) {
        x_->addItem(c.CaptionWithUnit(), c.name);
        y_->addItem(c.CaptionWithUnit(), c.name);
        colour_->addItem(c.CaptionWithUnit(), c.name);
    }
    // The captions are long: the boxes show what fits and the list opens wide.
    for (QComboBox* box : {x_, y_, colour_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(10);
    }
    plot_ = new XyPlot(this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &XyView::Rebuild);
    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("X:"), this));
    choices->addWidget(x_, 1);
    choices->addWidget(new QLabel(QStringLiteral("Y:"), this));
    choices->addWidget(y_, 1);
    choices->addWidget(new QLabel(QStringLiteral("Цвет:"), this));
    choices->addWidget(colour_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(choices);
    layout->addWidget(plot_, 1);
    Choose(QStringLiteral("rpm"), QStringLiteral("maf"));
    for (QComboBox* box : {x_, y_, colour_})
        connect(box, &QComboBox::currentIndexChanged, this, &XyView::Rebuild);
    connect(plot_, &XyPlot::Brushed, this, &XyView::Brushed);
}

void XyView::SetDrive(const Drive* drive) {
    drive_ = drive;
    Rebuild();
}

void XyView::SetRange(qint64 fromMs, qint64 toMs) {
    if (fromMs == from_ && toMs == to_)
        return;
    from_ = fromMs;
    to_ = toMs;
    settle_->start();
}

void XyView::SetFilter(const ConditionFilter* filter) {
    filter_ = filter;
    Rebuild();
}

// A computed quantity's entry carries its name after '='.
void XyView::SetComputed(const ComputedQuantities* computed) {
    computed_ = computed;
    for (QComboBox* box : {x_, y_, colour_}) {
        const QSignalBlocker quiet(box);
        const QString chosen = box->currentData().toString();
        for (int i = box->count() - 1; i >= 0; --i)
            if (box->itemData(i).toString().startsWith(QLatin1Char('=')))
                box->removeItem(i);
        if (computed)
            for (const ComputedQuantity& q : computed->Items())
                box->addItem(q.unit.isEmpty() ? q.name : q.name + QStringLiteral(", ") + q.unit,
                             QStringLiteral("=") + q.name);
        const int again = box->findData(chosen);
        box->setCurrentIndex(again >= 0 ? again : (box == colour_ ? 0 : box->currentIndex()));
    }
    Rebuild();
}

void XyView::Choose(const QString& x, const QString& y, const QString& colourBy) {
    x_->setCurrentIndex(x_->findData(x));
    y_->setCurrentIndex(y_->findData(y));
    colour_->setCurrentIndex(std::max(0, colour_->findData(colourBy)));
    Rebuild();
}

void XyView::Rebuild() {
    settle_->stop();
    if (!drive_ || x_->currentIndex() < 0 || y_->currentIndex() < 0)
        return;
    const QString xName = x_->currentData().toString();
    const QString yName = y_->currentData().toString();
    const QString colour = colour_->currentData().toString();
    std::vector<XyPoint> points;
    // The legend reads "by time" whenever the points carry no third quantity.
    bool byTime = colour.isEmpty();
    const auto computed = [](const QString& name) { return name.startsWith(QLatin1Char('=')); };
    if (computed_ && (computed(xName) || computed(yName) || computed(colour))) {
        // Names of either kind read as expressions over the drive and the computed ones.
        auto parse = [this](const QString& name) {
            ExpressionError error;
            return computed_->Parse(name.startsWith(QLatin1Char('=')) ? name.mid(1) : name,
                                    Expression::Kind::Number, &error);
        };
        const std::optional<Expression> xe = parse(xName);
        const std::optional<Expression> ye = parse(yName);
        const std::optional<Expression> ce = colour.isEmpty() ? std::nullopt : parse(colour);
        byTime = !ce;
        if (xe && ye)
            points = XyComputed::Build(*drive_, *xe, *ye, ce ? &*ce : nullptr, from_, to_);
    } else {
        const int x = WorkbenchChannels::IndexOf(xName);
        const int y = WorkbenchChannels::IndexOf(yName);
        const int c = colour.isEmpty() ? -1 : WorkbenchChannels::IndexOf(colour);
        byTime = c < 0;
        points = XyPoints::Build(*drive_, x, y, c, from_, to_);
    }
    if (filter_ && filter_->Active())
        points.erase(
            std::remove_if(points.begin(), points.end(),
                           [this](const XyPoint& p) { return !filter_->PassesAt(p.timeMs); }),
            points.end());
    plot_->SetPoints(std::move(points), x_->currentText(), y_->currentText(),
                     colour_->currentText(), byTime);
}
