// Recording in the running program: the real main window connected to the built-in demo
// controller (real time, 220 ms interval), the engine page polling.
//  1. processor time of the whole program while polling, not recording and recording to the
//     disk in turns (the writer's threads and their syncs included); goal: recording costs at
//     most 1 % more. The two totals move by several per cent from turn to turn, so the
//     recording's own processor time is also measured apart: the window's thread while it
//     tells the recorder of an exchange, and the recorder's threads (Linux);
//  2. the window's input-to-repaint latency (as bench_latency measures it) not recording,
//     recording to the disk, and recording through a slow sink that sleeps 200 ms in every sync
//     (a USB stick or an SD card at its worst); goal: p99 as without recording.
// usage: bench_recording_live [--seconds N] [--rounds R]   (N seconds a turn, default 10; R
// turns of each for the processor time, default 6)
#include "async/RunTask.h"
#include "bench/BenchSupport.h"
#include "bench/LatencyProbe.h"
#include "tests/support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/TCParams.h"
#include "recording/RecordingSink.h"
#include "recording/RecordingWriter.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

#include <sys/resource.h>

namespace {

using LatencyProbe::Probe;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time of the whole program in per cent of a core while the event loop runs.
double CpuPercent(int seconds) {
    const double c0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&t, seconds] { return t.elapsed() >= seconds * 1000; });
    return 100.0 * (CpuSeconds() - c0) / (double(t.nsecsElapsed()) / 1e9);
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// Processor time of the calling thread, in seconds.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The threads of this process and the processor time each has had (Linux: schedstat, in ns).
std::map<int, double> ThreadTimes() {
    std::map<int, double> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            times[tid.toInt()] = stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return times;
}

// The window's thread's processor time spent telling the recorder of each exchange: the link
// tells its observers in the order added, so one before the recorder and one after it.
struct RecorderTime {
    struct Mark : IExchangeObserver {
        Mark(RecorderTime& t, bool start) : time(t), starts(start) {}
        void ExchangeDone(const ExchangeRecord&) override {
            if (starts)
                time.startedAt = ThreadCpuSeconds();
            else if (time.startedAt >= 0)
                time.spent += ThreadCpuSeconds() - std::exchange(time.startedAt, -1.0);
        }
        RecorderTime& time;
        bool starts;
    };
    Mark before{*this, true};
    Mark after{*this, false};
    double startedAt = -1;
    double spent = 0;
};

// The recording's file, each sync 200 ms late.
class SlowSink : public IRecordingSink {
public:
    explicit SlowSink(std::unique_ptr<IRecordingSink> file) : file_(std::move(file)) {}
    QString Name() const override { return file_->Name(); }
    bool Write(const QByteArray& bytes, QString& why) override { return file_->Write(bytes, why); }
    bool Sync(QString& why) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++syncs;
        return file_->Sync(why);
    }
    bool StillThere(QString& why) override { return file_->StillThere(why); }
    static inline std::atomic<int> syncs{0};

private:
    std::unique_ptr<IRecordingSink> file_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    KelvoApp::SetUpApplication();
    const int seconds = ArgValue(argc, argv, "--seconds", 10);
    const int rounds = ArgValue(argc, argv, "--rounds", 6);

    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // Recordings on the disk the program records to, not a memory file system.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-recording-live-XXXXXX"));
    QDir::setCurrent(settings.path());
    SystemClock clock;
    NoPrompts prompts;
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, std::make_shared<EcuEmulator>()));
    TMainForm& form = kelvo.MainForm();
    DiagnosticLink& link = kelvo.Link();
    auto* probe = new Probe(form.statusBar());
    form.statusBar()->addPermanentWidget(probe);
    form.show();
    UseSettings(kelvo.Link(), [&](ConnectionSettings& s) { s.SetPortText(kDemoPortName); });
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive) {
        std::printf("no session with the demo controller\n");
        return 1;
    }
    form.dxSideBarItemClick(30);
    RecordingMenu& menu = form.Recording();
    int files = 0;
    auto record = [&](bool on, bool slow) {
        menu.StopRecording();
        menu.Recorder().SetSinkWrapper(
            slow ? LinkRecording::SinkWrapper([](std::unique_ptr<IRecordingSink> file) {
                return std::unique_ptr<IRecordingSink>(std::make_unique<SlowSink>(std::move(file)));
            })
                 : LinkRecording::SinkWrapper());
        if (on && !menu.StartRecording(dir.filePath(QStringLiteral("rec-%1.txt").arg(++files))))
            std::printf("the recording did not start\n");
    };
    CpuPercent(2); // settle

    // 1. Processor time, off and on in turns; the recording's own share measured apart: the
    // window's thread while the recorder is told of an exchange, and the recorder's threads.
    std::vector<double> cpu[2];
    qint64 lines = 0;
    RecorderTime told;
    IExchangeObserver* before = &told.before;
    IExchangeObserver* after = &told.after;
    double windowThread = 0, writerThreads = 0, recordingWall = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int on = 0; on < 2; ++on) {
            link.Transport().RemoveObserver(before);
            link.Transport().RemoveObserver(after);
            const std::map<int, double> threads = ThreadTimes();
            if (on) {
                // The recorder comes between the two.
                link.Transport().AddObserver(before);
                record(true, false);
                link.Transport().AddObserver(after);
            } else {
                record(false, false);
            }
            const qint64 first = menu.Recorder().ExchangesWritten();
            const double spent = told.spent;
            QElapsedTimer wall;
            wall.start();
            cpu[on].push_back(CpuPercent(seconds));
            if (on) {
                recordingWall += double(wall.nsecsElapsed()) / 1e9;
                lines += menu.Recorder().ExchangesWritten() - first;
                windowThread += told.spent - spent;
                // The recorder's threads are the ones that came with it.
                for (const auto& [tid, time] : ThreadTimes())
                    if (!threads.count(tid))
                        writerThreads += time;
            }
        }
    }
    link.Transport().RemoveObserver(before);
    link.Transport().RemoveObserver(after);
    record(false, false);
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return v.empty() ? 0 : sum / double(v.size());
    };
    std::printf("processor time of the whole program, the engine page polling, %d turns of %d s "
                "each way (%.1f lines a second recorded):\n",
                rounds, seconds, double(lines) / (rounds * seconds));
    std::printf("  not recording  %.3f %% of a core (turns:", mean(cpu[0]));
    for (double c : cpu[0])
        std::printf(" %.3f", c);
    std::printf(")\n  recording      %.3f %% of a core (turns:", mean(cpu[1]));
    for (double c : cpu[1])
        std::printf(" %.3f", c);
    std::printf(")\n  recording costs %+.2f %% of the program's processor time, the two totals "
                "compared (goal <= 1 %%)\n",
                100 * (mean(cpu[1]) / mean(cpu[0]) - 1));
    const double ownPercent = 100 * (windowThread + writerThreads) / recordingWall;
    std::printf("  the recording's own processor time: %.1f us a line on the window's thread, "
                "%.1f us a line on its own threads (writes, syncs every %d s, checks); %.4f %% of "
                "a core = %.2f %% of the program's processor time not recording (goal <= 1 %%)\n",
                1e6 * windowThread / double(lines), 1e6 * writerThreads / double(lines),
                RecordingWriterOptions().syncEveryMs / 1000, ownPercent,
                100 * ownPercent / mean(cpu[0]));

    // 2. Latency.
    const struct {
        const char* name;
        bool on;
        bool slow;
    } cases[] = {{"not recording", false, false},
                 {"recording to the disk", true, false},
                 {"recording, 200 ms a sync", true, true}};
    std::vector<double> p99;
    for (const auto& c : cases) {
        record(c.on, c.slow);
        const std::vector<double> ms = LatencyProbe::Measure(probe, seconds);
        p99.push_back(Percentile(ms, 0.99));
        std::printf("%-26s %4zu presses  median %6.1f ms  p99 %6.1f ms  max %6.1f ms\n", c.name,
                    ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    }
    record(false, false);
    std::printf("p99 against not recording: to the disk %+.1f ms, through the slow sink %+.1f ms "
                "(%d slow syncs; goal: the same)\n",
                p99[1] - p99[0], p99[2] - p99[0], SlowSink::syncs.load());
    Await(form.dxBarDisconnectClick());
    return 0;
}
