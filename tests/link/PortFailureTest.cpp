#include "async/RunTask.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "link/PortFailure.h"
#include "link/SerialPortBackend.h"

#include <QCoreApplication>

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

} // namespace
