// Recovery figures, the whole program against kelvo-ecusim (real-time line, default interval)
// on a pseudo-terminal reached through a fixed link path, the engine page polling:
//  1. the adapter pulled out (the emulator killed) for N seconds (default 60): session-log rows
//     added meanwhile (goal <= 3), then the time from its return to the first fresh engine
//     value (goal <= 5 s);
//  2. the ignition off for M seconds (default 10, the emulator's SIGUSR1): the time from the
//     controller's return to the first fresh engine value (goal <= 5 s);
//  3. for both, the longest the window's event loop stood still from the loss to the fresh
//     value (goal <= 0.5 s), beside the same figure for plain polling.
// usage: bench_recovery [--out-seconds N] [--ignition-off-seconds M]
#include "async/RunTask.h"
#include "bench/BenchSupport.h"
#include "tests/support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

// The longest pause between two turns of the event loop, seen by a 5 ms timer.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start(5);
        Reset();
    }
    void Reset() {
        last_ = clock_.nsecsElapsed();
        longest_ = 0;
    }
    double LongestMs() const { return double(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

bool Wait(const std::function<bool()>& done, int timeoutMs) {
    return RunEventsUntil(done, timeoutMs);
}

void Pause(int ms) {
    Wait([] { return false; }, ms);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    KelvoApp::SetUpApplication();
    const int outSeconds = ArgValue(argc, argv, "--out-seconds", 60);
    const int offSeconds = ArgValue(argc, argv, "--ignition-off-seconds", 10);

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QDir::setCurrent(dir.path());
    const QString link = dir.filePath("ttyKLINE");
    QProcess sim;
    auto plugIn = [&] {
        sim.start(QStringLiteral(KELVO_ECUSIM_PATH),
                  {"--link", link, "--ignition-off-for", QString::number(offSeconds)});
        return sim.waitForStarted(5000) && sim.waitForReadyRead(5000);
    };
    if (!plugIn()) {
        std::printf("kelvo-ecusim did not start\n");
        return 1;
    }

    SystemClock clock;
    NoPrompts prompts;
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, std::make_shared<EcuEmulator>()));
    TMainForm& form = kelvo.MainForm();
    DiagnosticLink& dlink = kelvo.Link();
    form.show();
    UseSettings(kelvo.Link(), [&](ConnectionSettings& s) { s.SetPortText(link); });
    Await(form.dxBarConnectClick());
    if (!dlink.State().DiagSessionActive) {
        std::printf("no session with kelvo-ecusim\n");
        return 1;
    }
    form.dxSideBarItemClick(30);
    auto* engine = form.findChild<QTreeWidget*>(QStringLiteral("LvEngineParam"));
    auto fresh = [&] {
        return dlink.State().DiagSessionActive && !engine->topLevelItem(4)->text(1).isEmpty();
    };
    auto logRows = [&] { return kelvo.FConnectionLog().LvDiagLog()->topLevelItemCount(); };
    StallMeter stall;
    if (!Wait(fresh, 5000)) {
        std::printf("the engine page shows nothing\n");
        return 1;
    }
    stall.Reset();
    Pause(3000);
    const double pollingStallMs = stall.LongestMs();

    // 1. The adapter out, then back on the same path.
    const int rowsBefore = logRows();
    stall.Reset();
    ::kill(pid_t(sim.processId()), SIGKILL);
    sim.waitForFinished(3000);
    Pause(outSeconds * 1000);
    const int rowsWhileOut = logRows() - rowsBefore;
    if (!plugIn()) {
        std::printf("kelvo-ecusim did not start again\n");
        return 1;
    }
    QElapsedTimer back;
    back.start();
    const bool adapterBack = Wait(fresh, 30000);
    const double adapterBackS = back.elapsed() / 1000.0;
    const double adapterStallMs = stall.LongestMs();

    // 2. The ignition off and on again.
    Pause(3000);
    stall.Reset();
    const int rowsBeforeOff = logRows();
    ::kill(pid_t(sim.processId()), SIGUSR1);
    QElapsedTimer off;
    off.start();
    Wait([&] { return off.elapsed() >= offSeconds * 1000; }, offSeconds * 1000 + 1000);
    const bool lost = !fresh();
    QElapsedTimer ret;
    ret.start();
    const bool ignitionBack = Wait(fresh, 30000);
    const double ignitionBackS = ret.elapsed() / 1000.0;
    const double ignitionStallMs = stall.LongestMs();

    std::printf("adapter out for %d s: %d session-log rows (goal <= 3)\n", outSeconds,
                rowsWhileOut);
    std::printf("adapter back -> fresh engine value: %s%.2f s (goal <= 5 s)\n",
                adapterBack ? "" : "never within ", adapterBackS);
    std::printf("ignition off for %d s (%s, %d rows) -> fresh value %s%.2f s after it is back "
                "(goal <= 5 s)\n",
                offSeconds, lost ? "session ended" : "SESSION NOT ENDED", logRows() - rowsBeforeOff,
                ignitionBack ? "" : "never within ", ignitionBackS);
    std::printf("longest stall of the window: %.0f ms adapter recovery, %.0f ms ignition "
                "recovery (goal <= 500 ms); %.0f ms while plainly polling\n",
                adapterStallMs, ignitionStallMs, pollingStallMs);
    Await(form.dxBarDisconnectClick());
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
