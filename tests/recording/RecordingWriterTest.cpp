// Writing a recording from threads of its own, on the real clock: the writes' shape that keeps
// every line whole through a kill, lines never held up by a slow disk, failures told once, and
// the file held for one recording; work in the background awaited from the window's thread.
#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/FileSizeLimit.h"

#include "async/Task.h"
#include "common/Clock.h"
#include "recording/BackgroundJob.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingWriter.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <cerrno>

namespace {

using Outcome = ExchangeRecord::Outcome;
using SteadyClock = std::chrono::steady_clock;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Line(char fill, int size) {
    return QByteArray(size - 1, fill) + '\n';
}

// What a test sink was given, kept by the test: the writer lets go of its sink when it is done.
struct SinkLog {
    std::mutex mutex;
    QByteArray text;
    std::vector<std::pair<SteadyClock::time_point, QByteArray>> writeTimes;
    std::atomic<int> syncs{0};
};

// A sink in memory that can be told to fail or to dawdle, and notes when each write came.
class TestSink : public IRecordingSink {
public:
    enum class Step { Write, Sync, StillThere };

    explicit TestSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}

    QString Name() const override { return QStringLiteral("test"); }
    bool Write(const QByteArray& bytes, QString& why) override {
        if (failAt == Step::Write && ++writes > failAfter) {
            why = QStringLiteral("write failed");
            return false;
        }
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->text += bytes;
        log_->writeTimes.push_back({SteadyClock::now(), bytes});
        return true;
    }
    bool Sync(QString& why) override {
        ++log_->syncs;
        std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
        if (failAt == Step::Sync) {
            why = QStringLiteral("sync failed");
            return false;
        }
        return true;
    }
    bool StillThere(QString& why) override {
        if (failAt == Step::StillThere) {
            why = QStringLiteral("gone");
            return false;
        }
        return true;
    }

    std::optional<Step> failAt;
    int failAfter = 0;
    int writes = 0;
    int syncMs = 0;

private:
    std::shared_ptr<SinkLog> log_;
};

RecordingWriterOptions Quick() {
    RecordingWriterOptions o;
    o.syncEveryMs = 20;
    o.checkEveryMs = 20;
    return o;
}

} // namespace

// No write crosses a block of the file, each ends with its line's LF, and the lines read as
// given: blanks at a line's end fill a block up, a blank line only when nothing else can.
TEST(RecordingWriter, WritesStayWithinOneBlock) {
    const struct {
        const char* name;
        qint64 position;
        std::vector<int> lines; // sizes, LF included
        std::vector<int> writes;
    } cases[] = {
        // Block 64, fill below 16.
        {"lines that fit", 0, {20, 20}, {40}},
        {"the block nearly full is filled up", 0, {30, 30}, {64}},
        {"a line that would cross starts the next block", 0, {30, 20, 30}, {64, 30}},
        {"at a block's edge already", 64, {40}, {40}},
        {"nothing to pad: a blank line fills up", 40, {30}, {24, 30}},
        {"one byte left: an empty line", 63, {30}, {1, 30}},
        {"many blocks", 10, {50, 50, 50, 50}, {54, 64, 64, 64}},
    };
    for (const auto& c : cases) {
        std::vector<QByteArray> lines;
        for (size_t i = 0; i < c.lines.size(); ++i)
            lines.push_back(Line(char('a' + i), c.lines[i]));
        const std::vector<QByteArray> writes =
            RecordingWriter::BlockWrites(c.position, lines, 64, 16);
        std::vector<int> sizes;
        QByteArray all;
        qint64 at = c.position;
        for (const QByteArray& w : writes) {
            sizes.push_back(int(w.size()));
            EXPECT_TRUE(w.endsWith('\n')) << c.name;
            EXPECT_LE(at % 64 + w.size(), 64) << c.name << ": a write crosses a block";
            at += w.size();
            all += w;
        }
        EXPECT_EQ(sizes, c.writes) << c.name;
        QList<QByteArray> read;
        for (const QByteArray& l : all.split('\n'))
            if (!l.trimmed().isEmpty())
                read << l.trimmed();
        ASSERT_EQ(read.size(), qsizetype(lines.size())) << c.name;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(read[qsizetype(i)] + '\n', lines[i]) << c.name;
    }
}

// A sync that takes 400 ms holds up no line: each is written within a few milliseconds of
// being put, far inside the 100 ms a kill may cost.
TEST(RecordingWriter, LinesGoOutWhileASyncHangs) {
    auto log = std::make_shared<SinkLog>();
    auto sink = std::make_unique<TestSink>(log);
    sink->syncMs = 400;
    RecordingWriterOptions options;
    options.syncEveryMs = 0; // a sync whenever there is something new
    RecordingWriter writer(std::move(sink), options);
    std::vector<std::pair<SteadyClock::time_point, QByteArray>> put;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = QByteArray::number(i * 20) + " 21 01 ! no-answer\n";
        put.push_back({SteadyClock::now(), line});
        writer.Put(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(writer.WaitWritten(5000)) << "the lines handed to the sink";
    EXPECT_GE(log->syncs.load(), 1);
    std::lock_guard<std::mutex> lock(log->mutex);
    double worstMs = 0;
    for (const auto& [at, line] : put) {
        const auto it =
            std::find_if(log->writeTimes.begin(), log->writeTimes.end(),
                         [&line](const auto& w) { return w.second.contains(line.trimmed()); });
        ASSERT_NE(it, log->writeTimes.end()) << line.toStdString();
        worstMs =
            std::max(worstMs, std::chrono::duration<double, std::milli>(it->first - at).count());
    }
    EXPECT_LT(worstMs, 100) << "a line waited for the sync";
}

// Whichever step fails, the writing stops there and the failure is told once, with the
// reason, from the event loop; what came after is not written.
TEST(RecordingWriter, AFailureStopsTheWritingAndIsToldOnce) {
    using Step = TestSink::Step;
    const struct {
        Step step;
        const char* why;
    } cases[] = {
        {Step::Write, "write failed"}, {Step::Sync, "sync failed"}, {Step::StillThere, "gone"}};
    for (const auto& c : cases) {
        auto log = std::make_shared<SinkLog>();
        auto sink = std::make_unique<TestSink>(log);
        sink->failAt = c.step;
        sink->failAfter = 2;
        RecordingWriter writer(std::move(sink), Quick());
        QStringList told;
        writer.SetFailureHandler([&told](const QString& why) { told << why; });
        for (int i = 0; i < 3; ++i) {
            writer.Put(Line('a' + char(i), 10));
            writer.WaitWritten(1000);
        }
        ASSERT_TRUE(RunEventsUntil([&] { return !told.isEmpty(); }, 5000))
            << c.why << ": the failure told";
        writer.Put(Line('z', 10));
        EXPECT_FALSE(writer.Close());
        QCoreApplication::processEvents();
        EXPECT_EQ(told, QStringList{QLatin1String(c.why)});
        EXPECT_EQ(writer.Failure(), QLatin1String(c.why));
        EXPECT_FALSE(log->text.contains('z')) << c.why;
        if (c.step == Step::Write) {
            EXPECT_EQ(log->text, Line('a', 10) + Line('b', 10));
        }
    }
}

// A new file is created for one recording; a second recording into it, from this program or
// another, is refused and leaves it alone; so is one into a file being replayed.
TEST(RecordingFileOnDisk, OneRecordingAtATime) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.txt"));
    QString why;
    std::unique_ptr<RecordingFile> first = RecordingFile::Open(path, why);
    ASSERT_TRUE(first) << why.toStdString();
    ASSERT_TRUE(first->Write("Kelvo session recording 1\n", why));

    const QString busy = QStringLiteral("Файл ") + QDir::toNativeSeparators(path) +
                         QStringLiteral(" сейчас занят: его записывает или воспроизводит Kelvo "
                                        "(эта или другая копия). Выберите другой файл.");
    EXPECT_FALSE(RecordingFile::Open(path, why));
    EXPECT_EQ(why, busy);
    EXPECT_EQ(FileBytes(path), "Kelvo session recording 1\n");
    first.reset();

    // Let go, it may be replaced; replayed, it may not.
    std::unique_ptr<RecordingFile> second = RecordingFile::Open(path, why);
    ASSERT_TRUE(second) << why.toStdString();
    EXPECT_TRUE(FileBytes(path).isEmpty()) << "a replaced file starts empty";
    ASSERT_TRUE(second->Write("Kelvo session recording 1\n10 21 01 > 61 01\n", why));
    second.reset();
    {
        SessionRecording replayed;
        ASSERT_TRUE(replayed.Load(path));
#ifdef Q_OS_UNIX
        EXPECT_FALSE(RecordingFile::Open(path, why));
        EXPECT_EQ(why, busy);
        EXPECT_EQ(FileBytes(path), "Kelvo session recording 1\n10 21 01 > 61 01\n");
#endif
    }
    EXPECT_TRUE(RecordingFile::Open(path, why)) << why.toStdString();

    // The same file under two names.
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_TRUE(RecordingFile::SameFile(path, link));
    EXPECT_FALSE(RecordingFile::SameFile(path, dir.filePath(QStringLiteral("missing.txt"))));
}

// A file deleted, moved away or put in another's place while it is recorded: the recording
// says so within its check and stops.
TEST(RecordingFileOnDisk, DeletedOrMovedFileIsNoticed) {
    enum What { Deleted, Moved, Replaced };
    for (const What what : {Deleted, Moved, Replaced}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.txt"));
        SystemClock clock;
        SessionRecorder recorder(clock, Quick());
        QStringList told;
        recorder.SetFailureHandler([&told](const QString& why) { told << why; });
        ASSERT_TRUE(recorder.Open(path, RecordingHeader()));
        recorder.ExchangeDone({Hex("2101"), Outcome::NoAnswer, {}});
        ASSERT_TRUE(recorder.WaitWritten(5000));
        if (what == Deleted) {
            ASSERT_TRUE(QFile::remove(path));
        } else if (what == Moved) {
            ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("elsewhere.txt"))));
        } else {
            ASSERT_TRUE(QFile::remove(path));
            WriteFile(path, "someone else's\n");
        }
        ASSERT_TRUE(RunEventsUntil([&] { return !told.isEmpty(); }, 5000))
            << "the check noticing case " << int(what);
        EXPECT_EQ(told, QStringList{QStringLiteral("Файл ") + QDir::toNativeSeparators(path) +
                                    QStringLiteral(" удалён или перемещён во время записи")});
        EXPECT_FALSE(recorder.Close());
        if (what == Replaced) {
            EXPECT_EQ(FileBytes(path), "someone else's\n");
        }
    }
}

#ifdef Q_OS_UNIX
// The disk fills up mid-recording (the file may not grow past a limit): the failure gives the
// system's reason, and the file ends with a whole line, every line readable.
TEST(RecordingFileOnDisk, FullDiskLeavesOnlyWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.txt"));
    SystemClock clock;
    SessionRecorder recorder(clock, Quick());
    QStringList told;
    recorder.SetFailureHandler([&told](const QString& why) { told << why; });
    ASSERT_TRUE(recorder.Open(path, RecordingHeader()));
    ASSERT_TRUE(recorder.WaitWritten(5000));

    FileSizeLimit full(QFile(path).size() + 1000); // not at a line's end
    ASSERT_TRUE(full.IsSet());
    const ExchangeRecord x{Hex("2101"), Outcome::Answer, Hex("6101") + QByteArray(34, '\x5A')};
    for (int i = 0; i < 40; ++i) {
        recorder.ExchangeDone(x); // a write each
        recorder.WaitWritten(5000);
    }
    full.Lift();

    ASSERT_TRUE(RunEventsUntil([&] { return !told.isEmpty(); }, 5000)) << "the failure told";
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Ошибка записи в файл ") +
                                   QDir::toNativeSeparators(path) + QStringLiteral(": ")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(qt_error_string(EFBIG))) << told[0].toStdString();
    EXPECT_FALSE(recorder.Close());
    const QByteArray bytes = FileBytes(path);
    EXPECT_TRUE(bytes.endsWith('\n'));
    SessionRecording r;
    ASSERT_TRUE(r.Load(path));
    EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
    EXPECT_GT(r.ExchangeCount(), 0);
    EXPECT_LT(r.ExchangeCount(), 40);
}
#else
TEST(RecordingFileOnDisk, FullDiskLeavesOnlyWholeLines) {
    GTEST_SKIP() << "no file-size limit on this system to stand in for a full disk";
}
#endif

namespace {
Task<void> AwaitJob(BackgroundJob& job, std::optional<bool>& completed) {
    completed = co_await job.Over();
}
} // namespace

// Work on a thread of its own resumes its coroutine on the window's thread: true when the work
// ran to its end, false when it was given up or the job went before the work was over.
TEST(BackgroundJob, ResumesItsCoroutineOnce) {
    enum How { RunsOut, Cancelled, Gone };
    for (const How how : {RunsOut, Cancelled, Gone}) {
        std::atomic<bool> release{false};
        std::vector<int> percents;
        auto job = std::make_unique<BackgroundJob>([&release](const BackgroundJob::Progress& p) {
            p(0.5);
            while (!release && p(0.5))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        job->SetProgressHandler([&percents](int percent) { percents.push_back(percent); });
        std::optional<bool> completed;
        AwaitJob(*job, completed);
        ASSERT_TRUE(RunEventsUntil([&] { return !percents.empty(); }, 5000)) << "the progress";
        EXPECT_EQ(percents, std::vector<int>{50});
        EXPECT_FALSE(completed.has_value()) << "resumed before the work was over";
        if (how == RunsOut)
            release = true;
        else if (how == Cancelled)
            job->Cancel();
        else
            job.reset(); // waits for the thread, then resumes at once
        ASSERT_TRUE(RunEventsUntil([&] { return completed.has_value(); }, 5000)) << int(how);
        EXPECT_EQ(*completed, how == RunsOut) << int(how);
        job.reset();
        QCoreApplication::processEvents();
    }
}

// Work that does not look at its progress for a while (a workbook being written out at its
// end): given up, the window goes on within 200 ms and the work ends by itself later; taken
// down, the job waits at most a second, then leaves the work to end on its own and has what it
// would leave behind removed.
TEST(BackgroundJob, GivingUpAndTakingDownAreBounded) {
    using Ms = std::chrono::milliseconds;
    for (const bool takenDown : {false, true}) {
        SCOPED_TRACE(takenDown ? "taken down" : "given up");
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto job =
            std::make_unique<BackgroundJob>([release, ended](const BackgroundJob::Progress& p) {
                p(0.1);
                while (!*release)
                    std::this_thread::sleep_for(Ms(5));
                *ended = true;
            });
        int abandoned = 0;
        job->SetAbandonHandler([&abandoned] { ++abandoned; });
        std::optional<bool> completed;
        AwaitJob(*job, completed);
        RunEventsUntil([] { return false; }, 50);
        QElapsedTimer t;
        t.start();
        if (takenDown) {
            job.reset();
            EXPECT_LT(t.elapsed(), BackgroundJob::kAbandonMs + 200);
            EXPECT_GE(t.elapsed(), BackgroundJob::kAbandonMs - 50) << "the work was not waited for";
            EXPECT_EQ(abandoned, 1);
            ASSERT_TRUE(completed.has_value());
            EXPECT_FALSE(*completed);
        } else {
            job->Cancel();
            ASSERT_TRUE(RunEventsUntil([&] { return completed.has_value(); }, 2000));
            EXPECT_LE(t.elapsed(), BackgroundJob::kCancelMs + 100);
            EXPECT_FALSE(*completed);
            EXPECT_FALSE(job->IsOver()) << "the work still runs";
            EXPECT_EQ(abandoned, 0);
        }
        *release = true;
        ASSERT_TRUE(RunEventsUntil([&] { return ended->load(); }, 2000));
        if (!takenDown) {
            EXPECT_TRUE(RunEventsUntil([&] { return job->IsOver(); }, 2000));
            job.reset();
            EXPECT_EQ(abandoned, 0);
        }
        // The work's thread, ending after the job, reaches nothing of it.
        RunEventsUntil([] { return false; }, 50);
    }
}
