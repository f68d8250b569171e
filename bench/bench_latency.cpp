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
#include "bench/LatencyProbe.h"
#include "tests/support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/TCParams.h"
#include "recovery/LinkConnection.h"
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

using LatencyProbe::Measure;
using LatencyProbe::Probe;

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
    DiagnosticLink& link = kelvo.Link();
    auto* probe = new Probe(form.statusBar());
    form.statusBar()->addPermanentWidget(probe);
    form.show();

    const std::vector<double> idle = Measure(probe, seconds);

    UseSettings(kelvo.Link(), [&](ConnectionSettings& s) { s.SetPortText(kDemoPortName); });
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive) {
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
