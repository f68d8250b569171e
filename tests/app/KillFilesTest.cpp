#include "AirLogBlock.h"

#include "charts/ParamSetFiles.h"
#include "charts/TableFile.h"
#include "common/Cp1251.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#ifdef KELVO_KILL_TARGET

namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// kelvo-kill-target doing one kind of file work until it is killed with SIGKILL.
class KillTarget {
public:
    KillTarget(const char* mode, const QString& dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KELVO_KILL_TARGET), {QLatin1String(mode), dir});
    }
    ~KillTarget() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Reads the target's output until `done` holds for the lines so far, or the time-out.
    bool WaitFor(const std::function<bool(const QList<QByteArray>&)>& done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (!done(lines_)) {
            if (t.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(50);
            Read();
        }
        return true;
    }
    // SIGKILL, then everything it printed before it died.
    QList<QByteArray> Kill() {
        process_.kill();
        process_.waitForFinished(5000);
        Read();
        return lines_;
    }
    bool Killed() const {
        return process_.exitStatus() == QProcess::CrashExit &&
               process_.error() == QProcess::Crashed;
    }

private:
    void Read() {
        pending_ += process_.readAllStandardOutput();
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            lines_ << pending_.left(end);
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    QList<QByteArray> lines_;
};

// Killed in the middle of a recording, the program leaves an air-flow log that holds every
// sample line it had written, each one whole, and nothing torn after them.
TEST(KillFilesTest, AirFlowLogKeepsEveryWrittenLine) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        KillTarget target("airlog", dir.path());
        const int wanted = 20 + QRandomGenerator::global()->bounded(200);
        ASSERT_TRUE(target.WaitFor(
            [wanted](const QList<QByteArray>& out) {
                return !out.isEmpty() && out.last().toInt() >= wanted;
            },
            30000));
        const QList<QByteArray> out = target.Kill();
        ASSERT_TRUE(target.Killed());
        const int written = out.last().toInt();

        const QByteArray bytes = FileBytes(dir.filePath("air.log"));
        ASSERT_TRUE(bytes.endsWith("\r\n"));
        const QStringList lines = Cp1251::Decode(bytes).split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 4);
        EXPECT_TRUE(lines.at(0).startsWith("Started time: "));
        EXPECT_EQ(lines.at(1), QString(34, QLatin1Char('-')));
        const QStringList samples = lines.mid(3, lines.size() - 4);
        // The line of the poll that was running when the kill came may be there too.
        EXPECT_GE(samples.size(), written);
        EXPECT_LE(samples.size(), written + 1);
        for (const QString& line : samples)
            EXPECT_TRUE(AirLogSampleLine().match(line).hasMatch()) << line.toStdString();
    }
}

// Killed while it saves the sets again and again, the program leaves each set file as one of
// the two versions it was writing, byte for byte, never a mix or a cut-short file.
TEST(KillFilesTest, SetFilesAreTheOldOrTheNewNeverBroken) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        KillTarget target("sets", dir.path());
        const int wanted = 2 + QRandomGenerator::global()->bounded(40);
        ASSERT_TRUE(target.WaitFor(
            [wanted](const QList<QByteArray>& out) { return out.count("saved") >= wanted; },
            30000));
        QTest::qSleep(QRandomGenerator::global()->bounded(5));
        target.Kill();
        ASSERT_TRUE(target.Killed());

        const QByteArray params = FileBytes(dir.filePath(ParamFileName(1)));
        const QByteArray list = FileBytes(dir.filePath(QLatin1String(kSetListFileName)));
        EXPECT_TRUE(params == FileBytes(dir.filePath("old.bin")) ||
                    params == FileBytes(dir.filePath("new.bin")))
            << params.size() << " bytes";
        EXPECT_TRUE(list == FileBytes(dir.filePath("old-list.bin")) ||
                    list == FileBytes(dir.filePath("new-list.bin")))
            << list.size() << " bytes";
        QString error;
        const TableData rows =
            ReadTableFile(dir.filePath(ParamFileName(1)), ParamFileSchema(), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(rows.size() == 3 || rows.size() == 21) << rows.size();
    }
}

} // namespace

#else

TEST(KillFilesTest, NeedsTheKillTarget) {
    GTEST_SKIP() << "no helper to kill on this system: files written when killed are not tried";
}
#endif
