// Link benchmarks, printed as ratios measured in one run:
//  1. exchange efficiency: 50 exchanges of 21 01 over a pseudo-terminal against the emulated
//     controller in real-time mode, divided by the floor (interval + the wire time of the
//     bytes still to arrive after the interval); goal <= 1.03 at 100 and 220 ms;
//  2. processor time per second of continuous polling (user + system); goal <= 0.5 % of a core
//     at 100 ms and <= 0.3 % at 220 ms.
// Both for the serial line the program uses on this system and for the serial port class.
// The histories' cost as they grow is measured by bench_history.
#include "async/RunTask.h"
#include "common/Clock.h"
#include "link/lines/SerialLine.h"
#include "link/lines/SerialPortBackend.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"
#include "sim/EcuEmulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct NullSink : IEventLog, ITrafficHistory {
    void LogEvent(const QString&, const QString&, int) override { ++errors; }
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

// Wire time of what is still to arrive once the interval has passed: nothing, unless the
// controller's delay plus the response outlasts the interval.
double FloorMs(int intervalMs, int responseBytes) {
    const double byteMs = EcuEmulator::kByteTimeUs / 1000.0;
    const double requestMs = 6 * byteMs;
    const double worstEnd = requestMs + 50 + responseBytes * byteMs;
    return intervalMs + std::max(0.0, worstEnd - intervalMs);
}

void ExchangeBenchmarks(const char* lineName, PortBackendFactory lines) {
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::printf("kelvo-ecusim did not start\n");
        return;
    }
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();

    SystemClock clock;
    NullSink sink;
    LinkState state;
    TCommPortDriver port(std::move(lines));
    port.SetPortName(pty);
    port.Connect();
    KwpTransport link(port, clock, state, sink, sink);
    KwpSession session(link);
    Await(session.StartCommunication());
    Await(session.StartDiagnosticSession());
    const QByteArray request = QByteArray::fromHex("2101");

    for (int interval : {100, 220}) {
        link.SetIntervalSource([interval] { return double(interval); });
        const int n = 50;
        int responseBytes = 0;
        QElapsedTimer t;
        const double cpu0 = CpuSeconds();
        t.start();
        // The exchanges run one after another from the event loop, as a page's polling does;
        // nothing else wakes the loop meanwhile.
        QEventLoop loop;
        auto poll = [&]() -> Task<void> {
            for (int i = 0; i < n; ++i) {
                const QByteArray payload = co_await link.KwpQuery(request);
                responseBytes = int(payload.size()) + 1 + 4;
            }
            loop.quit();
        };
        Task<void> polling = poll();
        if (!polling.Done())
            loop.exec();
        const double wallMs = t.nsecsElapsed() / 1e6;
        const double cpu = CpuSeconds() - cpu0;
        const double floorMs = n * FloorMs(interval, responseBytes);
        std::printf("%s: exchange efficiency at %d ms: %.4f (%.1f ms for %d exchanges, floor "
                    "%.1f ms)\n",
                    lineName, interval, wallMs / floorMs, wallMs, n, floorMs);
        std::printf("%s: processor time while polling at %d ms: %.2f %% of one core\n", lineName,
                    interval, 100.0 * cpu / (wallMs / 1000.0));
    }
    std::printf("link errors during the run: %d\n", sink.errors);
    port.Disconnect();
    sim.terminate();
    sim.waitForFinished(3000);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The line the program uses here, then the serial port class it uses on other systems.
    ExchangeBenchmarks("system line", [](const QString& name) { return MakeSerialLine(name); });
    ExchangeBenchmarks("serial port class", [](const QString& name) {
        return std::make_unique<SerialPortBackend>(name);
    });
    return 0;
}
