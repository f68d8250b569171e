// kelvo-logger, the headless logger left in the car, printed as figures of one run:
//  1. the processor time of the real kelvo-logger process polling the engine record at the
//     100 ms interval against kelvo-ecusim on a pseudo-terminal (the emulated K-line with its
//     byte timing), as a share of the wall time (goal <= 0.3 % of a core); all its threads
//     (the recording's writer included), from the kernel's per-thread run time; the emulator's
//     own share beside it, as it stands in for the car and is no part of the logger; and, for
//     scale, the link alone polling the same way in this process, without logger or recording;
//  2. its resident memory after an hour of link time: an hour of real time is too long for a
//     benchmark, so the logger's own classes (link, connection, supervisor, recording to a
//     file on the disk, the status lines) run in this process, linked as kelvo-logger is (no
//     widgets), against the emulated controller in process without byte timing and on a clock
//     that moves only when the link waits. 36,000 engine records at the 100 ms interval take an
//     hour of the link's time and a few seconds of real time; the ignition goes off for 8 s
//     every 10 minutes so the recovery runs too. VmRSS of /proc/self/status once the session
//     is up and after the hour (goal <= 30 MB), and the growth per 1,000 exchanges.
// usage: bench_logger [--seconds N] [--records N]   (N seconds of polling measured in part 1,
// default 30; N engine records in part 2, default 36000)
#include "async/RunTask.h"
#include "bench/BenchSupport.h"

#include "common/Clock.h"
#include "link/lines/SerialLine.h"
#include "link/protocol/DiagnosticLink.h"
#include "logger/EngineLogger.h"
#include "logger/LoggerLines.h"
#include "recording/LinkRecording.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

namespace {

// Processor time so far, in seconds (Linux: schedstat, in ns): of every thread of a process,
// and of its main thread alone (the event loop's: the link, the polling, the status lines).
struct CpuSeconds {
    double all = 0;
    double main = 0;
    CpuSeconds operator-(const CpuSeconds& o) const { return {all - o.all, main - o.main}; }
};
CpuSeconds ProcessCpu(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    CpuSeconds cpu;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const double s = stat.readAll().split(' ').value(0).toDouble() / 1e9;
        cpu.all += s;
        if (tid.toLongLong() == pid)
            cpu.main += s;
    }
    return cpu;
}

// A figure of /proc/<pid>/status in MB ("VmRSS:", "VmHWM:").
double StatusMb(const QString& pid, const QByteArray& key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == key)
            return parts[1].toDouble() / 1024;
    }
    return 0;
}

int EngineLines(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(" 21 01 > 61 01 ")) : 0;
}

void ProgramCpu(int seconds) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-logger-XXXXXX"));
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::printf("kelvo-ecusim did not start\n");
        return;
    }
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    const QString file = dir.filePath(QStringLiteral("drive.txt"));
    QProcess logger;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    logger.setProcessEnvironment(env);
    logger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logger.start(QStringLiteral(KELVO_LOGGER_PATH),
                 {QStringLiteral("--port"), pty, QStringLiteral("--interval"),
                  QStringLiteral("100"), QStringLiteral("--record"), file});
    auto stop = [&] {
        ::kill(pid_t(logger.processId()), SIGTERM);
        logger.waitForFinished(10000);
        sim.terminate();
        sim.waitForFinished(3000);
    };
    if (!logger.waitForStarted(5000) ||
        !RunEventsUntil([&] { return EngineLines(file) >= 10; }, 15000)) {
        std::printf("kelvo-logger did not poll\n");
        stop();
        return;
    }
    RunEventsUntil([] { return false; }, 2000); // settle
    const qint64 pid = logger.processId();
    const CpuSeconds c0 = ProcessCpu(pid);
    const CpuSeconds s0 = ProcessCpu(sim.processId());
    const int lines0 = EngineLines(file);
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&] { return t.elapsed() >= seconds * 1000; });
    const double wall = double(t.nsecsElapsed()) / 1e9;
    const CpuSeconds cpu = ProcessCpu(pid) - c0;
    const double simCpu = (ProcessCpu(sim.processId()) - s0).all;
    const int records = EngineLines(file) - lines0;
    const QString p = QString::number(pid);
    const double rss = StatusMb(p, "VmRSS:");
    const double hwm = StatusMb(p, "VmHWM:");
    stop();
    std::printf("1. kelvo-logger polling at the 100 ms interval over a pseudo-terminal, %.0f s:\n"
                "   %d engine records (%.1f a second), processor time %.3f s = %.3f %% of a "
                "core (goal <= 0.3 %%), %.0f us a record; of it the event loop's thread (link, "
                "polling, status) %.3f %%, the recording's writer threads %.3f %%; resident "
                "%.1f MB now, %.1f MB at most; exit status %d\n"
                "   (kelvo-ecusim, the emulated car: %.3f %% of a core)\n",
                wall, records, records / wall, cpu.all, 100 * cpu.all / wall,
                1e6 * cpu.all / qMax(records, 1), 100 * cpu.main / wall,
                100 * (cpu.all - cpu.main) / wall, rss, hwm, logger.exitCode(),
                100 * simCpu / wall);
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Task<void> PollBack(KwpTransport& link, const bool& stop, int& records) {
    while (!stop) {
        const QByteArray record = co_await link.KwpQuery(0x21, 0x01);
        records += record.isEmpty() ? 0 : 1;
    }
}

// The same polling with the link alone, in this process: what the link's exchanges cost
// without the logger around them and without a recording.
void BareLinkCpu(int seconds) {
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::printf("kelvo-ecusim did not start\n");
        return;
    }
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SystemClock clock;
    DiagnosticLink link(clock, [](const QString& name) { return MakeSerialLine(name); });
    ConnectionSettings settings;
    settings.SetPortText(pty);
    settings.queryTimeOut = 100;
    link.ApplySettings(settings);
    if (!Await(link.Session().Connect({}, {}))) {
        std::printf("no session on %s\n", qPrintable(pty));
        return;
    }
    bool stop = false;
    int records = 0;
    Task<void> polling = PollBack(link.Transport(), stop, records);
    RunEventsUntil([] { return false; }, 2000); // settle
    const int records0 = records;
    const double c0 = ThreadCpuSeconds();
    QElapsedTimer t;
    t.start();
    // (The event loop alone: RunEventsUntil's own timer would wake this thread 50 times a
    // second.)
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ThreadCpuSeconds() - c0;
    const double wall = double(t.nsecsElapsed()) / 1e9;
    const int n = records - records0;
    stop = true;
    RunUntilDone(polling, 5000);
    Await(link.Session().Disconnect());
    sim.terminate();
    sim.waitForFinished(3000);
    std::printf("   the link alone polling the same way in this process (no logger, no "
                "recording): %d engine records, %.3f %% of a core, %.0f us a record\n",
                n, 100 * cpu / wall, 1e6 * cpu / qMax(n, 1));
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void HourOfLinkTime(int records) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-logger-XXXXXX"));
    ManualClock clock;
    auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    qint64 lineCount = 0;
    LoggerLines lines(clock, [&lineCount](const QString&) { ++lineCount; });
    DiagnosticLink link(clock, [&](const QString&) -> std::unique_ptr<PortBackend> {
        return std::make_unique<SimPortBackend>(ecu, clock, QStringLiteral("SIM"));
    });
    ConnectionSettings settings;
    settings.SetPortText(QStringLiteral("SIM"));
    settings.queryTimeOut = 100;
    link.ApplySettings(settings);
    LinkConnection connection(link);
    LinkRecording recording(link.Transport(), link.SessionLog());
    if (!recording.Start(dir.filePath(QStringLiteral("hour.txt")))) {
        std::printf("the recording did not start: %s\n", qPrintable(recording.ErrorText()));
        return;
    }
    EngineLogger logger(connection, lines, EngineLogger::Options{}, &recording);
    logger.Start();
    if (!RunEventsUntil([&] { return logger.EngineRecords() >= 100; }, 10000)) {
        std::printf("no session with the emulated controller\n");
        return;
    }
    const QString self = QStringLiteral("self");
    const double rss0 = StatusMb(self, "VmRSS:");
    const qint64 ms0 = clock.TickMs();
    const qint64 records0 = logger.EngineRecords();
    const qint64 exchanges0 = recording.ExchangesWritten();
    const double cpu0 = SelfCpuSeconds();
    QElapsedTimer t;
    t.start();
    constexpr qint64 kCycleMs = 600'000;
    qint64 nextCycleMs = ms0 + kCycleMs;
    int cycles = 0;
    RunEventsUntil([&] {
        if (clock.TickMs() >= nextCycleMs) {
            ecu->PowerOff(clock.NowUs(), 8'000'000);
            nextCycleMs += kCycleMs;
            ++cycles;
        }
        return logger.EngineRecords() >= records;
    });
    const double cpu = SelfCpuSeconds() - cpu0;
    const double realS = double(t.nsecsElapsed()) / 1e9;
    const double linkMin = double(clock.TickMs() - ms0) / 60000;
    recording.WaitWritten(5000);
    const double rss1 = StatusMb(self, "VmRSS:");
    const double hwm = StatusMb(self, "VmHWM:");
    const qint64 exchanges = recording.ExchangesWritten() - exchanges0;
    RunUntilDone(logger.Stop(), 10000);
    recording.FinishForQuit(1000);
    std::printf("2. the logger's classes in process, %lld engine records in %.1f min of link time "
                "(%.1f s real), %d ignition cycles, %lld exchanges recorded, %lld lines "
                "printed, %lld failed polls:\n"
                "   resident %.1f MB with the session up, %.1f MB after (goal <= 30 MB), %.1f MB "
                "at most; growth %.1f KB per 1,000 exchanges; processor time %.0f us an "
                "exchange without the line's waits\n",
                logger.EngineRecords() - records0, linkMin, realS, cycles, exchanges, lineCount,
                logger.FailedPolls(), rss0, rss1, hwm,
                (rss1 - rss0) * 1024 * 1000 / double(qMax<qint64>(exchanges, 1)),
                1e6 * cpu / double(qMax<qint64>(exchanges, 1)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = ArgValue(argc, argv, "--seconds", 30);
    const int records = ArgValue(argc, argv, "--records", 36000);
    ProgramCpu(seconds);
    BareLinkCpu(seconds);
    HourOfLinkTime(records);
    return 0;
}
