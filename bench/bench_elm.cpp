// ELM327 benchmarks, printed as ratios measured in one run:
//  1. exchanges per second of the engine record (21 01) through kelvo-ecusim's emulated
//     ELM327 (the real line's timing: K-line bytes at 10400 baud, the dongle's answers at
//     38400 baud) against its plain K-line adapter, at the same query interval (100 and
//     220 ms); over a pseudo-terminal with the system's serial line, and over a loopback TCP
//     connection as to a Wi-Fi dongle; also a clone that lacks the number of answers after a
//     request, so it waits out its time-out each time;
//  2. the ELM327 path's own cost in Kelvo: processor time (user + system) per exchange and as
//     a share of a core while polling, against the plain adapter's; goal < 2 ms per exchange
//     and < 0.5 % of a core;
//  3. a Bluetooth dongle whose answer stalls 1.5 s every ninth request: exchanges per second,
//     and how soon after each stall's end the next whole answer is in, against the interval
//     (goal: within 2 × the interval);
//  4. reading one answer (the 35-byte record's line) in the codec.
#include "async/RunTask.h"
#include "common/Clock.h"
#include "elm327/Elm327Protocol.h"
#include "elm327/ElmCodec.h"
#include "link/lines/SerialLine.h"
#include "link/lines/TCommPortDriver.h"
#include "link/lines/TcpLine.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct NullSink : IEventLog, ITrafficHistory {
    // A clone's refused commands are a warning, not a failure.
    void LogEvent(const QString&, const QString&, int kind) override {
        errors += kind == ekError ? 1 : 0;
    }
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
    int errors = 0;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double perSecond = 0;
    double cpuMsPerExchange = 0;
    double coreShare = 0; // percent of one core while polling
    int errors = 0;
    // After each exchange that a stall held up: from the stall's end to the next whole
    // answer, in ms (the worst).
    double worstRecoveryMs = -1;
    int stalls = 0;
};

constexpr int kStallMs = 1500;

// `n` engine-record exchanges one after another from the event loop, as a page polls.
Run Poll(const QStringList& simArgs, bool elm, int intervalMs, int n) {
    Run run;
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), simArgs);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::printf("kelvo-ecusim did not start\n");
        return run;
    }
    const QString portName = QString::fromLocal8Bit(sim.readLine()).trimmed();

    SystemClock clock;
    NullSink sink;
    LinkState state;
    TCommPortDriver port([](const QString& name) -> std::unique_ptr<PortBackend> {
        if (TcpLine::IsAddress(name))
            return std::make_unique<TcpLine>(name);
        return MakeSerialLine(name);
    });
    port.SetPortName(portName);
    if (elm)
        port.SetBaudRateValue(38400);
    KwpTransport link(port, clock, state, sink, sink);
    link.SetIntervalSource([intervalMs] { return double(intervalMs); });
    KwpSession session(link);
    Elm327Protocol dongle(link);
    if (elm)
        link.SetAdapter(&dongle);
    port.Connect();
    if (!Await(session.PrepareAdapter()) || !Await(session.StartCommunication()) ||
        !Await(session.StartDiagnosticSession())) {
        std::printf("no session on %s\n", qPrintable(portName));
        return run;
    }
    const QByteArray request = QByteArray::fromHex("2101");
    QEventLoop loop;
    int good = 0;
    QElapsedTimer since;
    since.start();
    qint64 stallEndMs = -1;
    auto poll = [&]() -> Task<void> {
        for (int i = 0; i < n; ++i) {
            const qint64 startMs = since.elapsed();
            const QByteArray payload = co_await link.KwpQuery(request);
            const qint64 endMs = since.elapsed();
            const bool whole = payload.size() == 35;
            good += whole ? 1 : 0;
            // An exchange that took longer than any answer does was held up by a stall, which
            // began when its request went out.
            if (endMs - startMs > intervalMs + 1000) {
                stallEndMs = startMs + kStallMs;
                ++run.stalls;
            }
            // The first whole answer after the stall's end: the held answer itself, taken
            // once it arrives and the dongle's prompt with it, or the next one.
            if (whole && stallEndMs >= 0) {
                run.worstRecoveryMs = std::max(run.worstRecoveryMs, double(endMs - stallEndMs));
                stallEndMs = -1;
            }
        }
        loop.quit();
    };
    QElapsedTimer t;
    const double cpu0 = CpuSeconds();
    t.start();
    Task<void> polling = poll();
    if (!polling.Done())
        loop.exec();
    const double wallS = t.nsecsElapsed() / 1e9;
    const double cpuS = CpuSeconds() - cpu0;
    run.perSecond = n / wallS;
    run.cpuMsPerExchange = 1000 * cpuS / n;
    run.coreShare = 100 * cpuS / wallS;
    run.errors = sink.errors + (n - good);
    Await(session.Disconnect());
    sim.terminate();
    sim.waitForFinished(3000);
    return run;
}

void Print(const char* what, int intervalMs, const Run& r) {
    std::printf("  %-34s at %3d ms: %5.2f exchanges/s, %.3f ms of processor time per exchange, "
                "%.2f %% of a core, %d failed\n",
                what, intervalMs, r.perSecond, r.cpuMsPerExchange, r.coreShare, r.errors);
}

void ExchangeBenchmarks(int n) {
    for (int interval : {100, 220}) {
        const Run plain = Poll({}, false, interval, n);
        const Run elm = Poll({"--elm327"}, true, interval, n);
        const Run wifi = Poll({"--elm327", "--tcp", "127.0.0.1:0"}, true, interval, n);
        const Run clone = Poll({"--elm327", "--elm-clone"}, true, interval, n);
        Print("plain K-line adapter (terminal)", interval, plain);
        Print("ELM327 (terminal)", interval, elm);
        Print("ELM327 (loopback TCP)", interval, wifi);
        Print("ELM327 clone without answer count", interval, clone);
        const Run stalling = Poll(
            {"--elm327", "--elm-stall-every", "9", "--elm-stall-ms", QString::number(kStallMs)},
            true, interval, n);
        Print("ELM327 stalling 1.5 s every 9th", interval, stalling);
        std::printf("  after each of %d stalls the next whole answer came at most %.0f ms after "
                    "the stall's end: %.2f × the interval (goal ≤ 2)\n",
                    stalling.stalls, stalling.worstRecoveryMs, stalling.worstRecoveryMs / interval);
        std::printf("  ratios at %d ms: exchanges/s ELM327/plain %.3f, Wi-Fi/plain %.3f, "
                    "clone/plain %.3f; processor time per exchange ELM327/plain %.2f (%+.3f ms)\n",
                    interval, elm.perSecond / plain.perSecond, wifi.perSecond / plain.perSecond,
                    clone.perSecond / plain.perSecond,
                    elm.cpuMsPerExchange / plain.cpuMsPerExchange,
                    elm.cpuMsPerExchange - plain.cpuMsPerExchange);
    }
}

void CodecBenchmark() {
    const QByteArray frame = QByteArray::fromHex(
        "A4F1106101AB5E02060000000A3C72001E783232801800B278730052016400A10131000000000089");
    const QByteArray raw = frame.toHex().toUpper() + "\r\r>";
    const int n = 200000;
    int whole = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const ElmVerdict v = ElmCodec::Judge(ElmCodec::Parse(raw, QStringLiteral("2101 1")),
                                             QStringLiteral("ELM327 v1.5"));
        whole += v.response.size() == 36 ? 1 : 0;
    }
    const double us = t.nsecsElapsed() / 1e3 / n;
    std::printf("codec: reading the engine record's answer: %.2f us (%.4f %% of a 220 ms "
                "exchange), %d of %d whole\n",
                us, 100 * us / 220000, whole, n);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int n = 40;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--exchanges") == 0)
            n = QByteArray(argv[i + 1]).toInt();
    CodecBenchmark();
    ExchangeBenchmarks(n);
    return 0;
}
