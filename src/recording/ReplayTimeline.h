#pragma once

#include <QtGlobal>

class IClock;

// The replay's current moment in a recording, moving with a clock: play and pause, speed x1,
// x2, x4 or x8, seeking, back to the start. Reaching the end pauses on the last moment, or
// starts over when looping. The position is worked out from the clock whenever it is asked
// for, so nothing has to tick.
class ReplayTimeline {
public:
    ReplayTimeline(IClock& clock, qint64 durationMs);

    qint64 DurationMs() const { return durationMs_; }
    qint64 PositionMs() const;
    bool IsPlaying() const;
    bool AtEnd() const { return PositionMs() >= durationMs_; }
    int Speed() const { return speed_; }

    // Plays from the current moment; from the start when it stands at the end.
    void Play();
    void Pause();
    // 1, 2, 4 or 8; false (and no change) for any other factor.
    bool SetSpeed(int factor);
    // Moves to positionMs, held within 0 and the duration; playing goes on from there.
    void Seek(qint64 positionMs);
    void Rewind() { Seek(0); }
    // A longer recording in place of the one played (the whole of it after its first part):
    // the position and the playing stay.
    void SetDuration(qint64 durationMs);
    // Playing on past the end from the start again, without end.
    void SetLoop(bool on);
    bool Loops() const { return loop_; }

private:
    qint64 Unclamped() const;
    // Makes the stored moment the current one, noting a playthrough that reached the end.
    void Settle();

    IClock& clock_;
    qint64 durationMs_;
    int speed_ = 1;
    bool playing_ = false;
    bool loop_ = false;
    qint64 baseMs_ = 0; // the position at baseUs_
    qint64 baseUs_ = 0; // clock time of the last change
};
