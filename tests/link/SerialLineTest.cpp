#include <QtGlobal>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include "async/RunTask.h"
#include "support/RecordingLog.h"

#include "common/Clock.h"
#include "link/diagnosis/PortFailure.h"
#include "link/lines/PosixSerialLine.h"
#include "link/lines/SerialDevicePaths.h"
#include "link/lines/SerialPortBackend.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// The serial lines over a pseudo-terminal, on the real event loop and the real clock.
namespace {

using Kind = PortFailure::Kind;

// Both serial lines: the system's own calls (what Kelvo uses here) and the serial port class
// (what it uses elsewhere).
struct SerialLineKind {
    const char* name;
    std::function<std::unique_ptr<PortBackend>(const QString&)> make;
};

const SerialLineKind kSerialLines[] = {
    {"PosixSerialLine",
     [](const QString& n) -> std::unique_ptr<PortBackend> {
         return std::make_unique<PosixSerialLine>(n);
     }},
    {"SerialPortBackend",
     [](const QString& n) -> std::unique_ptr<PortBackend> {
         return std::make_unique<SerialPortBackend>(n);
     }},
};

class SerialLineTest : public ::testing::TestWithParam<SerialLineKind> {};

// A pseudo-terminal's master side, closed when the test ends unless it was closed before.
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() { Close(); }
    void Close() {
        if (master >= 0)
            ::close(std::exchange(master, -1));
    }
    int master = -1;
    QString slave;
};

// Another program, alive until it is ended: `sleep` stands for a terminal program.
struct Holder {
    Holder() {
        char arg0[] = "sleep", arg1[] = "60";
        char* argv[] = {arg0, arg1, nullptr};
        if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~Holder() { End(); }
    void End() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

QByteArray Hdb(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// What the master side of a terminal has been sent, without waiting.
QByteArray Sent(int master) {
    QByteArray got;
    pollfd pfd{master, POLLIN, 0};
    char buf[64];
    while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    return got;
}

// A terminal program holds the device by its lock file alone, in any of the common forms (the
// classic ten characters, the number in memory's four bytes, QLockFile's lines naming another
// program than the live process), and the device is given through a link: the link leads to
// the same lock, nothing is opened or written, the failure names the holder by the system's
// own name for it, and its lock stays as it was. Once the holder has gone its lock is taken
// over; the line's own lock is in the classic form and goes when the line closes, but only
// while it is still the line's.
TEST_P(SerialLineTest, ADeviceLockedByALiveProgramIsLeftAloneAndItsHolderNamed) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    QTemporaryDir dir;
    const QString link = dir.filePath("adapter");
    ASSERT_TRUE(QFile::link(pty.slave, link));
    const QString lock = SerialDevicePaths::LockFileFor(pty.slave);
    ASSERT_TRUE(lock.endsWith("/LCK.." + pty.slave.mid(5).replace('/', '_'))) << lock.toStdString();
    EXPECT_EQ(SerialDevicePaths::LockFileFor(link), lock) << "one lock for every name";
    Holder holder;
    ASSERT_GT(holder.pid, 0);
    const qint32 pid = holder.pid;
    const QByteArray forms[] = {
        Hdb(pid),
        QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid),
        QByteArray::number(pid) + "\nminicom\n" + QSysInfo::machineHostName().toUtf8() + "\n",
    };
    for (const QByteArray& form : forms) {
        SCOPED_TRACE(form.toHex().toStdString());
        WriteFile(lock, form);
        auto line = GetParam().make(link);
        EXPECT_FALSE(line->Open(10400));
        const PortFailure f = line->Failure();
        EXPECT_EQ(f.kind, Kind::Busy);
        EXPECT_EQ(f.reason, PortFailure::Reason::LockHeld);
        EXPECT_EQ(f.holder, "sleep (PID " + QString::number(pid) + ")");
        EXPECT_EQ(f.lockPath, lock);
        EXPECT_TRUE(PortFailureText(f).contains(f.holder)) << PortFailureText(f).toStdString();
        EXPECT_EQ(ReadAll(lock), form) << "the holder's lock is left as it was";
        EXPECT_FALSE(line->WriteByte(0x81));
        line.reset();
        EXPECT_EQ(ReadAll(lock), form);
    }
    EXPECT_TRUE(Sent(pty.master).isEmpty()) << "nothing went out on the held line";

    holder.End();
    auto line = GetParam().make(link);
    ASSERT_TRUE(line->Open(10400)) << PortFailureText(line->Failure()).toStdString();
    line->Close();
    EXPECT_FALSE(QFile::exists(lock)) << "the line's own lock goes with it";
    // The serial port class puts a lock of its own in place of ours and removes it whoever has
    // written the file since; the line on the system's own calls writes and removes its own.
    if (GetParam().name != std::string("PosixSerialLine"))
        return;

    ASSERT_TRUE(line->Open(10400));
    EXPECT_EQ(ReadAll(lock), Hdb(QCoreApplication::applicationPid()));
    // A lock that is no longer ours when the line closes stays.
    Holder other;
    WriteFile(lock, Hdb(other.pid));
    line->Close();
    EXPECT_EQ(ReadAll(lock), Hdb(other.pid));
    QFile::remove(lock);
}

// A signal that interrupts a read (the program's own timers, a debugger) neither ends the read
// early nor loses the byte that comes after it.
TEST(PosixSerialLineSignalTest, AReadInterruptedByASignalGoesOnForItsWholeTime) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restarting: every blocking call sees EINTR
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &saved), 0);
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    PosixSerialLine line(pty.slave);
    ASSERT_TRUE(line.Open(10400));
    const pthread_t reader = ::pthread_self();
    using std::chrono::milliseconds;
    for (const bool byteComes : {true, false}) {
        std::thread other([&] {
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(milliseconds(40));
                ::pthread_kill(reader, SIGUSR2);
            }
            std::this_thread::sleep_for(milliseconds(40));
            if (byteComes) {
                EXPECT_EQ(::write(pty.master, "\x55", 1), 1);
            }
        });
        quint8 b = 0;
        QElapsedTimer waited;
        waited.start();
        const bool got = line.ReadByte(b, 400);
        const qint64 ms = waited.elapsed();
        other.join();
        if (byteComes) {
            EXPECT_TRUE(got);
            EXPECT_EQ(b, 0x55);
        } else {
            EXPECT_FALSE(got);
            EXPECT_GE(ms, 395) << "the read ended at the first signal";
        }
        EXPECT_TRUE(line.IsOpen());
    }
    ::sigaction(SIGUSR2, &saved, nullptr);
}

// A device another program holds is reported as busy, naming it.
TEST_P(SerialLineTest, ASecondOpenOfTheSameDeviceNamesTheHolder) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    auto first = GetParam().make(pty.slave);
    ASSERT_TRUE(first->Open(10400)) << PortFailureText(first->Failure()).toStdString();
    auto second = GetParam().make(pty.slave);
    EXPECT_FALSE(second->Open(10400));
    const PortFailure f = second->Failure();
    EXPECT_EQ(f.kind, Kind::Busy);
    EXPECT_EQ(f.reason, PortFailure::Reason::LockHeld) << "the line's own lock file";
    EXPECT_TRUE(f.lockPath.endsWith("/LCK.." + pty.slave.mid(5).replace('/', '_')))
        << f.lockPath.toStdString();
    EXPECT_EQ(f.device, pty.slave);
    EXPECT_TRUE(f.holder.contains(QString::number(QCoreApplication::applicationPid())))
        << f.holder.toStdString();
    EXPECT_FALSE(second->Lost());

    first->Close();
    EXPECT_TRUE(second->Open(10400)) << PortFailureText(second->Failure()).toStdString();
}

// The other side of the line goes away (an adapter unplugged, the emulator killed), once while
// a read waits and once between two reads: either way the line is lost at that read, not taken
// for a silent controller. Between reads nothing runs the event loop: the read itself must
// see the hang-up.
TEST_P(SerialLineTest, AHangUpLosesTheLineDuringAReadOrBetweenReads) {
    for (const bool duringRead : {true, false}) {
        Pty pty;
        ASSERT_FALSE(pty.slave.isEmpty());
        auto line = GetParam().make(pty.slave);
        ASSERT_TRUE(line->Open(10400));

        std::optional<QByteArray> result;
        auto read = [&] {
            result.reset();
            if (auto now = line->ReadAsync(1, 500, [&](QByteArray got) { result = got; }))
                result = now;
        };
        if (duringRead)
            read();
        pty.Close();
        if (!duringRead)
            read();
        ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 2000))
            << "the read did not end; during a read: " << duringRead;
        EXPECT_TRUE(result->isEmpty());
        EXPECT_TRUE(line->Lost()) << duringRead;
        EXPECT_FALSE(line->IsOpen());
        EXPECT_EQ(line->Failure().kind, Kind::Lost);
    }
}

// Bytes that come one by one, with pauses shorter than the byte time-out, make one read; a
// pause longer than the time-out ends it with what came.
TEST_P(SerialLineTest, AReadTakesBytesAsTheyComeAndStopsAtAPause) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    auto line = GetParam().make(pty.slave);
    ASSERT_TRUE(line->Open(10400));
    std::optional<QByteArray> result;
    ASSERT_FALSE(line->ReadAsync(5, 110, [&](QByteArray got) { result = got; }));
    for (const char c : {'\x81', '\x10', '\xF1'}) {
        RunEventsUntil([] { return false; }, 30);
        ASSERT_EQ(::write(pty.master, &c, 1), 1);
    }
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 2000)) << "no end of the read";
    EXPECT_EQ(*result, QByteArray("\x81\x10\xF1")) << "three bytes came, then the line fell silent";
    EXPECT_TRUE(line->IsOpen());
    EXPECT_FALSE(line->Lost());
}

// A read until a prompt ends with the prompt, however the line is cut into pieces, and leaves
// what follows it for the next read.
TEST_P(SerialLineTest, AReadUntilAPromptEndsWithIt) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    auto line = GetParam().make(pty.slave);
    ASSERT_TRUE(line->Open(38400));
    std::optional<QByteArray> result;
    ASSERT_FALSE(line->ReadUntilAsync('>', 64, 500, [&](QByteArray got) { result = got; }));
    for (const char* piece : {"41 0", "D 3E\r\r", ">NEXT"}) {
        RunEventsUntil([] { return false; }, 20);
        ASSERT_EQ(::write(pty.master, piece, std::strlen(piece)), qsizetype(std::strlen(piece)));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 2000)) << "no prompt came";
    EXPECT_EQ(*result, QByteArray("41 0D 3E\r\r>"));
    result.reset();
    std::optional<QByteArray> next = line->ReadAsync(4, 200, [&](QByteArray got) { result = got; });
    if (!next) {
        ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 2000));
    }
    EXPECT_EQ(next ? *next : *result, QByteArray("NEXT"));
}

// The adapter check reads the adapter's echo and closes the port it came on. The close runs
// from the event loop, never inside the line's own notification of the byte: closing there
// would free the port under its own signal (memcheck sees that; AddressSanitizer does not).
TEST_P(SerialLineTest, TheAdapterCheckClosesThePortItReadTheEchoFrom) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    // The adapter: every byte that comes is sent back.
    QSocketNotifier echo(pty.master, QSocketNotifier::Read);
    QObject::connect(&echo, &QSocketNotifier::activated, [&pty] {
        char c = 0;
        if (::read(pty.master, &c, 1) == 1) [[maybe_unused]]
            const auto n = ::write(pty.master, &c, 1);
    });
    SystemClock clock;
    RecordingLog log;
    LinkState state;
    TCommPortDriver port(GetParam().make);
    port.SetPortName(pty.slave);
    KwpTransport link(port, clock, state, log, log);
    KwpSession session(link);
    Task<int> check = session.AdapterCheck();
    ASSERT_TRUE(RunUntilDone(check, 3000)) << "the check did not end";
    EXPECT_EQ(check.Result(), 1);
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(log.rows.isEmpty()) << log.rows.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialLineTest, ::testing::ValuesIn(kSerialLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#else

TEST(SerialLineTest, NeedsPseudoTerminals) {
    GTEST_SKIP() << "no pseudo-terminals on this system: the serial lines are not tried on a "
                    "real line here";
}

#endif
