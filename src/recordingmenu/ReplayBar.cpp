/*
 * Builds the replay toolbar and shows a ReplayTimeline in it: rewind, play or pause, four speeds,
 * a position slider with event marks, the elapsed and total time, the recording's wall-clock time
 * and a reading-progress field. SetTimeline attaches a timeline, or none, which disables every
 * control, and rebuilds the marks from the recording. Refresh copies the timeline's state back
 * into the controls and runs after each user action on an attached timeline. The showing_ flag
 * marks slider changes made by SetTimeline or Refresh, so that only the user's moves reach Seek's
 * seek and emit Moved.
 */
#include "recordingmenu/ReplayBar.h"

#include "recording/RecordingFormat.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recordingmenu/EventSlider.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace {

// speeds_ is built in this order, and SpeedAction relies on it to match an index to a factor.
constexpr int kSpeeds[] = {1, 2, 4, 8};

// Losses stand out; the rest are quieter.
QColor EventColour(const QString& name) {
    namespace E = RecordingFormat::Event;
    // A lost adapter or controller gets one colour, connected or reconnected a second, and every
    // other event a third.
    if (name == QLatin1String(E::kAdapterLost) || name == QLatin1String(E::kControllerLost))
        return QColor(0xC6, 0x28, 0x28);
    if (name == QLatin1String(E::kConnected) || name == QLatin1String(E::kReconnected))
        return QColor(0x2E, 0x7D, 0x32);
    return QColor(0x61, 0x61, 0x61);
}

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

    // Left without text or icon here; Refresh sets both to match playing or paused.
    play_ = addAction(QString());
    play_->setObjectName(QStringLiteral("ReplayPlay"));
    play_->setCheckable(true);
    connect(play_, &QAction::triggered, this, &ReplayBar::PlayPause);

    addSeparator();
    // A QActionGroup is exclusive by default, so only one speed is checked at a time.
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

    slider_ = new EventSlider(this);
    slider_->setObjectName(QStringLiteral("ReplayPosition"));
    slider_->setMinimumWidth(200);
    // The slider's scale is milliseconds, so its steps are milliseconds as well.
    slider_->setSingleStep(kStepMs);
    slider_->setPageStep(kPageMs);
    addWidget(slider_);
    // valueChanged also fires for setValue and for setRange clamping the value, which is why Seek
    // checks showing_.
    connect(slider_, &QSlider::valueChanged, this, &ReplayBar::Seek);

    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("ReplayTime"));
    time_->setContentsMargins(6, 0, 6, 0);
    addWidget(time_);

    wallClock_ = new QLabel(this);
    wallClock_->setObjectName(QStringLiteral("ReplayWallClock"));
    wallClock_->setContentsMargins(0, 0, 6, 0);
    addWidget(wallClock_);

    loading_ = new QLabel(this);
    loading_->setObjectName(QStringLiteral("ReplayLoading"));
    loading_->setContentsMargins(0, 0, 6, 0);
    // The action a toolbar makes for a widget is what shows and hides it.
    loadingAction_ = addWidget(loading_);
    loadingAction_->setVisible(false);

    // Starts with no timeline: controls disabled, range zero, times shown as 00:00.
    SetTimeline(nullptr);
}

QString ReplayBar::TimeText(qint64 ms) {
    // Negative times show as 00:00, and minutes do not roll over into hours: 3 723 000 ms is 3723
    // s, shown as 62:03.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ReplayBar::WallClockText(const QDateTime& time) {
    // An invalid time gives an empty string, which callers test to leave out the bracketed
    // wall-clock text.
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

QString ReplayBar::EventCaption(const QString& name) {
    namespace E = RecordingFormat::Event;
    const struct {
        const char* name;
        const char* caption;
    } captions[] = {
        {E::kConnected, "Соединение установлено"},
        {E::kDisconnected, "Соединение разорвано"},
        {E::kAdapterLost, "Адаптер пропал"},
        {E::kControllerLost, "Контроллер не отвечает"},
        {E::kReconnected, "Соединение восстановлено"},
        {E::kRecordingPaused, "Запись приостановлена"},
        {E::kRecordingResumed, "Запись продолжена"},
    };
    for (const auto& c : captions)
        if (name == QLatin1String(c.name))
            return QString::fromUtf8(c.caption);
    // A name missing from the table is shown as it stands.
    return name;
}

QAction* ReplayBar::SpeedAction(int factor) const {
    // Bounded by speeds_.size(), which after construction equals the number of entries in kSpeeds.
    for (int i = 0; i < speeds_.size(); ++i)
        if (kSpeeds[i] == factor)
            return speeds_[i];
    return nullptr;
}

void ReplayBar::SetTimeline(ReplayTimeline* timeline, const SessionRecording* recording) {
    timeline_ = timeline;
    // The recording is kept only together with a timeline, so marks and wall-clock text vanish
    // when the timeline is removed.
    recording_ = timeline ? recording : nullptr;
    // actions() also holds the actions the toolbar made for its widgets, so they are enabled and
    // disabled along with the buttons.
    for (QAction* a : actions())
        a->setEnabled(timeline_ != nullptr);
    slider_->setEnabled(timeline_ != nullptr);
    // The slider holds an int, so a longer duration is capped at INT_MAX; showing_ keeps the value
    // change caused by the new range from seeking.
    showing_ = true;
    slider_->setRange(0, timeline_ ? int(std::min<qint64>(timeline_->DurationMs(), INT_MAX)) : 0);
    showing_ = false;
    ShowMarks();
    Refresh();
}

// A tick for each event, and one where each recording joined to the first begins.
void ReplayBar::ShowMarks() {
    QList<EventSlider::Mark> marks;
    if (recording_) {
        for (const RecordedEvent& e : recording_->Events()) {
            // A mark's tooltip is the caption, then each non-empty field value on its own line,
            // then the time, with the wall-clock time in brackets when it is known.
            QString text = EventCaption(e.event.name);
            for (const auto& [key, value] : e.event.fields)
                if (!value.isEmpty())
                    text += QStringLiteral("\n") + value;
            const QString when = WallClockText(recording_->WallClockAt(e.timeMs));
            text += QStringLiteral("\n") + TimeText(e.timeMs) +
                    (when.isEmpty() ? QString() : QStringLiteral(" (") + when + QLatin1Char(')'));
            marks << EventSlider::Mark{e.timeMs, text, EventColour(e.event.name)};
        }
        const std::vector<RecordingSegment>& segments = recording_->Segments();
        // Starts at 1, because the first segment begins at the slider's start and needs no tick.
        for (size_t i = 1; i < segments.size(); ++i) {
            const QString when = WallClockText(segments[i].header.AbsoluteStart());
            marks << EventSlider::Mark{
                segments[i].startMs,
                QStringLiteral("Начало следующей записи") +
                    (when.isEmpty() ? QString() : QStringLiteral(": ") + when),
                QColor(0x15, 0x65, 0xC0)};
        }
    }
    slider_->SetMarks(marks);
}

void ReplayBar::Refresh() {
    // With no timeline the button shows Play and both time labels read zero.
    const bool playing = timeline_ && timeline_->IsPlaying();
    play_->setChecked(playing);
    play_->setText(playing ? QStringLiteral("Пауза") : QStringLiteral("Пуск"));
    play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    if (!timeline_) {
        time_->setText(TimeText(0) + QStringLiteral(" / ") + TimeText(0));
        wallClock_->clear();
        return;
    }
    // A speed that is not in kSpeeds leaves the checked speed as it was.
    if (QAction* speed = SpeedAction(timeline_->Speed()))
        speed->setChecked(true);
    const qint64 position = timeline_->PositionMs();
    // While the user holds the handle it is not pushed back to the timeline's position.
    if (!slider_->isSliderDown()) {
        showing_ = true;
        slider_->setValue(int(std::min<qint64>(position, INT_MAX)));
        showing_ = false;
    }
    time_->setText(TimeText(position) + QStringLiteral(" / ") + TimeText(timeline_->DurationMs()));
    const QDateTime wallClock = recording_ ? recording_->WallClockAt(position) : QDateTime();
    wallClock_->setText(WallClockText(wallClock));
    wallClock_->setToolTip(wallClock.isValid() ? QStringLiteral("Время записи: ") +
                                                     RecordingFormat::IsoTime(wallClock)
                                               : QString());
}

void ReplayBar::SetLoading(int percent) {
    // Any negative percent hides the field; 0 and above show it with the number.
    loadingAction_->setVisible(percent >= 0);
    loading_->setText(percent >= 0 ? QStringLiteral("чтение записи: %1 %").arg(percent)
                                   : QString());
    loading_->setToolTip(percent >= 0 ? QStringLiteral("Воспроизводится начало записи; остальное "
                                                       "ещё читается")
                                      : QString());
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
    // Emitted even with no timeline attached.
    emit Moved();
}

void ReplayBar::SetSpeed(int factor) {
    if (timeline_)
        timeline_->SetSpeed(factor);
    Refresh();
}

void ReplayBar::Seek(int positionMs) {
    // Returns on changes made by SetTimeline or Refresh, so they do not seek the timeline or emit
    // Moved.
    if (showing_ || !timeline_)
        return;
    timeline_->Seek(positionMs);
    Refresh();
    emit Moved();
}
