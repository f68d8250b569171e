// Session recording benchmarks, printed as figures measured in one run:
//  1. opening a 10-hour recording (150,000 exchanges, engine records of 36 bytes): reading
//     the file's index with its answers' lookup; goal < 1 s in a Release build;
//  2. a seek: moving the timeline and finding the answer there; goal < 50 ms;
//  3. bytes per recorded exchange;
//  4. a replayed exchange through the real transport on the system clock against the query
//     interval; goal <= 1.03 at 100 and 220 ms;
//  5. processor time of polling through the real serial path with the recording on against
//     off (the writer's threads and their syncs included); goal <= 1 % extra. Also how long
//     handing a line over takes on the exchange's thread;
//  6. the processor time of one recorded line by itself, for the recorder (its threads
//     included) and for other ways of getting a line onto the disk, against the processor time
//     of one polled exchange from 5. The difference of two polling totals in 5 moves by
//     several per cent from run to run with the repaints; this does not. User and system time
//     are printed apart, but the system divides a thread's time between them by sampling, so
//     for a fraction of a millisecond only their sum is firm.
// With --big MB instead: a recording of that many megabytes (1024 by default) written to the
// current directory, then opened as a replay opens it, from the system's cache and from the
// disk: the time to the whole index and to the first answer (goal < 2 s), the resident memory
// at most while reading and after (goal < 300 MB). --open FILE does the same with a recording
// of one's own.
#include "async/RunTask.h"
#include "bench/BenchSupport.h"

#include "common/Clock.h"
#include "common/UserPrompts.h"
#include "link/lines/SerialLine.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"
#include "pagebase/PageContext.h"
#include "pages/EngineParamPage.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayPort.h"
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

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Outcome = ExchangeRecord::Outcome;

struct NullSink : IEventLog, ITrafficHistory {
    void LogEvent(const QString&, const QString&, int) override { ++errors; }
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
    int errors = 0;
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
    Await(session.StartCommunication());
    Await(session.StartDiagnosticSession());
    const QByteArray request = QByteArray::fromHex("2101");
    for (int interval : {100, 220}) {
        link.SetIntervalSource([interval] { return double(interval); });
        const int n = 30;
        int empty = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            empty += Await(link.KwpQuery(request)).isEmpty() ? 1 : 0;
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
// Returns the processor time of one polled exchange without recording (ms), 0 on failure.
double RecordingCost(const QString& dir) {
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::printf("kelvo-ecusim did not start\n");
        return 0;
    }
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SystemClock clock;
    NullSink sink;
    LinkState state;
    TCommPortDriver port([](const QString& name) { return MakeSerialLine(name); });
    port.SetPortName(pty);
    port.Connect();
    KwpTransport link(port, clock, state, sink, sink);
    KwpSession session(link);
    Await(session.StartCommunication());
    Await(session.StartDiagnosticSession());
    link.SetIntervalSource([] { return 100.0; });
    const QByteArray request = QByteArray::fromHex("2101");
    NoPrompts prompts;
    NoStatus status;
    PageContext ctx{link, session, state, sink, prompts, clock, status, [](const QString&) {}};
    EngineParamPage page(ctx, nullptr);
    page.resize(700, 500);
    page.show();
    QApplication::processEvents();

    // Off, then on, in turns.
    SessionRecorder recorder(clock);
    SessionRecorder* recorders[] = {nullptr, &recorder};
    if (!recorder.Open(dir + QStringLiteral("/polled.txt"), RecordingHeader())) {
        std::printf("no recording: %s\n", qPrintable(recorder.ErrorText()));
        return 0;
    }
    constexpr int kModes = 2;
    std::vector<double> lineMs[kModes];
    Cpu cpu[kModes];
    double wall[kModes] = {0, 0};
    const int rounds = 8, n = 25;
    for (int round = 0; round < rounds; ++round) {
        for (int mode = 0; mode < kModes; ++mode) {
            QElapsedTimer t;
            t.start();
            const Cpu c0 = CpuNow();
            for (int i = 0; i < n; ++i) {
                page.ClearRows();
                const QByteArray payload = Await(link.KwpQuery(request));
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
    const bool failed = !recorder.Close();
    port.Disconnect();
    sim.terminate();
    sim.waitForFinished(3000);

    const int exchanges = rounds * n;
    auto perExchange = [exchanges](double seconds) { return 1000 * seconds / exchanges; };
    const char* names[] = {"not recording", "recording"};
    std::printf("the engine page polling at 100 ms on a pseudo-terminal, %d exchanges each, in "
                "turns%s:\n",
                exchanges, failed ? " (a recording failed)" : "");
    for (int mode = 0; mode < kModes; ++mode) {
        std::printf("  %-34s processor %.3f ms per exchange (user %.3f, system %.3f)", names[mode],
                    perExchange(cpu[mode].Total()), perExchange(cpu[mode].user),
                    perExchange(cpu[mode].system));
        if (mode > 0)
            std::printf(", %+.1f %% (goal <= 1 %%)",
                        100 * (cpu[mode].Total() / cpu[0].Total() - 1));
        std::printf("; wall %.2f ms per exchange", wall[mode] / exchanges);
        if (mode > 0) {
            std::vector<double>& ms = lineMs[mode];
            std::sort(ms.begin(), ms.end());
            std::printf("; handing a line over takes %.4f ms median, %.4f ms at most",
                        ms[ms.size() / 2], ms.back());
        }
        std::printf("\n");
    }
    std::printf("link errors while polling: %d\n", sink.errors);
    return perExchange(cpu[0].Total());
}

// One way of getting a recorded line onto the disk.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual bool Open(const QString& path) = 0;
    virtual bool Put(const ExchangeRecord& exchange) = 0;
};

// Nothing at all: what the measuring loop costs by itself (its sleeps' wake-ups).
class NoSink : public LineSink {
public:
    bool Open(const QString&) override { return true; }
    bool Put(const ExchangeRecord&) override { return true; }
};

// The program's recorder, as it runs in the program: the line made and handed over here, written
// and synced by its threads (their processor time is the process's too).
class RecorderSink : public LineSink {
public:
    explicit RecorderSink(IClock& clock) : recorder_(clock) {}
    bool Open(const QString& path) override { return recorder_.Open(path, RecordingHeader()); }
    bool Put(const ExchangeRecord& exchange) override {
        recorder_.ExchangeDone(exchange);
        return !recorder_.Failed();
    }

private:
    SessionRecorder recorder_;
};

// The same line through the system's calls directly: one write() per line, then the sync
// asked for, or a file opened with O_DSYNC so that the write returns once the line is stored.
class PosixSink : public LineSink {
public:
    enum class Sync {
        None,
        DataSync,
        FullSync,
        OpenDSync,
        // Linux only, for comparison; neither is a way the program could take:
        GrownAhead, // the file made 1 MB long first, each line written in place and
                    // fdatasync'ed: the length never changes, but a crash leaves the text
                    // followed by zeros
        RangeOnly,  // sync_file_range: the line's pages written out, but neither the disk's
                    // cache flushed nor the length stored, so a power cut may still lose it
    };
    explicit PosixSink(Sync sync) : sync_(sync) {}
    ~PosixSink() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open(const QString& path) override {
        int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        if (sync_ == Sync::OpenDSync)
            flags |= O_DSYNC;
        fd_ = ::open(QFile::encodeName(path).constData(), flags, 0644);
#ifdef Q_OS_LINUX
        if (fd_ >= 0 && sync_ == Sync::GrownAhead)
            return ::posix_fallocate(fd_, 0, 1 << 20) == 0 && ::fdatasync(fd_) == 0;
#endif
        return fd_ >= 0;
    }
    bool Put(const ExchangeRecord& exchange) override {
        const QByteArray line = RecordingFormat::ExchangeLine(++n_ * 100, exchange);
        if (::pwrite(fd_, line.constData(), size_t(line.size()), offset_) != line.size())
            return false;
        offset_ += line.size();
#ifdef Q_OS_LINUX
        if (sync_ == Sync::GrownAhead)
            return ::fdatasync(fd_) == 0;
        if (sync_ == Sync::RangeOnly)
            return ::sync_file_range(fd_, offset_ - line.size(), line.size(),
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                         SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#endif
        if (sync_ == Sync::DataSync)
            return ::fdatasync(fd_) == 0;
        if (sync_ == Sync::FullSync)
            return ::fsync(fd_) == 0;
        return true;
    }

private:
    Sync sync_;
    int fd_ = -1;
    qint64 n_ = 0;
    off_t offset_ = 0;
};

// The processor time of one recorded line by itself, each way in turns, lines 10 ms apart.
void LineCost(const QString& dir, double exchangeCpuMs) {
    SystemClock clock;
    const ExchangeRecord exchange{QByteArray::fromHex("2101"), Outcome::Answer,
                                  QByteArray::fromHex("61") + EcuEmulator().EngineRecord(0)};
    using S = PosixSink::Sync;
    struct Way {
        Way(const char* n, std::unique_ptr<LineSink> s) : name(n), sink(std::move(s)) {}
        const char* name;
        std::unique_ptr<LineSink> sink;
        Cpu cpu;
        std::vector<double> wallMs;
        bool failed = false;
    };
    Way ways[] = {
        {"nothing (the loop by itself)", std::make_unique<NoSink>()},
        {"recorder (its threads included)", std::make_unique<RecorderSink>(clock)},
        {"write() alone", std::make_unique<PosixSink>(S::None)},
        {"write() + fdatasync()", std::make_unique<PosixSink>(S::DataSync)},
        {"write() + fsync()", std::make_unique<PosixSink>(S::FullSync)},
        {"O_DSYNC file, write() alone", std::make_unique<PosixSink>(S::OpenDSync)},
#ifdef Q_OS_LINUX
        {"grown ahead, write() + fdatasync()", std::make_unique<PosixSink>(S::GrownAhead)},
        {"sync_file_range() (not enough)", std::make_unique<PosixSink>(S::RangeOnly)},
#endif
    };
    int index = 0;
    for (Way& w : ways)
        w.failed = !w.sink->Open(dir + QStringLiteral("/line-%1.txt").arg(index++));
    // Processor time over whole rounds, the sleeps between the lines included: the recorder's
    // threads write and sync while the caller sleeps.
    const int rounds = 8, lines = 25;
    for (int round = 0; round < rounds; ++round) {
        for (Way& w : ways) {
            const Cpu c0 = CpuNow();
            for (int i = 0; i < lines && !w.failed; ++i) {
                clock.SleepUs(10000);
                QElapsedTimer t;
                t.start();
                w.failed = !w.sink->Put(exchange);
                w.wallMs.push_back(Ms(t));
            }
            clock.SleepUs(10000);
            const Cpu c1 = CpuNow();
            w.cpu.user += c1.user - c0.user;
            w.cpu.system += c1.system - c0.system;
        }
    }
    const int n = rounds * lines;
    std::printf("one recorded line (%d bytes) by itself, %d lines each way, 10 ms apart, in "
                "turns; share of one polled exchange's %.3f ms, the loop's own cost taken off "
                "(user and system not); wall: the caller's wait:\n",
                int(RecordingFormat::ExchangeLine(1234567, exchange).size()), n, exchangeCpuMs);
    // Each way's own cost: less what the loop costs with nothing in it.
    const double loopMs = 1000 * ways[0].cpu.Total() / n;
    for (Way& w : ways) {
        if (w.failed || w.wallMs.empty()) {
            std::printf("  %-34s failed\n", w.name);
            continue;
        }
        std::sort(w.wallMs.begin(), w.wallMs.end());
        const double ms = 1000 * w.cpu.Total() / n - (&w == &ways[0] ? 0 : loopMs);
        std::printf("  %-34s processor %.4f ms (user %.4f, system %.4f)", w.name, ms,
                    1000 * w.cpu.user / n, 1000 * w.cpu.system / n);
        if (exchangeCpuMs > 0)
            std::printf(" = %.1f %%", 100 * ms / exchangeCpuMs);
        std::printf("; wall %.3f ms median, %.3f ms at most\n", w.wallMs[w.wallMs.size() / 2],
                    w.wallMs.back());
    }
}

// The process's resident memory now and at most since the last reset, in MB (Linux).
struct Rss {
    double now = 0, peak = 0;
};
Rss RssNow() {
    Rss r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "VmRSS:")
            r.now = parts[1].toDouble() / 1024;
        if (parts.size() >= 2 && parts[0] == "VmHWM:")
            r.peak = parts[1].toDouble() / 1024;
    }
    return r;
}
void ResetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A recording of about mb megabytes as the program writes it: polling at 240 ms, the adapter
// pulled out and back now and then.
QString WriteBigRecording(const QString& dir, qint64 mb) {
    const QString path = dir + QStringLiteral("/big.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    EcuEmulator ecu;
    RecordingHeader header;
    header.programVersion = RecordingFormat::ProgramVersion();
    header.port = QStringLiteral("/dev/ttyUSB0");
    header.standard = QStringLiteral("Евро-II");
    header.startedAt = RecordingFormat::NowWithOffset();
    header.started = header.startedAt.toLocalTime();
    QByteArray text = RecordingFormat::HeaderLine(header);
    const QByteArray engine = QByteArray::fromHex("61") + ecu.EngineRecord(0);
    qint64 written = 0;
    for (qint64 i = 0; written + text.size() < mb * 1000000; ++i) {
        const qint64 ms = i * 240;
        if (i % 100000 == 99999) {
            text += RecordingFormat::EventLine(
                ms, {QStringLiteral("adapter-lost"),
                     {{QStringLiteral("reason"), QStringLiteral("Адаптер пропал.")}}});
            text += RecordingFormat::EventLine(ms + 5000, {QStringLiteral("reconnected"), {}});
        }
        text += RecordingFormat::ExchangeLine(
            ms, {QByteArray::fromHex("2101"), Outcome::Answer, engine});
        if (text.size() > (8 << 20)) {
            written += f.write(text);
            text.clear();
        }
    }
    f.write(text);
    return path;
}

// Opens the recording at path as a replay opens it, from the system's cache and from the disk:
// its first part, ready to play, then the whole of it.
void Open(const QString& path) {
    QElapsedTimer t;
    for (const bool cold : {false, true}) {
#ifdef __GLIBC__
        ::malloc_trim(0); // what the last round freed goes back to the system
#endif
#ifdef Q_OS_LINUX
        if (cold) { // out of the system's cache: read from the disk
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
#endif
        const Rss before = RssNow();
        ResetPeakRss();
        t.restart();
        SystemClock clock;
        auto firstPart = std::make_shared<SessionRecording>();
        const bool partRead = firstPart->Load(path, {}, ReplayPort::kFirstViewBytes);
        const RecordingAnswers partAnswers(firstPart);
        ReplayTimeline timeline(clock, firstPart->DurationMs());
        const std::optional<QByteArray> first =
            partAnswers.AnswerAt(QByteArray::fromHex("2101"), timeline.PositionMs());
        const double firstViewMs = Ms(t);
        auto recording = std::make_shared<SessionRecording>();
        int reports = 0;
        const bool read = recording->Load(path, [&reports](double) {
            ++reports;
            return true;
        });
        const double indexMs = Ms(t);
        const RecordingAnswers answers(recording);
        timeline.SetDuration(recording->DurationMs());
        const bool answered = answers.AnswerAt(QByteArray::fromHex("2101"), 0).has_value();
        const Rss after = RssNow();
        if (!partRead || !first || !read || !answered) {
            std::printf("the recording did not open: %s\n",
                        qPrintable(firstPart->ErrorText() + recording->ErrorText()));
            return;
        }
        firstPart.reset();
        std::printf("%s: first view (%.0f MB read, %s) answering at %.0f ms (goal < 2000 ms); "
                    "%lld exchanges indexed in %.0f ms (%d progress reports); resident %.0f MB "
                    "before, %.0f MB at most while reading, %.0f MB after (goal < 300 MB); the "
                    "index %.1f bytes an exchange\n",
                    cold ? "from the disk" : "from the cache",
                    double(ReplayPort::kFirstViewBytes) / 1048576,
                    partAnswers.Recording().Partial() ? "part of it" : "all of it", firstViewMs,
                    recording->ExchangeCount(), indexMs, reports, before.now, after.peak, after.now,
                    (after.now - before.now) * 1048576 / double(recording->ExchangeCount()));
    }
}

void OpenBig(const QString& dir, qint64 mb) {
    QElapsedTimer t;
    t.start();
    const QString path = WriteBigRecording(dir, mb);
    if (path.isEmpty()) {
        std::printf("could not write the recording\n");
        return;
    }
    std::printf("a recording of %.0f MB written in %.1f s\n", double(QFileInfo(path).size()) / 1e6,
                double(t.elapsed()) / 1000);
    Open(path);
    QFile::remove(path);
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
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--open")) &&
        args.indexOf(QStringLiteral("--open")) + 1 < args.size()) {
        Open(args.at(args.indexOf(QStringLiteral("--open")) + 1));
        return 0;
    }
    if (args.contains(QStringLiteral("--big"))) {
        OpenBig(dir.path(), ArgValue(argc, argv, "--big", 1024));
        return 0;
    }
    OpenAndSeek(dir.path());
    ReplayedExchange(dir.path());
    const double exchangeCpuMs = RecordingCost(dir.path());
    LineCost(dir.path(), exchangeCpuMs);
    return 0;
}
