// A recording killed with SIGKILL by a real child process, at a moment of the test's choosing.
#include "recording/RecordingFile.h"
#include "recording/SessionRecording.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#ifdef KELVO_RECORD_KILL_TARGET

namespace {

// The bound a recording keeps: a kill loses at most the lines of this last stretch.
constexpr qint64 kBoundMs = 100;

struct Report {
    qint64 atMs;   // when the test read it
    qint64 handed; // exchanges the target had handed to its recording
};

} // namespace

// Killed at an arbitrary moment while it records, the program leaves a recording with only
// whole lines, holding every exchange it had handed over 100 ms before the kill. Meanwhile the
// file is held: this process cannot record into it, and trying leaves it alone.
TEST(RecordingKill, OnlyWholeLinesAndNothingOlderThanABlinkLost) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        QProcess target;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        target.setProcessEnvironment(env);
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start(QStringLiteral(KELVO_RECORD_KILL_TARGET), {dir.path()});
        ASSERT_TRUE(target.waitForStarted(10000)) << "the target starting";

        QElapsedTimer clock;
        clock.start();
        std::vector<Report> reports;
        QByteArray pending;
        auto read = [&] {
            pending += target.readAllStandardOutput();
            const qint64 now = clock.elapsed();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                reports.push_back({now, pending.left(end).toLongLong()});
                pending.remove(0, end + 1);
            }
        };
        // Until it records, then a while longer, chosen at random.
        while (reports.empty() && clock.elapsed() < 20000 && target.state() == QProcess::Running) {
            target.waitForReadyRead(20);
            read();
        }
        ASSERT_FALSE(reports.empty()) << "the target recording";

        const QString path = dir.filePath("rec.txt");
        const qint64 sizeBefore = QFile(path).size();
        QString why;
        EXPECT_FALSE(RecordingFile::Open(path, why)) << "a second recording into the file";
        EXPECT_TRUE(why.contains(QStringLiteral("сейчас занят"))) << why.toStdString();
        EXPECT_GE(QFile(path).size(), sizeBefore) << "the refused recording emptied the file";

        const qint64 until = clock.elapsed() + 300 + QRandomGenerator::global()->bounded(1500);
        while (clock.elapsed() < until) {
            target.waitForReadyRead(5);
            read();
        }
        const qint64 killedAt = clock.elapsed();
        target.kill();
        ASSERT_TRUE(target.waitForFinished(5000));
        ASSERT_EQ(target.exitStatus(), QProcess::CrashExit);
        read();

        qint64 due = 0; // handed over long enough before the kill
        for (const Report& r : reports)
            if (r.atMs <= killedAt - kBoundMs)
                due = std::max(due, r.handed);
        const qint64 last = reports.back().handed;
        ASSERT_GT(due, 0);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.endsWith('\n'))
            << "a broken last line: " << bytes.right(80).toStdString();
        SessionRecording r;
        ASSERT_TRUE(r.Parse(bytes)) << r.ErrorText().toStdString();
        EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
        EXPECT_GE(r.ExchangeCount(), due)
            << "lines lost that were handed over " << kBoundMs << " ms before the kill";
        // One more than it said: it may have been killed between handing a line and saying so.
        EXPECT_LE(r.ExchangeCount(), last + 1);
    }
}

#else

TEST(RecordingKill, NeedsTheKillTarget) {
    GTEST_SKIP() << "no helper to kill on this system: a killed recording is not tried";
}
#endif
