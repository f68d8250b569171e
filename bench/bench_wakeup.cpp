// The ISO 14230-2 wake-up as Kelvo makes it on a real serial line: the line idle for 300 ms,
// held low (a break) for 25 ms, let go for 25 ms, then StartCommunication. On a pseudo-terminal
// the break reaches nobody, but the calls are made as on an adapter, so the pattern's timing is
// what the window's thread achieves. Prints the low and high parts over 30 wake-ups: median,
// least and most, and their largest distance from 25 ms.
#include "async/RunTask.h"
#include "common/Clock.h"
#include "link/lines/PosixSerialLine.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

struct NullSink : IEventLog, ITrafficHistory {
    void LogEvent(const QString&, const QString&, int) override {}
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
};

// The system's serial line, noting when the break is set and let go and when the first byte
// after it goes out.
class TimedLine : public PosixSerialLine {
public:
    TimedLine(const QString& name, IClock& clock) : PosixSerialLine(name), clock_(clock) {}
    bool SetBreak(bool on) override {
        (on ? setUs : clearUs).push_back(clock_.NowUs());
        waitingForByte_ = !on;
        return PosixSerialLine::SetBreak(on);
    }
    bool WriteByte(quint8 b) override {
        if (waitingForByte_) {
            firstByteUs.push_back(clock_.NowUs());
            waitingForByte_ = false;
        }
        return PosixSerialLine::WriteByte(b);
    }
    std::vector<qint64> setUs, clearUs, firstByteUs;

private:
    IClock& clock_;
    bool waitingForByte_ = false;
};

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double worst = 0;
    for (double v : ms)
        worst = std::max(worst, std::abs(v - 25.0));
    std::printf("%s: median %.3f ms, least %.3f ms, most %.3f ms, at most %.3f ms from 25 ms\n",
                what, ms[ms.size() / 2], ms.front(), ms.back(), worst);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::printf("no pseudo-terminal\n");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    SystemClock clock;
    NullSink sink;
    LinkState state;
    TimedLine* timed = nullptr;
    TCommPortDriver port([&](const QString& name) {
        auto line = std::make_unique<TimedLine>(name, clock);
        timed = line.get();
        return line;
    });
    port.SetPortName(slave);
    if (!port.Connect()) {
        std::printf("could not open %s\n", qPrintable(slave));
        return 1;
    }
    KwpTransport link(port, clock, state, sink, sink);
    link.SetIntervalSource([] { return 100.0; });
    KwpSession session(link);
    const int n = 30;
    bool breaksTaken = true;
    for (int i = 0; i < n; ++i) {
        Await(session.StartCommunicationAfterWakeUp());
        char drain[256];
        while (::read(master, drain, sizeof drain) > 0) {
        }
    }
    breaksTaken = port.SetBreak(true) && port.SetBreak(false);
    std::vector<double> low, high;
    for (int i = 0; i < n; ++i) {
        low.push_back((timed->clearUs[i] - timed->setUs[i]) / 1000.0);
        high.push_back((timed->firstByteUs[i] - timed->clearUs[i]) / 1000.0);
    }
    std::printf("%d wake-ups on %s (the line %s the break)\n", n, qPrintable(slave),
                breaksTaken ? "takes" : "refuses");
    Report("low (break)", low);
    Report("high (to StartCommunication)", high);
    port.Disconnect();
    ::close(master);
    return 0;
}
