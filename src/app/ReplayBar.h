#pragma once

#include <QToolBar>

class QAction;
class QLabel;
class QSlider;
class ReplayTimeline;

// The replay's controls, under the pages while a recording is being played: play / pause,
// speed x1 x2 x4 x8, the position in the recording with its time, back to the start. It only
// moves the timeline; the replaying controller answers from wherever that stands.
class ReplayBar : public QToolBar {
    Q_OBJECT
public:
    explicit ReplayBar(QWidget* parent = nullptr);

    // The timeline driven and shown; nullptr for none (the controls are disabled).
    void SetTimeline(ReplayTimeline* timeline);
    // Shows where the timeline stands now (a slider the user holds is left alone).
    void Refresh();

    // "mm:ss" of a moment in the recording; minutes go past 59 in long recordings.
    static QString TimeText(qint64 ms);

    QAction* PlayAction() const { return play_; }
    QAction* RewindAction() const { return rewind_; }
    QAction* SpeedAction(int factor) const;
    QSlider* Slider() const { return slider_; }
    QLabel* TimeLabel() const { return time_; }

private:
    void PlayPause();
    void Rewind();
    void SetSpeed(int factor);
    void Seek(int positionMs);

    ReplayTimeline* timeline_ = nullptr;
    QAction* rewind_;
    QAction* play_;
    QList<QAction*> speeds_;
    QSlider* slider_;
    QLabel* time_;
    bool showing_ = false; // the slider is being moved by Refresh, not by the user
};
