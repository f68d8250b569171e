/*
 * A horizontal slider that paints coloured ticks under its groove at given values and, as its
 * tooltip, shows the texts of every tick near the pointer. TickX is the one mapping from value to
 * x, used by both painting and tooltips, so a tooltip always matches the tick drawn.
 */
#include "recordingmenu/EventSlider.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kTickHeight = 5;
// How near the pointer must be to a tick for its tooltip.
constexpr int kTipReach = 4;
} // namespace

EventSlider::EventSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Room for the ticks under the groove.
    setMinimumHeight(sizeHint().height() + kTickHeight);
}

void EventSlider::SetMarks(QList<Mark> marks) {
    marks_ = std::move(marks);
    update();
}

QRect EventSlider::Groove() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}

int EventSlider::TickX(qint64 value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRect groove = Groove();
    // The handle's centre travels the groove less the handle's width.
    const int span = std::max(groove.width() - handle.width(), 1);
    // Out-of-range marks are pinned to the ends. For example, with range 0–1000, a groove at x 10
    // that is 200 wide and a 20-wide handle, span is 180 and value 500 gives 10 + 10 + 90 = 110.
    const int clamped = int(std::clamp<qint64>(value, minimum(), maximum()));
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), clamped, span);
}

void EventSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (marks_.isEmpty())
        return;
    QPainter p(this);
    // Ticks fill the bottom kTickHeight rows, from height−5 to height−1.
    const int bottom = height() - 1;
    for (const Mark& m : marks_) {
        const int x = TickX(m.value);
        p.fillRect(QRect(x - 1, bottom - kTickHeight + 1, 2, kTickHeight), m.colour);
    }
}

bool EventSlider::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip)
        return QSlider::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    QStringList texts;
    // Every mark within 4 px is included, so ticks that lie close together show one line each.
    for (const Mark& m : marks_)
        if (std::abs(TickX(m.value) - help->pos().x()) <= kTipReach)
            texts << m.text;
    if (texts.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), texts.join(QLatin1Char('\n')), this);
    // Consumed in both cases, so the slider's own tooltip handling never runs.
    return true;
}
