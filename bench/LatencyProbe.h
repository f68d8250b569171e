#pragma once

#include "async/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

// The window's input-to-repaint latency, as a user's press would meet it: a small widget put in
// the window, pressed from another thread, timed from the press to the paint that answers it.
namespace LatencyProbe {

using Clock = std::chrono::steady_clock;

// Repaints on every press; each paint closes the latency of the presses that asked for it.
class Probe : public QWidget {
public:
    explicit Probe(QWidget* parent) : QWidget(parent) { setFixedSize(24, 16); }

    void Sent(Clock::time_point at) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(at);
    }
    std::vector<double> TakeLatenciesMs() { return std::exchange(latencies_, {}); }

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses_;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), (presses_ % 2) ? Qt::darkGreen : Qt::darkRed);
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        for (; answered_ < presses_ && answered_ < long(sent_.size()); ++answered_)
            latencies_.push_back(
                std::chrono::duration<double, std::milli>(now - sent_[answered_]).count());
    }

private:
    std::mutex mutex_;
    std::vector<Clock::time_point> sent_;
    std::vector<double> latencies_;
    long presses_ = 0;
    long answered_ = 0;
};

// Presses the probe from another thread every 20-60 ms, as a user's input would arrive
// whatever the window's thread is doing.
std::vector<double> Measure(Probe* probe, int seconds) {
    probe->TakeLatenciesMs();
    std::atomic<bool> stop{false};
    // The device object belongs to the window's thread; made there, used from the other.
    const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();
    std::thread user([probe, mouse, &stop] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> gap(20, 60);
        const QPointF at(4, 4);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
            probe->Sent(Clock::now());
            QCoreApplication::postEvent(probe, new QMouseEvent(QEvent::MouseButtonPress, at, at, at,
                                                               Qt::LeftButton, Qt::LeftButton,
                                                               Qt::NoModifier, mouse));
        }
    });
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&t, seconds] { return t.elapsed() >= seconds * 1000; });
    stop = true;
    user.join();
    QCoreApplication::processEvents();
    return probe->TakeLatenciesMs();
}

} // namespace LatencyProbe
