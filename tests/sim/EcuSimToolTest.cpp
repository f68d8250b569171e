/*
 * Runs the built kelvo-ecusim tool as a child process and talks to it as the program would. It
 * uses either a pseudo-terminal, reached through the real serial driver, KwpTransport and
 * KwpSession on the system clock, or raw TCP when the tool acts as a dongle. The tool's first line
 * on standard output names where it listens, and each test reads it before connecting. Tests cover
 * clients served one after another, replaying a recording once or in a loop, and the command-line
 * checks with their exit codes (0 on a normal end, 1 for a file that is not a recording, 2 for
 * wrong options). They also cover the dongle's one-client rule. Without KELVO_ECUSIM_PATH only one
 * skipped test is built.
 */
#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/RecordingLog.h"

#include "common/Clock.h"
#include "link/lines/SerialLine.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#ifdef KELVO_ECUSIM_PATH

namespace {
// The link as the program builds it over a real serial port, on the real clock.
struct SerialLink {
    // Members are initialised in declaration order, so each exists before a later member takes a
    // reference to it; the structured bindings in the tests follow the same order.
    SystemClock clock;
    RecordingLog log;
    LinkState state;
    // The driver makes its line from whatever name it is given, so a pty path works as the port.
    TCommPortDriver port{[](const QString& name) { return MakeSerialLine(name); }};
    KwpTransport link{port, clock, state, log, log};
    KwpSession session{link};
};
} // namespace

// The built tool on a pseudo-terminal, driven through the real serial port on the real clock.
TEST(EcuSimTool, ServesOneClientAfterAnother) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ecu"));

    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH),
              {QStringLiteral("--link"), linkPath, QStringLiteral("--seed"), QStringLiteral("3")});
    ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
    // The tool's first output line is the pty it opened.
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/pts/"))) << pty.toStdString();
    // --link makes a symbolic link at linkPath that points to that pty.
    EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), pty);

    SerialLink serial;
    auto& [clock, log, state, port, link, session] = serial;

    // The second client comes through the link, after the first has closed the terminal.
    for (const QString& device : {pty, linkPath}) {
        port.SetPortName(device);
        ASSERT_TRUE(port.Connect()) << device.toStdString();
        const qint64 t0 = clock.NowUs();
        EXPECT_TRUE(Await(session.StartCommunication()));
        EXPECT_TRUE(Await(session.StartDiagnosticSession()));
        EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))).size(), 35);
        // Three exchanges, each the 220 ms interval plus the bytes at 10400 baud.
        EXPECT_GT(clock.NowUs() - t0, 3 * 220000);
        port.Disconnect();
    }
    // Any row in the log fails the test and is printed.
    EXPECT_TRUE(log.rows.isEmpty()) << log.rows.join(QLatin1Char('\n')).toStdString();

    // terminate sends SIGTERM. The tool must end normally with code 0 and remove its symbolic
    // link.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(3000)) << "kelvo-ecusim ending";
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
}

// A recording served on the terminal: it waits at its start until the tester opens the session,
// then data requests get the recorded answers of the moment the replay has reached, and one it
// never saw an honest refusal.
TEST(EcuSimTool, ReplaysARecording) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("drive.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Kelvo session recording 1; port COM1\n"
               "0 21 01 > 61 01 0A\n"
               "2000 21 01 > 61 01 0B\n");
    file.close();

    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--replay"), path});
    ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    // Longer than the recording: a replay started with the tool would stand at its end.
    QThread::msleep(2500);

    SerialLink serial;
    auto& [clock, log, state, port, link, session] = serial;
    port.SetPortName(pty);
    ASSERT_TRUE(port.Connect());
    QElapsedTimer sinceSession;
    sinceSession.start();
    EXPECT_TRUE(Await(session.StartCommunication()));
    EXPECT_TRUE(Await(session.StartDiagnosticSession()));
    const QByteArray first = Await(link.KwpQuery(Hex("2101")));
    // The replay starts when the session does, so the first record (0 ms) is asked for well before
    // the second one's 2000 ms.
    ASSERT_LT(sinceSession.elapsed(), 1800) << "the first record was asked for too late";
    EXPECT_EQ(first, Hex("010A"));
    const QByteArray refused = Hex("7F2131");
    // 2103 is not in the recording. The raw frame is sent, the 220 ms interval awaited and the
    // echo read, and the next frame must be the refusal.
    link.SendFrame(Hex("2103"));
    Await(link.WaitMs(220));
    Await(link.ReceiveFrame()); // the echo
    EXPECT_EQ(Await(link.ReceiveFrame()), refused);
    // Once past the 2000 ms record, the replay answers with it.
    while (sinceSession.elapsed() < 2500)
        QThread::msleep(50);
    EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("010B")); // and it stays on the last moment
    EXPECT_TRUE(log.rows.isEmpty()) << log.rows.join(QLatin1Char('\n')).toStdString();
    port.Disconnect();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(3000)) << "kelvo-ecusim ending";
    EXPECT_EQ(sim.exitCode(), 0);
}

// With --loop the recording plays over and over: the first record comes round again.
TEST(EcuSimTool, LoopsARecording) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("loop.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Kelvo session recording 1; port COM1\n"
               "0 21 01 > 61 01 0A\n"
               "1000 21 01 > 61 01 0B\n"
               "2000 3E 01 > 7E\n");
    file.close();

    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH),
              {QStringLiteral("--replay"), path, QStringLiteral("--loop")});
    ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SerialLink serial;
    auto& [clock, log, state, port, link, session] = serial;
    port.SetPortName(pty);
    ASSERT_TRUE(port.Connect());
    ASSERT_TRUE(Await(session.StartCommunication()));
    // Collects the second byte of each answer until 0B followed by 0A shows the recording wrapped
    // round, or 5 s pass.
    QByteArray seen; // the record's byte, one per answer
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !seen.contains("\x0B\x0A"))
        seen += Await(link.KwpQuery(Hex("2101"))).mid(1, 1);
    EXPECT_TRUE(seen.contains("\x0A\x0B")) << seen.toHex().toStdString();
    EXPECT_TRUE(seen.contains("\x0B\x0A")) << "came round again: " << seen.toHex().toStdString();
    port.Disconnect();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(3000)) << "kelvo-ecusim ending";
}

TEST(EcuSimTool, ReplayOptionIsListedAndChecked) {
    QProcess help;
    help.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000)) << "kelvo-ecusim ending";
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    EXPECT_TRUE(usage.contains("--replay FILE"));
    EXPECT_TRUE(usage.contains("--loop"));

    // --loop without --replay is a usage error, code 2.
    QProcess loopAlone;
    loopAlone.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--loop")});
    ASSERT_TRUE(loopAlone.waitForFinished(5000)) << "kelvo-ecusim ending";
    EXPECT_EQ(loopAlone.exitCode(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shopping list\n");
    file.close();
    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--replay"), path});
    ASSERT_TRUE(sim.waitForFinished(5000)) << "kelvo-ecusim ending";
    // A file that is not a recording ends with code 1 and exactly this message.
    EXPECT_EQ(sim.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(sim.readAllStandardError()),
              QStringLiteral("kelvo-ecusim: Файл не является записью сеанса Kelvo\n"));
}

// The dongle's options: listed, refused without --elm327, and the clone served on a loopback
// TCP port to one client at a time.
TEST(EcuSimTool, ServesAnElm327CloneOnATcpPort) {
    QProcess help;
    help.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000)) << "kelvo-ecusim ending";
    const QByteArray text = help.readAllStandardOutput();
    for (const char* option : {"--elm327", "--elm-clone", "--elm-truncate", "--elm-baud N",
                               "--tcp ADDRESS:PORT", "SIGUSR2"})
        EXPECT_TRUE(text.contains(option)) << option;

    // Each is a usage error: --elm-clone without --elm327, a TCP address with no port, and a zero
    // baud rate.
    for (const QStringList& wrong :
         {QStringList{"--elm-clone"}, QStringList{"--elm327", "--tcp", "127.0.0.1"},
          QStringList{"--elm327", "--elm-baud", "0"}}) {
        QProcess refused;
        refused.start(QStringLiteral(KELVO_ECUSIM_PATH), wrong);
        ASSERT_TRUE(refused.waitForFinished(5000)) << "kelvo-ecusim ending";
        EXPECT_EQ(refused.exitCode(), 2) << wrong.join(' ').toStdString();
    }

    QProcess sim;
    sim.start(QStringLiteral(KELVO_ECUSIM_PATH),
              {"--elm327", "--elm-clone", "--fast", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
    const QString address = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(address.startsWith("tcp://127.0.0.1:")) << address.toStdString();
    // The port is the text after the last colon.
    const quint16 port = quint16(address.section(':', -1).toUInt());

    // Sends the command with a CR and reads until the '>' prompt. It gives up after 5 s in all, or
    // after a second without data.
    auto ask = [](QTcpSocket& s, const QByteArray& line) {
        s.write(line + '\r');
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!got.endsWith('>') && t.elapsed() < 5000 && s.waitForReadyRead(1000))
            got += s.readAll();
        return got;
    };
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(first.waitForConnected(5000)) << "the first client connected";
    EXPECT_EQ(ask(first, "ATI"), "ATI\r\nELM327 v2.1\r\n\r\n>");
    // A second client while the first is on is turned away.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected(5000)) << "the second client connected";
    // The connection is accepted and then closed by the tool.
    EXPECT_TRUE(second.waitForDisconnected(5000));
    // The first client is still served after the second was turned away; this clone answers ATWS
    // with '?'.
    EXPECT_EQ(ask(first, "ATWS"), "ATWS\r\n?\r\n\r\n>");
    // SIGUSR2: the dongle closes the client's socket.
    ::kill(pid_t(sim.processId()), SIGUSR2);
    // The socket may already be closed by the time of the check.
    EXPECT_TRUE(first.state() == QAbstractSocket::UnconnectedState ||
                first.waitForDisconnected(5000));
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(third.waitForConnected(5000)) << "the third client connected";
    // After the first client was dropped, a new one is served.
    EXPECT_EQ(ask(third, "ATI"), "ATI\r\nELM327 v2.1\r\n\r\n>");

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(3000)) << "kelvo-ecusim ending";
    EXPECT_EQ(sim.exitCode(), 0);
}

#else

TEST(EcuSimTool, NeedsTheTool) {
    GTEST_SKIP() << "kelvo-ecusim is not built here: the tool is not tried";
}
#endif
