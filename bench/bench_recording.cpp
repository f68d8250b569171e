// Session recording benchmarks, printed as figures measured in one run:
//  1. opening a 10-hour recording (150,000 exchanges, engine records of 36 bytes): reading
//     the file and indexing its answers; goal < 1 s in a Release build;
//  2. a seek: moving the timeline and finding the answer there; goal < 50 ms;
//  3. bytes per recorded exchange;
//  4. a replayed exchange through the real transport on the system clock against the query
//     interval; goal <= 1.03 at 100 and 220 ms;
//  5. processor time of polling through the real serial path with the recording on against
//     off, lines synced to the disk and lines only written; goal < 5 % extra. Also the time
//     each line takes, which the polling waits for.
#include "link/Clock.h"
#include "link/EventLog.h"
#include "link/KwpSession.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/PageContext.h"
#include "link/SerialPortBackend.h"
#include "link/TCommPortDriver.h"
#include "link/TrafficHistory.h"
#include "link/UserPrompts.h"
#include "pages/EngineParamPage.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using Outcome = ExchangeRecord::Outcome;

struct NullSink : IEventLog, ITrafficHistory {
    void LogEvent(const QString&, const QString&, int) override { ++errors; }
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
    int errors = 0;
};

class NoPrompts : public IUserPrompts {
public:
    void Message(const QString&) override {}
    void Error(const QString&) override {}
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    bool Confirm(const QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&) override { return {}; }
};

class NoStatus : public IStatusFields {
public:
    void SetLogStatus(const QString&) override {}
    void SetFileField(const QString&) override {}
};

struct Cpu {
    double user = 0, system = 0; // seconds
    double Total() const { return user + system; }
};

Cpu CpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
}

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Ten hours of polling as the pages do it: mostly the engine record, the ADC record now and
// then, a keep-alive, and a lost answer once in a while; one exchange every 240 ms.
QString WriteLongRecording(const QString& dir, int exchanges) {
    const QString path = dir + QStringLiteral("/ten-hours.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    EcuEmulator ecu;
    RecordingHeader header;
    header.programVersion = RecordingFormat::ProgramVersion();
    header.port = QStringLiteral("/dev/ttyUSB0");
    header.standard = QStringLiteral("Евро-II");
    header.started = QDateTime::currentDateTime();
    QByteArray text = RecordingFormat::HeaderLine(header);
    for (int i = 0; i < exchanges; ++i) {
        const qint64 ms = qint64(i) * 240;
        ExchangeRecord x;
        if (i % 500 == 499) {
            x = {QByteArray::fromHex("2101"), Outcome::NoAnswer, {}};
        } else if (i % 20 == 7) {
            x = {QByteArray::fromHex("2103"), Outcome::Answer,
                 QByteArray::fromHex("61") + ecu.AdcRecord(ms * 1000)};
        } else if (i % 50 == 13) {
            x = {QByteArray::fromHex("3E01"), Outcome::Answer, QByteArray::fromHex("7E")};
        } else {
            x = {QByteArray::fromHex("2101"), Outcome::Answer,
                 QByteArray::fromHex("61") + ecu.EngineRecord(ms * 1000)};
        }
        text += RecordingFormat::ExchangeLine(ms, x);
    }
    f.write(text);
    return path;
}

void OpenAndSeek(const QString& dir) {
    const int n = 150000;
    const QString path = WriteLongRecording(dir, n);
    const double bytes = double(QFileInfo(path).size());
    std::printf("recording of %d exchanges: %.1f MB, %.1f bytes per exchange\n", n, bytes / 1e6,
                bytes / n);
    {
        const QByteArray engineLine = RecordingFormat::ExchangeLine(
            1234567, {QByteArray::fromHex("2101"), Outcome::Answer,
                      QByteArray::fromHex("61") + EcuEmulator().EngineRecord(0)});
        std::printf("one engine record (36-byte answer) at 20 minutes: %d bytes\n",
                    int(engineLine.size()));
    }

    double bestLoad = 1e9, bestIndex = 1e9;
    std::shared_ptr<SessionRecording> recording;
    std::shared_ptr<RecordingAnswers> answers;
    for (int run = 0; run < 3; ++run) {
        recording = std::make_shared<SessionRecording>();
        QElapsedTimer t;
        t.start();
        if (!recording->Load(path)) {
            std::printf("the recording did not open: %s\n", qPrintable(recording->ErrorText()));
            return;
        }
        bestLoad = std::min(bestLoad, Ms(t));
        t.restart();
        answers = std::make_shared<RecordingAnswers>(recording);
        bestIndex = std::min(bestIndex, Ms(t));
    }
    std::printf("opening it: %.0f ms to read, %.0f ms to index, %.0f ms in all (goal < 1000 ms, "
                "best of 3)\n",
                bestLoad, bestIndex, bestLoad + bestIndex);

    SystemClock clock;
    ReplayTimeline timeline(clock, recording->DurationMs());
    const QByteArray requests[] = {QByteArray::fromHex("2101"), QByteArray::fromHex("2103")};
    QRandomGenerator random(7);
    double worst = 0, total = 0;
    const int seeks = 10000;
    qint64 found = 0;
    for (int i = 0; i < seeks; ++i) {
        const qint64 to = qint64(random.bounded(quint32(recording->DurationMs() + 1)));
        QElapsedTimer t;
        t.start();
        timeline.Seek(to);
        for (const QByteArray& r : requests)
            found += answers->AnswerAt(r, timeline.PositionMs()).value_or(QByteArray()).size();
        const double ms = Ms(t);
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("a seek with the answers there: %.4f ms on average, %.3f ms at most over %d "
                "(goal < 50 ms; %lld answer bytes found)\n",
                total / seeks, worst, seeks, found);
}

// A replayed exchange through the real transport and the emulated line on the system clock.
void ReplayedExchange(const QString& dir) {
    const QString path = WriteLongRecording(dir, 2000);
    auto recording = std::make_shared<SessionRecording>();
    if (!recording->Load(path))
        return;
    SystemClock clock;
    auto timeline = std::make_shared<ReplayTimeline>(clock, recording->DurationMs());
    timeline->Play();
    auto ecu = ReplayController::MakeReplayEmulator(recording, timeline);
    NullSink sink;
    LinkState state;
    TCommPortDriver port(
        [&](const QString&) { return std::make_unique<SimPortBackend>(ecu, clock); });
    port.SetPortName(kDemoPortName);
    port.Connect();
    KwpTransport link(port, clock, state, sink, sink);
    KwpSession session(link);
    session.StartCommunication();
    session.StartDiagnosticSession();
    const QByteArray request = QByteArray::fromHex("2101");
    for (int interval : {100, 220}) {
        link.SetIntervalSource([interval] { return double(interval); });
        const int n = 30;
        int empty = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            empty += link.KwpQuery(request).isEmpty() ? 1 : 0;
        const double perExchange = Ms(t) / n;
        std::printf("replayed exchange at %d ms: %.2f ms, ratio %.4f (goal <= 1.03; %d of %d "
                    "empty, as recorded)\n",
                    interval, perExchange, perExchange / interval, empty, n);
    }
    std::printf("link errors during the replay: %d\n", sink.errors);
}

// The engine page polling through the real serial path (kelvo-ecusim on a pseudo-terminal):
// each poll one exchange, the page's rows and a repaint, as the program's tick does it; with
// and without the recording, in turns.
void RecordingCost(const QString& dir) {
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
    TCommPortDriver port(
        [](const QString& name) { return std::make_unique<SerialPortBackend>(name); });
    port.SetPortName(pty);
    port.Connect();
    KwpTransport link(port, clock, state, sink, sink);
    KwpSession session(link);
    session.StartCommunication();
    session.StartDiagnosticSession();
    link.SetIntervalSource([] { return 100.0; });
    const QByteArray request = QByteArray::fromHex("2101");
    NoPrompts prompts;
    NoStatus status;
    PageContext ctx{link, session, state, sink, prompts, clock, status, [](const QString&) {}};
    EngineParamPage page(ctx, nullptr);
    page.resize(700, 500);
    page.show();
    QApplication::processEvents();

    // Off, then on with each line synced to the disk, then on with each line only written.
    SessionRecorder synced(clock, SessionRecorder::Durability::Synced);
    SessionRecorder written(clock, SessionRecorder::Durability::Written);
    SessionRecorder* recorders[] = {nullptr, &synced, &written};
    if (!synced.Open(dir + QStringLiteral("/synced.txt"), RecordingHeader()) ||
        !written.Open(dir + QStringLiteral("/written.txt"), RecordingHeader())) {
        std::printf("no recording: %s\n", qPrintable(synced.ErrorText() + written.ErrorText()));
        return;
    }
    std::vector<double> lineMs[3];
    Cpu cpu[3];
    double wall[3] = {0, 0, 0};
    const int rounds = 6, n = 25;
    for (int round = 0; round < rounds; ++round) {
        for (int mode = 0; mode < 3; ++mode) {
            QElapsedTimer t;
            t.start();
            const Cpu c0 = CpuNow();
            for (int i = 0; i < n; ++i) {
                page.ClearRows();
                const QByteArray payload = link.KwpQuery(request);
                page.FillRows(payload);
                QApplication::processEvents(); // the repaint
                if (SessionRecorder* recorder = recorders[mode]) {
                    QElapsedTimer line;
                    line.start();
                    recorder->ExchangeDone({request, Outcome::Answer, char(0x61) + payload});
                    lineMs[mode].push_back(Ms(line));
                }
            }
            const Cpu c1 = CpuNow();
            cpu[mode].user += c1.user - c0.user;
            cpu[mode].system += c1.system - c0.system;
            wall[mode] += Ms(t);
        }
    }
    const bool failed = !synced.Close() || !written.Close();
    port.Disconnect();
    sim.terminate();
    sim.waitForFinished(3000);

    const int exchanges = rounds * n;
    auto perExchange = [exchanges](double seconds) { return 1000 * seconds / exchanges; };
    const char* names[] = {"not recording", "recording, each line synced",
                           "recording, each line only written"};
    std::printf("the engine page polling at 100 ms on a pseudo-terminal, %d exchanges each, in "
                "turns%s:\n",
                exchanges, failed ? " (a recording failed)" : "");
    for (int mode = 0; mode < 3; ++mode) {
        std::printf("  %-34s processor %.3f ms per exchange (user %.3f, system %.3f)", names[mode],
                    perExchange(cpu[mode].Total()), perExchange(cpu[mode].user),
                    perExchange(cpu[mode].system));
        if (mode > 0)
            std::printf(", %+.1f %% (goal < 5 %%)", 100 * (cpu[mode].Total() / cpu[0].Total() - 1));
        std::printf("; wall %.2f ms per exchange", wall[mode] / exchanges);
        if (mode > 0) {
            std::vector<double>& ms = lineMs[mode];
            std::sort(ms.begin(), ms.end());
            std::printf("; a line takes %.3f ms median, %.3f ms at most", ms[ms.size() / 2],
                        ms.back());
        }
        std::printf("\n");
    }
    std::printf("link errors while polling: %d\n", sink.errors);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // On the disk the program records to, not a memory file system: the sync is the point.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-recording-XXXXXX"));
    if (!dir.isValid()) {
        std::printf("no scratch directory\n");
        return 1;
    }
    OpenAndSeek(dir.path());
    ReplayedExchange(dir.path());
    RecordingCost(dir.path());
    return 0;
}
