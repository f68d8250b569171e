// How soon the window answers while the link is busy: input-to-repaint latency (median and
// 99th percentile) of the real main window connected to the built-in demo controller (real
// time, default 220 ms interval), idle, with the engine page polling, and with 21 charts
// polling; and the processor time the whole program takes while polling. A second thread
// delivers mouse presses at random moments to a small probe widget in the status bar, which
// repaints on each; the latency runs from the press's delivery to the end of the probe's
// paint. Goal: p99 within 50 ms while polling.
// usage: bench_latency [--seconds N]   (N seconds per case, default 10)
#include "async/RunTask.h"
#include "bench/BenchSupport.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "link/LinkState.h"
#include "link/TCParams.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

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

// Processor time of the whole program (user + system) per second of wall time, in per cent
// of one core, while the event loop runs for `seconds` with nobody pressing anything.
double CpuPercent(int seconds) {
    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double c0 = cpu();
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&t, seconds] { return t.elapsed() >= seconds * 1000; });
    return 100.0 * (cpu() - c0) / (double(t.nsecsElapsed()) / 1e9);
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void Report(const char* what, const std::vector<double>& ms) {
    std::printf("%-26s %4zu presses  median %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", what,
                ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    KelvoApp::SetUpApplication();
    const int seconds = ArgValue(argc, argv, "--seconds", 10);

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QDir::setCurrent(dir.path());
    SystemClock clock;
    NoPrompts prompts;
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, std::make_shared<EcuEmulator>()));
    TMainForm& form = kelvo.MainForm();
    auto* probe = new Probe(form.statusBar());
    form.statusBar()->addPermanentWidget(probe);
    form.show();

    const std::vector<double> idle = Measure(probe, seconds);

    kelvo.CParams().PortComboBox()->setCurrentText(kDemoPortName);
    Await(form.dxBarConnectClick());
    if (!form.State().DiagSessionActive) {
        std::printf("no session with the demo controller\n");
        return 1;
    }
    form.dxSideBarItemClick(30);
    const std::vector<double> engine = Measure(probe, seconds);
    const double engineCpu = CpuPercent(seconds);

    // A set of 21 charts on the active charts tab.
    form.dxSideBarItemClick(130);
    form.findChild<QAction*>(QStringLiteral("aVPTreeAdd"))->trigger();
    auto* picker = form.findChild<QComboBox*>(QStringLiteral("ListBoxVParam"));
    for (int i = 0; i < 21; ++i) {
        picker->setCurrentIndex(1 + i % (picker->count() - 1));
        form.findChild<QLineEdit*>(QStringLiteral("MinY"))->setText(QStringLiteral("0"));
        form.findChild<QLineEdit*>(QStringLiteral("MaxY"))->setText(QStringLiteral("100"));
        form.ParamSets()->AddVParamClick();
    }
    form.findChild<QTabWidget*>(QStringLiteral("PageControlVParam"))
        ->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("TabSheet2")));
    const std::size_t charts = form.ParamSets()->Charts().size();
    const std::vector<double> chartsPolling = Measure(probe, seconds);
    const double chartsCpu = CpuPercent(seconds);

    Report("idle", idle);
    Report("engine page polling", engine);
    char label[64];
    std::snprintf(label, sizeof label, "%zu charts polling", charts);
    Report(label, chartsPolling);
    std::printf("p99 over idle: engine page %+.1f ms, charts %+.1f ms (goal: p99 <= 50 ms)\n",
                Percentile(engine, 0.99) - Percentile(idle, 0.99),
                Percentile(chartsPolling, 0.99) - Percentile(idle, 0.99));
    std::printf("processor time of the whole program: %.2f %% of a core with the engine page "
                "polling, %.2f %% with the charts\n",
                engineCpu, chartsCpu);
    Await(form.dxBarDisconnectClick());
    return 0;
}
