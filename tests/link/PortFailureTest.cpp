#include "async/RunTask.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "link/PortFailure.h"
#include "link/SerialPortBackend.h"
#ifdef Q_OS_UNIX
#include "link/PosixSerialLine.h"
#endif

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

using Kind = PortFailure::Kind;

struct ReasonCase {
    const char* name;
    PortFailure failure;
    QString text; // the second line of the box and the session-log row
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kDevice = QStringLiteral("/dev/ttyUSB0");

std::vector<ReasonCase> Reasons() {
    return {
        {"MissingDevice",
         {Kind::NotFound, kDevice, {}, {}, {}},
         "Устройство /dev/ttyUSB0 не найдено: адаптер не подключён или имя порта указано "
         "неверно."},
        {"Permission",
         {Kind::Permission, kDevice, {}, "Permission denied", {}},
         "Нет прав на доступ к /dev/ttyUSB0 (Permission denied). Добавьте себя в группу dialout: "
         "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова."},
        {"BusyWithTheHolderNamed",
         {Kind::Busy, kDevice, {}, "Device or resource busy", "ModemManager (PID 812)"},
         "Порт /dev/ttyUSB0 занят другой программой: ModemManager (PID 812). Закройте её и "
         "повторите."},
        {"BusyHolderHidden",
         {Kind::Busy, kDevice, {}, "Device or resource busy", {}},
         "Порт /dev/ttyUSB0 занят другой программой (Device or resource busy). Закройте её и "
         "повторите."},
        {"SpeedRefused",
         {Kind::Setting, kDevice, "скорость 10400 бод", "Invalid argument", {}},
         "Порт /dev/ttyUSB0 не принимает настройку «скорость 10400 бод» (Invalid argument): "
         "адаптеру K-line нужны 10400 бод, 8 бит, без чётности, 1 стоп-бит."},
    };
}

// The reason travels from the port through the connection procedure to the error box (its
// second line) and to one row of the session log; the adapter check says the same.
class PortReasonTest : public AppFixture, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(PortReasonTest, ConnectionAndAdapterCheckSayWhyThePortDidNotOpen) {
    line->openable = false;
    line->openFailure = GetParam().failure;
    Start();

    Form().dxBarConnectClick();
    ASSERT_EQ(prompts.errors.size(), 1);
    const QStringList box = prompts.errors.first().split(QLatin1Char('\n'));
    ASSERT_EQ(box.size(), 2);
    EXPECT_TRUE(box[0].startsWith("Ошибка установки связи с контроллером."));
    EXPECT_EQ(box[1], GetParam().text);
    // One row, and no retrying on a port that is not open.
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_TRUE(LogRows()[0].endsWith(") Port: " + GetParam().text)) << LogRows()[0].toStdString();
    EXPECT_TRUE(line->written.isEmpty());

    Form().dxBarKLineTestClick();
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_EQ(prompts.errors[1], "Ошибка при обнаружении адаптера.\n" + GetParam().text);
    EXPECT_EQ(LogRows().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Reasons, PortReasonTest, ::testing::ValuesIn(Reasons()),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                             return std::string(info.param.name);
                         });

#ifdef Q_OS_UNIX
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

INSTANTIATE_TEST_SUITE_P(Lines, SerialLineTest, ::testing::ValuesIn(kSerialLines),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
