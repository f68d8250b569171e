#include "async/RunTask.h"
#include "support/AnswerBelongs.h"

#include "link/protocol/ConnectionSettings.h"
#include "logger/LoggerOptions.h"
#include "recording/SessionRecording.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/types.h>

#if defined(KELVO_ECUSIM_PATH) && defined(KELVO_LOGGER_PATH)

namespace {

// kelvo-logger and kelvo-ecusim as the car's computer runs them: two programs, a
// pseudo-terminal between them, the real clock. The logger has a settings folder of its own.
class LoggerEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (QProcess* p : {&logger, &sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // The emulator's terminal, or empty.
    QString StartSim(const QStringList& arguments) {
        sim.start(QStringLiteral(KELVO_ECUSIM_PATH), arguments);
        if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
            return {};
        return QString::fromLocal8Bit(sim.readLine()).trimmed();
    }
    void StartLogger(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        logger.setProcessEnvironment(env);
        logger.setWorkingDirectory(dir.path());
        // The memcheck pass runs the logger itself under valgrind: this process only watches.
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("KELVO_VALGRIND_CHILD"));
        command << QStringLiteral(KELVO_LOGGER_PATH) << arguments;
        logger.start(command.takeFirst(), command);
        ASSERT_TRUE(logger.waitForStarted(5000));
    }
    // The logger's standard error so far.
    QString Err() {
        err += QString::fromUtf8(logger.readAllStandardError());
        return err;
    }
    // The recording's lines as they are in the file now, the last one cut when it is.
    QList<QByteArray> Lines() {
        QFile f(recording);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
    }
    static bool IsEngineRecord(const QByteArray& line) { return line.contains(" 21 01 > 61 01 "); }
    int EngineRecords() {
        const QList<QByteArray> lines = Lines();
        return int(std::count_if(lines.cbegin(), lines.cend(), IsEngineRecord));
    }
    // Engine records after the last line containing `marker`; 0 without such a line.
    int EngineRecordsAfter(const QByteArray& marker) {
        const QList<QByteArray> lines = Lines();
        int n = 0;
        bool seen = false;
        for (const QByteArray& l : lines) {
            if (l.contains(marker)) {
                seen = true;
                n = 0;
            } else if (IsEngineRecord(l)) {
                ++n;
            }
        }
        return seen ? n : 0;
    }
    bool Until(const std::function<bool()>& done, int ms) {
        return RunEventsUntil(
                   [&] {
                       Err();
                       return done() || logger.state() == QProcess::NotRunning;
                   },
                   ms) &&
               logger.state() != QProcess::NotRunning;
    }
    // Sends the signal and waits for the logger to end: its exit status, -1 when it crashed or
    // did not end.
    int EndWith(int signal) {
        ::kill(pid_t(logger.processId()), signal);
        if (!logger.waitForFinished(10000))
            return -1;
        Err();
        return logger.exitStatus() == QProcess::NormalExit ? logger.exitCode() : -1;
    }
    // The file ends with a whole line; every recorded answer belongs to its request. The
    // number of answers.
    int ExpectWholeLinesWithTheirOwnAnswers() {
        QFile f(recording);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.endsWith('\n')) << all.right(80).toStdString();
        return ExpectRecordedAnswersBelong(all);
    }
    // The events of the recording as the program's own reader reads them, in order.
    QStringList ReadBackEvents(SessionRecording& r) {
        EXPECT_TRUE(r.Load(recording)) << r.ErrorText().toStdString();
        EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
        QStringList names;
        for (const RecordedEvent& e : r.Events())
            names << e.event.name;
        return names;
    }
    static qint64 PositiveEngineRecords(const SessionRecording& r) {
        qint64 n = 0;
        for (const RecordedExchange& e : r.DecodeAll())
            n += e.exchange.request == QByteArray::fromHex("2101") &&
                 e.exchange.outcome == ExchangeRecord::Outcome::Answer &&
                 e.exchange.answer.startsWith(QByteArray::fromHex("6101"));
        return n;
    }
    std::string Text() { return Err().toStdString(); }

    QTemporaryDir dir;
    QString recording = dir.filePath("drive.txt");
    QProcess sim;
    QProcess logger;
    QString err;
};

// Over the plain K-line adapter: the ignition off for six seconds and on again in the middle of
// the drive, then SIGTERM while the logger polls.
TEST_F(LoggerEndToEndTest, AnIgnitionCycleIsRecordedThroughAndSigtermClosesTheSession) {
    const QString pty = StartSim({"--ignition-off-for", "6", "--seed", "7"});
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();
    StartLogger({"--port", pty, "--interval", "100", "--record", recording});
    ASSERT_TRUE(Until([&] { return EngineRecords() >= 5; }, 10000)) << Text();

    ::kill(pid_t(sim.processId()), SIGUSR1);
    ASSERT_TRUE(Until([&] { return Err().contains("состояние: нет связи с контроллером"); }, 6000))
        << Text();
    ASSERT_TRUE(Until([&] { return EngineRecordsAfter("reconnected") >= 5; }, 15000)) << Text();
    EXPECT_EQ(Err().count("состояние: сеанс открыт"), 2) << Text();
    // The status line ten seconds after the start, whatever happened meanwhile.
    EXPECT_TRUE(Until([&] { return Err().contains("сеанс открыт; записей двигателя: "); }, 4000))
        << Text();

    ASSERT_EQ(EndWith(SIGTERM), LoggerOptions::kExitOk) << Text();
    EXPECT_GE(ExpectWholeLinesWithTheirOwnAnswers(), 12);
    // The session was closed: its two services after the last poll, then the event.
    const QList<QByteArray> lines = Lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines.at(lines.size() - 4).contains(" 20 > 60"))
        << lines.at(lines.size() - 4).toStdString();
    EXPECT_TRUE(lines.at(lines.size() - 3).contains(" 82 > C2"))
        << lines.at(lines.size() - 3).toStdString();

    SessionRecording r;
    EXPECT_EQ(ReadBackEvents(r),
              QStringList({"connected", "controller-lost", "reconnected", "disconnected"}));
    EXPECT_GE(PositiveEngineRecords(r), 10);
    EXPECT_TRUE(Err().contains("сеанс закрыт")) << Text();
}

// The dongle over the saved connection settings alone (the window's, which the logger takes
// when no port is given), both records polled; SIGINT ends it as SIGTERM does.
TEST_F(LoggerEndToEndTest, AnElm327FromTheSavedSettingsIsLoggedUntilSigint) {
    const QString pty = StartSim({"--elm327"});
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        ConnectionSettings s;
        s.SetPortText(pty);
        s.adapterType = ConnectionSettings::kElm327;
        s.queryTimeOut = 100;
        ConnectionSettingsStore::Save(s);
    }
    StartLogger({"--adc", "--record", recording});
    ASSERT_TRUE(Until([&] { return EngineRecords() >= 5; }, 15000)) << Text();
    EXPECT_TRUE(Err().contains("адаптер ELM327 на 38400 бод, интервал 100 мс")) << Text();
    ASSERT_EQ(EndWith(SIGINT), LoggerOptions::kExitOk) << Text();
    EXPECT_GE(ExpectWholeLinesWithTheirOwnAnswers(), 10);
    SessionRecording r;
    EXPECT_EQ(ReadBackEvents(r), QStringList({"connected", "disconnected"}));
    EXPECT_GE(PositiveEngineRecords(r), 5);
    bool adc = false;
    for (const RecordedExchange& e : r.DecodeAll())
        adc = adc || e.exchange.answer.startsWith(QByteArray::fromHex("6103"));
    EXPECT_TRUE(adc) << "the ADC record polled too";
}

// The computer boots before the adapter is plugged in: the logger does not give up, and logs
// once the adapter's device is there. Its recording taken away, it closes the session and
// ends with status 1, so that the service manager starts it again with a new file.
TEST_F(LoggerEndToEndTest, AnAdapterPluggedInAfterTheStartIsLoggedUntilTheRecordingIsGone) {
    const QString device = dir.filePath("ttyKLINE");
    StartLogger({"--port", device, "--interval", "100", "--record", recording});
    ASSERT_FALSE(Until([] { return false; }, 4000)) << "still running: " << Text();
    EXPECT_EQ(logger.state(), QProcess::Running) << Text();
    EXPECT_TRUE(Err().contains("состояние: адаптер отключён")) << Text();
    EXPECT_EQ(EngineRecords(), 0);

    ASSERT_TRUE(StartSim({"--link", device}).startsWith("/dev/"));
    ASSERT_TRUE(Until([&] { return EngineRecords() >= 3; }, 10000)) << Text();

    ASSERT_TRUE(QFile::remove(recording));
    ASSERT_TRUE(logger.waitForFinished(10000)) << Text();
    Err();
    EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.exitCode(), LoggerOptions::kExitNoRecording) << Text();
    EXPECT_TRUE(err.contains("запись прервана: ")) << Text();
    EXPECT_TRUE(err.contains("сеанс закрыт")) << Text();
}

} // namespace

#endif
