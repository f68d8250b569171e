/*
 * Builds the replay toolbar and ties it to a ReplayTimeline it does not own, which SetTimeline may
 * set or clear at any time. Each control calls PlayPause, Rewind, SetSpeed or Seek, which moves
 * the timeline and then calls Refresh. Refresh reads the timeline back into the play button, the
 * checked speed, the slider and the time text.
 */
#include "app/ReplayBar.h"

#include "recording/ReplayTimeline.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace {
// Order matters: speeds_ is filled in this order, so SpeedAction finds a factor's button by its
// index here.
constexpr int kSpeeds[] = {1, 2, 4, 8};
} // namespace

ReplayBar::ReplayBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("ReplayBar"));
    setWindowTitle(QStringLiteral("Воспроизведение"));
    setMovable(false);
    setFloatable(false);
    // Shown by the replay alone, never from the window's toolbar menu.
    toggleViewAction()->setVisible(false);

    rewind_ =
        addAction(style()->standardIcon(QStyle::SP_MediaSkipBackward), QStringLiteral("В начало"));
    rewind_->setObjectName(QStringLiteral("ReplayRewind"));
    connect(rewind_, &QAction::triggered, this, &ReplayBar::Rewind);

    play_ = addAction(QString());
    play_->setObjectName(QStringLiteral("ReplayPlay"));
    play_->setCheckable(true);
    connect(play_, &QAction::triggered, this, &ReplayBar::PlayPause);

    addSeparator();
    // The group makes the speed buttons exclusive, so checking one unchecks the others.
    auto* group = new QActionGroup(this);
    for (int factor : kSpeeds) {
        QAction* a = addAction(QStringLiteral("×%1").arg(factor));
        a->setObjectName(QStringLiteral("ReplaySpeed%1").arg(factor));
        a->setCheckable(true);
        a->setToolTip(QStringLiteral("Скорость ×%1").arg(factor));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, factor] { SetSpeed(factor); });
        speeds_ << a;
    }
    addSeparator();

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("ReplayPosition"));
    slider_->setMinimumWidth(200);
    addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, &ReplayBar::Seek);

    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("ReplayTime"));
    time_->setContentsMargins(6, 0, 6, 0);
    addWidget(time_);

    // Starts with no timeline, so every control is disabled and the time reads 00:00 / 00:00.
    SetTimeline(nullptr);
}

QString ReplayBar::TimeText(qint64 ms) {
    // Negative moments show as 00:00; 3725000 ms is 3725 s, shown as 62:05.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QAction* ReplayBar::SpeedAction(int factor) const {
    for (int i = 0; i < speeds_.size(); ++i)
        if (kSpeeds[i] == factor)
            return speeds_[i];
    // A factor outside kSpeeds has no button, so Refresh leaves the checked speed as it was.
    return nullptr;
}

void ReplayBar::SetTimeline(ReplayTimeline* timeline) {
    timeline_ = timeline;
    for (QAction* a : actions())
        a->setEnabled(timeline_ != nullptr);
    slider_->setEnabled(timeline_ != nullptr);
    // setRange may clamp the slider's value and emit valueChanged; showing_ keeps that from
    // reaching Seek. The duration is capped at INT_MAX because the slider holds ints.
    showing_ = true;
    slider_->setRange(0, timeline_ ? int(std::min<qint64>(timeline_->DurationMs(), INT_MAX)) : 0);
    showing_ = false;
    Refresh();
}

void ReplayBar::Refresh() {
    const bool playing = timeline_ && timeline_->IsPlaying();
    play_->setChecked(playing);
    play_->setText(playing ? QStringLiteral("Пауза") : QStringLiteral("Пуск"));
    play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    if (!timeline_) {
        time_->setText(TimeText(0) + QStringLiteral(" / ") + TimeText(0));
        return;
    }
    if (QAction* speed = SpeedAction(timeline_->Speed()))
        speed->setChecked(true);
    const qint64 position = timeline_->PositionMs();
    // While the user drags, the slider keeps the user's position instead of jumping back to the
    // timeline's.
    if (!slider_->isSliderDown()) {
        showing_ = true;
        slider_->setValue(int(std::min<qint64>(position, INT_MAX)));
        showing_ = false;
    }
    time_->setText(TimeText(position) + QStringLiteral(" / ") + TimeText(timeline_->DurationMs()));
}

void ReplayBar::PlayPause() {
    if (!timeline_)
        return;
    if (timeline_->IsPlaying())
        timeline_->Pause();
    else
        timeline_->Play();
    Refresh();
}

void ReplayBar::Rewind() {
    if (timeline_)
        timeline_->Rewind();
    Refresh();
}

void ReplayBar::SetSpeed(int factor) {
    if (timeline_)
        timeline_->SetSpeed(factor);
    Refresh();
}

void ReplayBar::Seek(int positionMs) {
    // Ignores moves made by SetTimeline or Refresh, so redrawing the slider never seeks the
    // timeline onto its own position.
    if (showing_ || !timeline_)
        return;
    timeline_->Seek(positionMs);
    Refresh();
}
