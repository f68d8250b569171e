#include "logs/ColorLegend.h"

#include "logs/ColorScale.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int kStripWidth = 200;
constexpr int kStripHeight = 12;
constexpr int kGap = 6;

QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

} // namespace

ColorLegend::ColorLegend(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ColorLegend::SetRange(int low, int high) {
    if (hasRange_ && low == low_ && high == high_)
        return;
    hasRange_ = true;
    low_ = low;
    high_ = high;
    setToolTip(QStringLiteral("Цвет ячейки по её значению: от %1 до %2").arg(low).arg(high));
    update();
}

void ColorLegend::ClearRange() {
    hasRange_ = false;
    setToolTip(QString());
    update();
}

QSize ColorLegend::sizeHint() const {
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("000"));
    return {2 * (digits + kGap) + kStripWidth + 8,
            std::max(fontMetrics().height(), kStripHeight) + 8};
}

void ColorLegend::paintEvent(QPaintEvent*) {
    if (!hasRange_)
        return;
    QPainter p(this);
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("000"));
    const QRect lowText(4, 0, digits, height());
    const QRect strip(lowText.right() + kGap, (height() - kStripHeight) / 2, kStripWidth,
                      kStripHeight);
    const QRect highText(strip.right() + kGap, 0, digits, height());

    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(lowText, Qt::AlignRight | Qt::AlignVCenter, QString::number(low_));
    p.drawText(highText, Qt::AlignLeft | Qt::AlignVCenter, QString::number(high_));
    QLinearGradient gradient(strip.topLeft(), strip.topRight());
    // Equal ends: every cell shows the scale's middle colour.
    const bool flat = high_ <= low_;
    for (int i = 0; i <= 10; ++i)
        gradient.setColorAt(i / 10.0, ToColor(ColorScale::At(flat ? 0.5 : i / 10.0)));
    p.fillRect(strip, gradient);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(strip.adjusted(0, 0, -1, -1));
}
