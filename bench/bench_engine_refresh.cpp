// One refresh of the engine parameters page without the exchange: decode the record and
// write the 22 rows. The exchange takes at least the query interval (220 ms by default), so
// this must stay far below a millisecond.

#include "bench/BenchSupport.h"

#include "common/Clock.h"
#include "common/UserPrompts.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"
#include "pagebase/PageContext.h"
#include "pages/EngineParamPage.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

class QuietLog : public IEventLog, public ITrafficHistory {
public:
    void LogEvent(const QString&, const QString&, int) override {}
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
};

// The page with everything around it that it refers to; no line is ever opened.
struct PageBench {
    SystemClock clock;
    LinkState state;
    QuietLog log;
    NoPrompts prompts;
    NoStatus status;
    TCommPortDriver port{[](const QString&) { return std::unique_ptr<PortBackend>(); }};
    KwpTransport link{port, clock, state, log, log};
    KwpSession session{link};
    PageContext ctx{link, session, state, log, prompts, clock, status, [](const QString&) {}};
    EngineParamPage page{ctx, nullptr};
};

// A warm idling engine: every row gets a value, several of them with fractions.
QByteArray Record(bool euro2) {
    QByteArray r = QByteArray::fromHex("01ab5e12c000000002826e0023555d2d3b18004d55");
    if (euro2)
        r += QByteArray::fromHex("7301");
    r += QByteArray::fromHex("ae0047004f013d000000");
    if (euro2)
        r += QByteArray::fromHex("0000");
    return r;
}

void Refresh(benchmark::State& state, bool euro2, bool shown) {
    PageBench bench;
    if (shown) {
        bench.page.resize(700, 500);
        bench.page.show();
        QApplication::processEvents();
    }
    const QByteArray payload = Record(euro2);
    for (auto _ : state) {
        bench.page.ClearRows();
        bench.page.FillRows(payload);
        if (shown)
            QApplication::processEvents(); // the repaint the next loop turn would do
    }
}

void BM_EngineRefreshEuroII(benchmark::State& state) {
    Refresh(state, true, false);
}
void BM_EngineRefreshRussia83(benchmark::State& state) {
    Refresh(state, false, false);
}
void BM_EngineRefreshShownWithRepaint(benchmark::State& state) {
    Refresh(state, true, true);
}

BENCHMARK(BM_EngineRefreshEuroII)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRefreshRussia83)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRefreshShownWithRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
