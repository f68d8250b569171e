#include "common/Clock.h"

#include <QThread>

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

QTime SystemClock::TimeOfDay() const {
    return QTime::currentTime();
}
