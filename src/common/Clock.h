#pragma once

#include <QElapsedTimer>
#include <QTime>
#include <QtGlobal>
#include <functional>

// The link's sense of time. Busy waits, read time-outs and the connection retry limit all
// go through it, so tests can run a 10-second retry in microseconds of real time.
class IClock {
public:
    virtual ~IClock() = default;
    virtual qint64 NowUs() const = 0;
    virtual void SleepUs(qint64 us) = 0;
    // Waits without holding the thread: true when the wait is over already (a manual clock
    // moves at once, a wait of nothing is no wait); otherwise `wake` is called once, from the
    // event loop, when the time has passed.
    virtual bool SleepAsync(qint64 us, std::function<void()> wake) = 0;
    virtual QTime TimeOfDay() const = 0;

    qint64 TickMs() const { return NowUs() / 1000; }
};

class SystemClock : public IClock {
public:
    SystemClock();
    qint64 NowUs() const override;
    void SleepUs(qint64 us) override;
    bool SleepAsync(qint64 us, std::function<void()> wake) override;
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
    bool SleepAsync(qint64 us, std::function<void()>) override {
        SleepUs(us);
        return true;
    }
    QTime TimeOfDay() const override { return start_.addMSecs(int((now_ / 1000) % 86400000)); }

    void Advance(qint64 us) { SleepUs(us); }
    void SetTimeOfDay(QTime t) { start_ = t.addMSecs(-int((now_ / 1000) % 86400000)); }

private:
    qint64 now_ = 0;
    QTime start_ = QTime(12, 0, 0);
};
