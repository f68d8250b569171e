// The processor time the dashboard costs: the whole program connected to the built-in demo
// controller on the real clock at a 100 ms query interval, with the engine page shown, then
// with the dashboard shown instead (the same poll of the engine record feeds it), in turns;
// and the dashboard's own work per record (decoding, alarms, trip computer, figures) timed
// apart. Goal: the dashboard at most +0.2 % of a core over the engine page.
// usage: bench_dashboard [--seconds N] [--rounds R]   (N seconds per turn, default 10; R turns
// each, default 3)
#include "async/RunTask.h"
#include "bench/BenchSupport.h"
#include "tests/support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "dashboard/DashboardPage.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/TCParams.h"
#include "pages/EngineParamPage.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>

#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Turn {
    double cpuPercent = 0;
    double recordsPerSecond = 0;
};

Turn Run(int seconds, const int& records) {
    const int r0 = records;
    const double c0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&t, seconds] { return t.elapsed() >= seconds * 1000; });
    const double wall = double(t.nsecsElapsed()) / 1e9;
    return {100.0 * (CpuSeconds() - c0) / wall, double(records - r0) / wall};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    KelvoApp::SetUpApplication();
    const int seconds = ArgValue(argc, argv, "--seconds", 10);
    const int rounds = ArgValue(argc, argv, "--rounds", 3);

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QDir::setCurrent(dir.path());
    SystemClock clock;
    NoPrompts prompts;
    auto ecu = std::make_shared<EcuEmulator>();
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, ecu));
    TMainForm& form = kelvo.MainForm();
    DiagnosticLink& link = kelvo.Link();
    form.show();
    UseSettings(kelvo.Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
    UseSettings(kelvo.Link(), [&](ConnectionSettings& s) { s.SetPortText(kDemoPortName); });
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive) {
        std::printf("no session with the demo controller\n");
        return 1;
    }
    int records = 0;
    QObject::connect(form.findChild<EngineParamPage*>(), &EngineParamPage::RecordRead,
                     [&records](const QByteArray&) { ++records; });

    double engine = 0, dashboard = 0, engineRate = 0, dashboardRate = 0;
    for (int r = 0; r < rounds; ++r) {
        form.dxSideBarItemClick(30);
        const Turn e = Run(seconds, records);
        form.dxSideBarItemClick(70);
        const Turn d = Run(seconds, records);
        std::printf("turn %d: engine page %.2f %% (%.1f records/s), dashboard %.2f %% (%.1f "
                    "records/s)\n",
                    r + 1, e.cpuPercent, e.recordsPerSecond, d.cpuPercent, d.recordsPerSecond);
        engine += e.cpuPercent / rounds;
        dashboard += d.cpuPercent / rounds;
        engineRate += e.recordsPerSecond / rounds;
        dashboardRate += d.recordsPerSecond / rounds;
    }

    // The dashboard's own work per record, shown, apart from the link.
    DashboardPage* dash = form.Dashboard();
    const QByteArray record = ecu->EngineRecord(0);
    constexpr int kFeeds = 20000;
    const double c0 = CpuSeconds();
    for (int i = 0; i < kFeeds; ++i)
        dash->Feed(record, 1000000 + qint64(i) * 100);
    const double feedUs = (CpuSeconds() - c0) / kFeeds * 1e6;

    std::printf("processor time of the whole program, mean of %d turns of %d s:\n", rounds,
                seconds);
    std::printf("  engine page shown: %.2f %% of a core (%.1f records/s)\n", engine, engineRate);
    std::printf("  dashboard shown:   %.2f %% of a core (%.1f records/s)\n", dashboard,
                dashboardRate);
    std::printf("  the dashboard over the engine page: %+.2f %% of a core (goal <= +0.2 %%)\n",
                dashboard - engine);
    std::printf("the dashboard's work per record: %.1f us, %.3f %% of a core at %.1f records/s\n",
                feedUs, feedUs * dashboardRate / 1e4, dashboardRate);
    return 0;
}
