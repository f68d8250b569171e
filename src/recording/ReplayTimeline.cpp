/*
 * Computes the replay position from the clock rather than from ticks: baseMs_ plus the elapsed
 * clock time since baseUs_, multiplied by the speed. Every method that changes state calls Settle
 * first, which folds the elapsed time into baseMs_, so a new speed, duration, loop setting or
 * pause applies only from that moment on.
 */
#include "recording/ReplayTimeline.h"

#include "common/Clock.h"

#include <algorithm>

ReplayTimeline::ReplayTimeline(IClock& clock, qint64 durationMs)
    : clock_(clock), durationMs_(std::max<qint64>(durationMs, 0)), baseUs_(clock.NowUs()) {}

qint64 ReplayTimeline::Unclamped() const {
    if (!playing_)
        return baseMs_;
    // At speed 4, 2,500,000 us elapsed gives 2,500,000 * 4 / 1000 = 10,000 ms past baseMs_.
    return baseMs_ + (clock_.NowUs() - baseUs_) * speed_ / 1000;
}

qint64 ReplayTimeline::PositionMs() const {
    if (loop_ && playing_)
        return Unclamped() % (durationMs_ + 1); // the last moment too, then the first again
    return std::clamp<qint64>(Unclamped(), 0, durationMs_);
}

bool ReplayTimeline::IsPlaying() const {
    // Past the end without looping, this reports not playing even though playing_ stays true until
    // the next Settle.
    return playing_ && (loop_ || Unclamped() < durationMs_);
}

void ReplayTimeline::Settle() {
    baseMs_ = PositionMs();
    baseUs_ = clock_.NowUs();
    if (!loop_ && baseMs_ >= durationMs_)
        playing_ = false;
}

void ReplayTimeline::SetDuration(qint64 durationMs) {
    Settle();
    durationMs_ = std::max<qint64>(durationMs, 0);
    // A shorter duration pulls the position in to the new end.
    baseMs_ = std::min(baseMs_, durationMs_);
}

void ReplayTimeline::SetLoop(bool on) {
    Settle();
    loop_ = on;
}

void ReplayTimeline::Play() {
    Settle();
    // A timeline standing at the end plays again from 0.
    if (baseMs_ >= durationMs_)
        baseMs_ = 0;
    playing_ = true;
}

void ReplayTimeline::Pause() {
    Settle();
    playing_ = false;
}

bool ReplayTimeline::SetSpeed(int factor) {
    if (factor != 1 && factor != 2 && factor != 4 && factor != 8)
        return false;
    Settle();
    speed_ = factor;
    return true;
}

void ReplayTimeline::Seek(qint64 positionMs) {
    Settle();
    baseMs_ = std::clamp<qint64>(positionMs, 0, durationMs_);
}
