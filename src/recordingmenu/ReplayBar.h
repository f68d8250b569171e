#pragma once

#include <QToolBar>

class EventSlider;
class QAction;
class QLabel;
class ReplayTimeline;
class SessionRecording;

// The replay's controls, under the pages while a recording is being played: play / pause,
// speed x1 x2 x4 x8, the position in the recording with its time and the wall-clock time it
// was recorded at, the recording's events as ticks on the slider, back to the start. It only
// moves the timeline; the replaying controller answers from wherever that stands.
class ReplayBar : public QToolBar {
    Q_OBJECT
public:
    // The slider's steps: the arrow keys, and Page Up / Page Down.
    static constexpr int kStepMs = 1000;
    static constexpr int kPageMs = 10000;

    explicit ReplayBar(QWidget* parent = nullptr);

    // The timeline driven and shown, and the recording it plays (its events and wall-clock
    // times); nullptr for none (the controls are disabled).
    void SetTimeline(ReplayTimeline* timeline, const SessionRecording* recording = nullptr);
    // Shows where the timeline stands now (a slider the user holds is left alone).
    void Refresh();
    // How much of a long recording is read while its first part plays; -1 when all of it.
    void SetLoading(int percent);

    // "mm:ss" of a moment in the recording; minutes go past 59 in long recordings.
    static QString TimeText(qint64 ms);
    // "13.12.2026 10:15:14": a recorded wall-clock time as the clock there showed it.
    static QString WallClockText(const QDateTime& time);
    // What a tick of an event says.
    static QString EventCaption(const QString& name);

    QAction* PlayAction() const { return play_; }
    QAction* RewindAction() const { return rewind_; }
    QAction* SpeedAction(int factor) const;
    EventSlider* Slider() const { return slider_; }
    QLabel* TimeLabel() const { return time_; }
    QLabel* WallClockLabel() const { return wallClock_; }
    QLabel* LoadingLabel() const { return loading_; }

signals:
    // The user moved the replay to another moment (a seek or back to the start).
    void Moved();

private:
    void PlayPause();
    void Rewind();
    void SetSpeed(int factor);
    void Seek(int positionMs);
    void ShowMarks();

    ReplayTimeline* timeline_ = nullptr;
    const SessionRecording* recording_ = nullptr;
    QAction* rewind_;
    QAction* play_;
    QList<QAction*> speeds_;
    EventSlider* slider_;
    QLabel* time_;
    QLabel* wallClock_;
    QLabel* loading_;
    QAction* loadingAction_;
    bool showing_ = false; // the slider is being moved by Refresh, not by the user
};
