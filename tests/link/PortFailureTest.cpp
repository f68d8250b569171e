/*
 * Checks how a failed serial port open is explained to the user. Each ReasonCase pairs an
 * OpenAttempt with a fake system view and the exact text expected. The OpenAttempt records the
 * failed step, the errno, the lock path and the baud rates, and the fake view is filled with
 * device nodes, lock files, processes, USB bridges and device users. PortReasonTest diagnoses each
 * case and hands the result to the scripted line as its open failure. It then requires the same
 * text in the connect error box, its log row and the adapter check's box. A second test requires
 * the cheap classification to agree in kind without the costly system walks. A table test pins the
 * two-percent baud tolerance around 10400.
 */
#include "async/RunTask.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "support/FakeSystemView.h"

#include "link/diagnosis/PortFailure.h"
#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/lines/SerialPortBackend.h"

#include <QCoreApplication>
#include <cerrno>
#include <clocale>
#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

using Kind = PortFailure::Kind;
using Step = OpenAttempt::Step;
using Users = SystemView::DeviceUsers;

// Every attempt and every fake node or lock is keyed by these two paths, so the diagnosis finds
// the fake files under the names the attempt reports.
const QString kDevice = QStringLiteral("/dev/ttyUSB0");
const QString kLock = QStringLiteral("/run/lock/LCK..ttyUSB0");

// A failed open as the line saw it, and the system the diagnosis finds around it.
struct ReasonCase {
    // Becomes the generated test name through the instantiation lambda, so it must be unique and
    // made only of letters, digits and underscores.
    const char* name;
    OpenAttempt attempt;
    // Fills a fresh FakeSystemView before diagnosis; NoSystem leaves it empty.
    std::function<void(FakeSystemView&)> system;
    QString text; // the second line of the box and the session-log row
};

// Without this overload gtest would print the struct's raw bytes in failure messages; printing
// only the name keeps them readable.
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

// The step keeps OpenAttempt's default, and no lock path or baud rates are set.
OpenAttempt Open(int error) {
    OpenAttempt a;
    a.device = kDevice;
    a.error = error;
    return a;
}

// Taking the lock failed; `errnum` is the error of creating it, 0 when another holds it.
OpenAttempt Lock(int errnum = 0) {
    // Unlike Open, the step and the lock path are set, because the diagnosis reads the lock file
    // at kLock to find its owner and process.
    OpenAttempt a;
    a.device = kDevice;
    a.step = Step::Lock;
    a.lockPath = kLock;
    a.error = errnum;
    return a;
}

// Two shapes of speed failure. With error 0 the driver accepted the call but reported a different
// rate; for example, 9600 reads back outside the tolerance. With an error such as EINVAL the call
// itself was refused and the reported rate is 0.
OpenAttempt Speed(int error, int reported) {
    OpenAttempt a;
    a.device = kDevice;
    a.step = Step::Setting;
    a.setting = QStringLiteral("скорость 10400 бод");
    a.error = error;
    a.askedBaud = 10400;
    a.reportedBaud = reported;
    return a;
}

void NoSystem(FakeSystemView&) {}

// The node's uid is always 0; owner, group and mode vary, such as 0660 for group read and write,
// or 0600 for the owner alone.
std::function<void(FakeSystemView&)> Node(const QString& owner, const QString& group, uint mode) {
    return
        [=](FakeSystemView& s) { s.nodes[kDevice] = FakeSystemView::File(0, owner, group, mode); };
}

// A lock file of `owner` naming `pid` (and `program` when it names one) on `host`.
std::function<void(FakeSystemView&)> LockFile(uint uid, const QString& owner, qint64 pid,
                                              const QString& program, const QString& host,
                                              SystemView::Process process) {
    // Records the lock under kLock and the process under the same pid the lock names, so that the
    // diagnosis can look up the process the lock points to.
    return [=](FakeSystemView& s) {
        s.locks[kLock] = {FakeSystemView::File(uid, owner, owner, 0644), pid, program, host};
        s.processes[pid] = process;
    };
}

// A default-constructed process is not running; Running sets the flag, the system's name for the
// process and optionally the program.
const SystemView::Process kGone{};
SystemView::Process Running(const QString& name, const QString& program = {}) {
    return {true, name, program};
}

std::vector<ReasonCase> Reasons() {
    // This is strerror(EBUSY) under the C locale, as UntranslatedMessages sets for the whole
    // fixture.
    const QString busy = "Device or resource busy";
    return {
        {"MissingDevice", Open(ENOENT), NoSystem,
         "Устройство /dev/ttyUSB0 не найдено: адаптер не подключён или имя порта указано "
         "неверно."},
        {"BridgeWithoutTty", Open(ENOENT),
         [](FakeSystemView& s) {
             // The message shows the fourth field, then the second and third fields joined by a
             // colon in parentheses.
             s.bridges = {{"1-2", "1a86", "7523", "CH340"}};
         },
         "Устройство /dev/ttyUSB0 не найдено, но подключён USB-адаптер без порта: CH340 "
         "(1a86:7523). Обычно так бывает, когда адаптер забирает служба brltty (для дисплеев "
         "Брайля). Отключите её: sudo systemctl mask --now brltty.service brltty-udev.service "
         "(или удалите пакет brltty), затем выньте адаптер и вставьте снова."},
        {"TwoBridgesWithoutTty", Open(ENODEV),
         [](FakeSystemView& s) {
             // Two bridges are listed in the order given, separated by a comma, with the plural
             // wording.
             s.bridges = {{"1-2", "1a86", "7523", "CH340"}, {"3-1.4", "10c4", "ea60", "CP210x"}};
         },
         "Устройство /dev/ttyUSB0 не найдено, но подключены USB-адаптеры без порта: CH340 "
         "(1a86:7523), CP210x (10c4:ea60). Обычно так бывает, когда адаптер забирает служба "
         "brltty (для дисплеев Брайля). Отключите её: sudo systemctl mask --now brltty.service "
         "brltty-udev.service (или удалите пакет brltty), затем выньте адаптер и вставьте "
         "снова."},
        {"PermissionGroupDialout", Open(EACCES), Node("root", "dialout", 0660),
         "Нет прав на доступ к /dev/ttyUSB0 (Permission denied). Добавьте себя в группу dialout: "
         "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова."},
        {"PermissionGroupReadFromTheNode", Open(EACCES), Node("root", "uucp", 0660),
         "Нет прав на доступ к /dev/ttyUSB0 (Permission denied). Добавьте себя в группу uucp: "
         "sudo usermod -aG uucp $USER, затем выйдите из системы и войдите снова."},
        {"PermissionJoinedButNotLoggedInAgain", Open(EACCES),
         [](FakeSystemView& s) {
             Node("root", "uucp", 0660)(s);
             // The user's groups include uucp but the session's groups do not, which selects the
             // log-in-again advice instead of the join-the-group advice.
             s.user.groups << "uucp";
         },
         "Нет прав на доступ к /dev/ttyUSB0 (Permission denied). Вы уже в группе uucp, которой "
         "принадлежит устройство, но этот сеанс начат раньше: выйдите из системы и войдите "
         "снова."},
        {"PermissionOwnerOnly", Open(EACCES), Node("root", "root", 0600),
         "Нет прав на доступ к /dev/ttyUSB0 (Permission denied): устройство доступно только "
         "пользователю root. Права на устройства выдаёт правило udev (например, "
         "GROUP=\"dialout\", MODE=\"0660\")."},
        {"PermissionDeniedInTheGroup", Open(EPERM),
         [](FakeSystemView& s) {
             Node("root", "dialout", 0660)(s);
             s.user.sessionGroups << "dialout";
             // In both the session's groups and the user's groups, so a denial points at something
             // other than group membership.
             s.user.groups << "dialout";
         },
         "Нет прав на доступ к /dev/ttyUSB0 (Operation not permitted), хотя вы в группе "
         "dialout, которой принадлежит устройство: доступ запрещает что-то ещё (политика "
         "безопасности или песочница, в которой запущен Kelvo)."},
        {"BusyWithTheHolderNamed", Open(EBUSY),
         [](FakeSystemView& s) {
             // The first list holds visible holders; a named holder gives the short busy message
             // with its PID.
             s.deviceUsers[kDevice] = Users{{{"ModemManager", 812}}, {}};
         },
         "Порт /dev/ttyUSB0 занят другой программой: ModemManager (PID 812). Закройте её и "
         "повторите."},
        {"BusyHolderHiddenSuspectsRunning", Open(EBUSY),
         [](FakeSystemView& s) {
             // The second list holds running processes, but only the suspects, ModemManager and
             // gpsd, are named in the text; systemd is left out.
             s.deviceUsers[kDevice] =
                 Users{{}, {{"systemd", 1}, {"ModemManager", 812}, {"gpsd", 901}}};
         },
         "Порт /dev/ttyUSB0 занят программой, которую система вам не показывает (Device or "
         "resource busy). Обычно это служба ModemManager, brltty или gpsd; сейчас запущены: "
         "ModemManager (PID 812), gpsd (PID 901). Кто держит порт, покажет sudo fuser -v "
         "/dev/ttyUSB0; остановить службу: sudo systemctl stop ModemManager gpsd.socket gpsd, "
         "затем повторите."},
        {"BusyHolderHiddenNoSuspectRunning", Open(EBUSY),
         [](FakeSystemView& s) {
             // With no suspect running, the text drops the list of running programs and names
             // every service in the stop command.
             s.deviceUsers[kDevice] = Users{{}, {{"systemd", 1}}};
         },
         "Порт /dev/ttyUSB0 занят программой, которую система вам не показывает (Device or "
         "resource busy). Обычно это служба ModemManager, brltty или gpsd. Кто держит порт, "
         "покажет sudo fuser -v /dev/ttyUSB0; остановить службу: sudo systemctl stop "
         "ModemManager (brltty, gpsd.socket gpsd — так же), затем повторите."},
        {"BusyOnASystemThatShowsNoProcesses", Open(EBUSY),
         [](FakeSystemView& s) { s.showsProcesses = false; },
         "Порт /dev/ttyUSB0 занят другой программой (" + busy + "). Закройте её и повторите."},
        // A Kelvo once run with sudo crashed and left root's lock file behind.
        {"StaleLockOfRoot", Lock(), LockFile(0, "root", 4242, "kelvo", "workshop", kGone),
         "Порт /dev/ttyUSB0 заблокирован устаревшим файлом /run/lock/LCK..ttyUSB0 (владелец "
         "root): программа kelvo (PID 4242), которая его создала, уже завершилась. Удалите "
         "файл: sudo rm /run/lock/LCK..ttyUSB0 и повторите."},
        // A live process is the holder whatever program the file names: the name may be
        // another spelling of it (a wrapper, a renamed binary), and a lock is stale only when
        // its process is gone. The running process's own name is given.
        {"LockWhoseProgramNameDiffersFromTheLiveProcess", Lock(),
         LockFile(1000, "alice", 4242, "kelvo", "workshop", Running("bash", "bash")),
         "Порт /dev/ttyUSB0 занят другой программой: bash (PID 4242). Закройте её и "
         "повторите."},
        {"AnotherUsersLock", Lock(),
         LockFile(1001, "bob", 4321, "minicom", "workshop", Running("minicom")),
         "Порт /dev/ttyUSB0 заблокирован файлом /run/lock/LCK..ttyUSB0 пользователя bob (в нём "
         "указана программа minicom, PID 4321). Такой файл может создать любой пользователь, "
         "поэтому это ещё не значит, что порт занят: если bob не работает с адаптером, удалите "
         "файл: sudo rm /run/lock/LCK..ttyUSB0 и повторите."},
        {"OwnLockOfARunningProgram", Lock(),
         LockFile(1000, "alice", 777, {}, {}, Running("minicom", "minicom")),
         "Порт /dev/ttyUSB0 занят другой программой: minicom (PID 777). Закройте её и "
         "повторите."},
        {"LockOfAnotherComputer", Lock(),
         LockFile(1000, "alice", 4242, "kelvo", "garage-pc", kGone),
         "Порт /dev/ttyUSB0 занят другой программой: kelvo (PID 4242, компьютер garage-pc). "
         "Закройте её и повторите."},
        {"LockNamingNoProcess", Lock(), LockFile(1001, "bob", 0, {}, {}, kGone),
         "Порт /dev/ttyUSB0 заблокирован файлом /run/lock/LCK..ttyUSB0 (владелец bob), по "
         "которому не видно, какая программа его создала. Если с адаптером никто не работает, "
         "удалите файл: sudo rm /run/lock/LCK..ttyUSB0 и повторите."},
        {"LockGoneMeanwhile", Lock(), NoSystem,
         "Порт /dev/ttyUSB0 был заблокирован файлом /run/lock/LCK..ttyUSB0, но блокировка уже "
         "снята. Повторите."},
        {"LockCannotBeCreated", Lock(EACCES), NoSystem,
         "Не удалось открыть порт /dev/ttyUSB0: нельзя создать файл блокировки "
         "/run/lock/LCK..ttyUSB0 (Permission denied)."},
        {"SpeedReadBackOutsideTwoPercent", Speed(0, 9600), NoSystem,
         "Порт /dev/ttyUSB0 не принимает настройку «скорость 10400 бод» (драйвер установил 9600 "
         "бод вместо 10400): адаптеру K-line нужны 10400 бод, 8 бит, без чётности, 1 стоп-бит."},
        {"SpeedRefused", Speed(EINVAL, 0), NoSystem,
         "Порт /dev/ttyUSB0 не принимает настройку «скорость 10400 бод» (Invalid argument): "
         "адаптеру K-line нужны 10400 бод, 8 бит, без чётности, 1 стоп-бит."},
        {"OtherSystemError", Open(EIO), NoSystem,
         "Не удалось открыть порт /dev/ttyUSB0 (Input/output error)."},
    };
}

// The system's messages in the tests' expectations are the untranslated ones.
class UntranslatedMessages {
public:
    // setlocale returns a pointer to storage that the next call may overwrite, so the old name is
    // copied into a std::string before switching to "C".
    UntranslatedMessages() : saved_(std::setlocale(LC_MESSAGES, nullptr)) {
        std::setlocale(LC_MESSAGES, "C");
    }
    // Restores the saved locale when the fixture is destroyed, so later tests see the locale they
    // started with.
    ~UntranslatedMessages() { std::setlocale(LC_MESSAGES, saved_.c_str()); }

private:
    std::string saved_;
};

// The reason travels from the port through the connection procedure to the error box (its
// second line) and to one row of the session log; the adapter check says the same.
class PortReasonTest : public AppFixture, public ::testing::WithParamInterface<ReasonCase> {
protected:
    // A fresh FakeSystemView per call keeps its costly-look flag and data from leaking between the
    // two tests or between calls.
    PortFailure Diagnosed() {
        FakeSystemView system;
        GetParam().system(system);
        return DiagnoseOpenFailure(GetParam().attempt, system);
    }
    // Constructed with the fixture, so strerror texts are untranslated for everything the test
    // runs, Start included.
    UntranslatedMessages messages;
};

TEST_P(PortReasonTest, ConnectionAndAdapterCheckSayWhyThePortDidNotOpen) {
    // Both fields must be set before Start, so that the connect click meets a line that refuses to
    // open with this failure.
    line->openable = false;
    line->openFailure = Diagnosed();
    Start();

    Form().dxBarConnectClick();
    ASSERT_EQ(prompts.errors.size(), 1);
    // The box must be exactly two lines: a fixed heading, then the case's text unchanged.
    const QStringList box = prompts.errors.first().split(QLatin1Char('\n'));
    ASSERT_EQ(box.size(), 2);
    EXPECT_TRUE(box[0].startsWith("Ошибка установки связи с контроллером."));
    EXPECT_EQ(box[1].toStdString(), GetParam().text.toStdString());
    // One row, and no retrying on a port that is not open.
    ASSERT_EQ(LogRows().size(), 1);
    // The single log row ends with ") Port: " followed by the same text, and nothing was written,
    // so the connection did not retry.
    EXPECT_TRUE(LogRows()[0].endsWith(") Port: " + GetParam().text)) << LogRows()[0].toStdString();
    EXPECT_TRUE(line->written.isEmpty());

    Form().dxBarKLineTestClick();
    ASSERT_EQ(prompts.errors.size(), 2);
    // The adapter check uses its own heading with the same second line, and adds exactly one more
    // row.
    EXPECT_EQ(prompts.errors[1].toStdString(),
              ("Ошибка при обнаружении адаптера.\n" + GetParam().text).toStdString());
    EXPECT_EQ(LogRows().size(), 2);
}

// A watcher classifies every tick and looks closer only when it writes a row: the cheap part
// never walks processes or USB devices, and already decides what the row is about.
TEST_P(PortReasonTest, TheCheapPartDecidesTheKindWithoutWalkingTheSystem) {
    FakeSystemView system;
    GetParam().system(system);
    const PortFailure cheap = ClassifyOpenFailure(GetParam().attempt, system);
    // The cheap classification must not set costlyLooks, or the watcher would walk the system on
    // every tick.
    EXPECT_FALSE(system.costlyLooks);
    // The cheap classification and the full diagnosis must agree in kind; the cheap one must never
    // fall back to None for a real failure.
    EXPECT_TRUE(cheap.SameKind(Diagnosed()));
    EXPECT_NE(cheap.kind, Kind::None);
}

INSTANTIATE_TEST_SUITE_P(Reasons, PortReasonTest, ::testing::ValuesIn(Reasons()),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                             // Uses the case name as the test-name suffix, which is why names must
                             // be valid identifiers.
                             return std::string(info.param.name);
                         });

TEST(SpeedReadBackTest, WithinTwoPercentOf10400IsAccepted) {
    const struct {
        int reported;
        bool accepted;
    } cases[] = {{10400, true},  {10417, true}, {10192, true},  {10608, true}, {10191, false},
                 {10609, false}, {9600, false}, {19200, false}, {0, false}};
    // Two percent of 10400 is 208, so 10192 through 10608 pass and 10191 or 10609 fail; 9600,
    // 19200 and 0 are far outside.
    for (const auto& c : cases)
        EXPECT_EQ(SpeedWithinTolerance(10400, c.reported), c.accepted) << c.reported;
}

} // namespace
