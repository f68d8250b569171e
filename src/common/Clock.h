#pragma once

#include <QElapsedTimer>
#include <QTime>
#include <QtGlobal>

// The link's sense of time. Busy waits, read time-outs and the connection retry limit all
// go through it, so tests can run a 10-second retry in microseconds of real time.
class IClock {
public:
    virtual ~IClock() = default;
    virtual qint64 NowUs() const = 0;
    virtual void SleepUs(qint64 us) = 0;
    virtual QTime TimeOfDay() const = 0;

    qint64 TickMs() const { return NowUs() / 1000; }
};

class SystemClock : public IClock {
public:
    SystemClock();
    qint64 NowUs() const override;
    void SleepUs(qint64 us) override;
    QTime TimeOfDay() const override;

private:
    QElapsedTimer timer_;
};

// Time that moves only when somebody sleeps on it or advances it.
class ManualClock : public IClock {
public:
    qint64 NowUs() const override { return now_; }
    void SleepUs(qint64 us) override {
        if (us > 0)
            now_ += us;
    }
    QTime TimeOfDay() const override { return start_.addMSecs(int((now_ / 1000) % 86400000)); }

    void Advance(qint64 us) { SleepUs(us); }
    void SetTimeOfDay(QTime t) { start_ = t.addMSecs(-int((now_ / 1000) % 86400000)); }

private:
    qint64 now_ = 0;
    QTime start_ = QTime(12, 0, 0);
};
