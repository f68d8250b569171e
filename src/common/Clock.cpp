#include "common/Clock.h"

#include <QThread>
#include <QTimer>

#include <chrono>

SystemClock::SystemClock() {
    timer_.start();
}

qint64 SystemClock::NowUs() const {
    return timer_.nsecsElapsed() / 1000;
}

void SystemClock::SleepUs(qint64 us) {
    if (us > 0)
        QThread::usleep(static_cast<unsigned long>(us));
}

// A precise timer wakes a millisecond at a time; rounding up keeps the wait at least as long as
// asked, which the exchange's interval and the emulated line's byte times rely on.
bool SystemClock::SleepAsync(qint64 us, std::function<void()> wake) {
    if (us <= 0)
        return true;
    const auto ms = std::chrono::milliseconds((us + 999) / 1000);
    QTimer::singleShot(ms, Qt::PreciseTimer, [wake = std::move(wake)] { wake(); });
    return false;
}

QTime SystemClock::TimeOfDay() const {
    return QTime::currentTime();
}
