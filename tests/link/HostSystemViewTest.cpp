#include "support/FakeSysfs.h"

#include "link/diagnosis/HostSystemView.h"
#include "link/diagnosis/SerialPortDiagnosis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Failures print the processes by name.
void PrintTo(const RunningProgram& p, std::ostream* os) {
    *os << p.name.toStdString() << "/" << p.pid;
}

// The real /proc and sysfs layout are Linux's.
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Users = SystemView::DeviceUsers;

void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

void Link(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0)
        << link.toStdString();
}

// This program as the system names it: the executable's file name, and the short name a list
// of processes shows (valgrind's own, when run under it).
QString ThisProgram() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}
QString ThisProcessName() {
    QFile comm("/proc/self/comm");
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// A /proc of a few processes in a temporary directory.
class ProcScanTest : public ::testing::Test {
protected:
    void Process(qint64 pid, const QByteArray& name) {
        Write(Proc(pid) + "/comm", name + "\n");
        QDir().mkpath(Proc(pid) + "/fd");
    }
    void Fd(qint64 pid, int fd, const QString& target) {
        Link(target, Proc(pid) + "/fd/" + QString::number(fd));
    }
    QString Proc(qint64 pid) const { return dir.path() + "/proc/" + QString::number(pid); }

    QTemporaryDir dir;
    HostSystemView view{{dir.path() + "/proc", dir.path() + "/sys"}};
};

// The holder is found by the text of its descriptor links alone: a target that does not exist
// (or would hang a stat, as a dead network mount does) is compared, never looked at. A process
// whose descriptors cannot be listed is hidden, with its name.
TEST_F(ProcScanTest, HoldersAreFoundByTheirLinksTextAndHiddenOnesNamed) {
    const QString absent = "/dev/ttyKelvoAbsent0"; // no such node: only the text can match
    Process(100, "minicom");
    Fd(100, 0, "/dev/pts/0");
    Fd(100, 3, absent);
    Process(200, "ModemManager");
    QDir(Proc(200) + "/fd").removeRecursively();
    Write(Proc(200) + "/fd", ""); // cannot be listed (root may list any directory)
    Process(300, "bash");
    Fd(300, 1, "/net/dead-mount/file");
    Fd(300, 2, "socket:[12345]");
    Link(Proc(100), dir.path() + "/proc/self");
    Write(dir.path() + "/proc/cpuinfo", "x");

    const std::optional<Users> users = view.ScanDeviceUsers(absent);
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->holders, (QList<RunningProgram>{{"minicom", 100}}));
    EXPECT_EQ(users->hidden, (QList<RunningProgram>{{"ModemManager", 200}}));

    // The device given by a stable link: the descriptors name the node behind it.
    Write(dir.path() + "/dev/ttyUSB0", "");
    Link(dir.path() + "/dev/ttyUSB0", dir.path() + "/by-id/usb-FTDI-if00-port0");
    Fd(300, 4, dir.path() + "/dev/ttyUSB0");
    const std::optional<Users> byLink =
        view.ScanDeviceUsers(dir.path() + "/by-id/usb-FTDI-if00-port0");
    ASSERT_TRUE(byLink.has_value());
    EXPECT_EQ(byLink->holders, (QList<RunningProgram>{{"bash", 300}}));

    EXPECT_FALSE(HostSystemView({dir.path() + "/none", {}}).ScanDeviceUsers(absent).has_value());
}

// The real /proc: this test holds a terminal and is named as its holder.
TEST(HostSystemViewTest, TheRealProcNamesThisProcessAsTheHolderOfItsTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const int fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::optional<Users> users = HostSystemView::Instance().ScanDeviceUsers(slave);
    ::close(fd);
    ::close(master);
    ASSERT_TRUE(users.has_value());
    EXPECT_TRUE(users->holders.contains(
        RunningProgram{ThisProcessName(), QCoreApplication::applicationPid()}))
        << slave.toStdString();
}

// Lock files as QLockFile (and so QSerialPort) writes them, and as older programs do.
TEST_F(ProcScanTest, LockFilesOfEitherKindNameTheirProcess) {
    const QString qtLock = dir.path() + "/lock/LCK..ttyUSB0";
    QDir().mkpath(dir.path() + "/lock");
    QLockFile held(qtLock);
    ASSERT_TRUE(held.tryLock(0));
    const SystemView::LockFile qt = HostSystemView::Instance().Lock(qtLock);
    EXPECT_TRUE(qt.file.exists);
    EXPECT_EQ(qt.file.uid, ::getuid());
    EXPECT_EQ(qt.pid, QCoreApplication::applicationPid());
    EXPECT_EQ(qt.program, ThisProgram());
    EXPECT_EQ(qt.host, QSysInfo::machineHostName());
    const SystemView::Process self = HostSystemView::Instance().ProcessInfo(qt.pid);
    EXPECT_TRUE(self.alive);
    EXPECT_EQ(self.name, ThisProcessName());
    EXPECT_EQ(self.program, ThisProgram());

    // The binary form: the number as it lies in memory.
    const qint32 binaryPid = 4242;
    const QByteArray binary(reinterpret_cast<const char*>(&binaryPid), sizeof binaryPid);
    const struct {
        QByteArray content;
        qint64 pid;
    } classic[] = {{"      4242\n", 4242},
                   {"4242", 4242},
                   {binary, 4242},
                   {"hello\n", 0},
                   {"", 0},
                   {"-5\n", 0},
                   {QByteArray("\0\0\0\0", 4), 0}};
    for (const auto& c : classic) {
        Write(dir.path() + "/lock/LCK..ttyS0", c.content);
        const SystemView::LockFile lock = view.Lock(dir.path() + "/lock/LCK..ttyS0");
        EXPECT_TRUE(lock.file.exists);
        EXPECT_EQ(lock.pid, c.pid) << c.content.toHex().toStdString();
        EXPECT_EQ(lock.program, "") << c.content.toHex().toStdString();
    }
    EXPECT_FALSE(view.Lock(dir.path() + "/lock/LCK..ttyS9").file.exists);

    // Alive when /proc has it; its program from the executable's link, deleted or not.
    EXPECT_FALSE(view.ProcessInfo(4242).alive);
    Process(4242, "minicom");
    Link("/usr/bin/minicom (deleted)", Proc(4242) + "/exe");
    const SystemView::Process p = view.ProcessInfo(4242);
    EXPECT_TRUE(p.alive);
    EXPECT_EQ(p.name, "minicom");
    EXPECT_EQ(p.program, "minicom");
}

// A stale lock file, diagnosed on the real lock file and the given /proc: the process it names
// is gone, and the command that removes it is given.
TEST_F(ProcScanTest, ALockOfAProcessThatIsGoneIsStale) {
    const QString lock = dir.path() + "/LCK..ttyUSB0";
    Write(lock, "4242\nkelvo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    OpenAttempt a;
    a.device = "/dev/ttyUSB0";
    a.step = OpenAttempt::Step::Lock;
    a.lockPath = lock;
    PortFailure f = DiagnoseOpenFailure(a, view);
    EXPECT_EQ(f.reason, PortFailure::Reason::LockStale);
    EXPECT_EQ(f.lockPid, 4242);
    EXPECT_EQ(f.lockProgram, "kelvo");
    EXPECT_FALSE(f.lockNeedsRoot) << "the file is this user's";

    Process(4242, "kelvo");
    Link("/usr/bin/kelvo", Proc(4242) + "/exe");
    f = DiagnoseOpenFailure(a, view);
    EXPECT_EQ(f.reason, PortFailure::Reason::LockHeld);
    EXPECT_EQ(f.holder, "kelvo (PID 4242)");
}

// The group named in the permission hint is the node's own.
TEST(HostSystemViewTest, ANodesOwnerGroupAndModeAreReadFromIt) {
    QTemporaryDir dir;
    const QString node = dir.path() + "/ttyUSB0";
    Write(node, "");
    ASSERT_TRUE(QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::WriteGroup));
    QString expectedGroup;
    if (::geteuid() == 0 && ::getgrnam("dialout")) {
        ASSERT_EQ(::chown(QFile::encodeName(node).constData(), 0, ::getgrnam("dialout")->gr_gid),
                  0);
        expectedGroup = "dialout";
    } else {
        expectedGroup = QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
    }
    const SystemView::FileOwner owner = HostSystemView::Instance().Node(node);
    EXPECT_TRUE(owner.exists);
    EXPECT_EQ(owner.mode, 0660u);
    EXPECT_EQ(owner.group, expectedGroup);
    EXPECT_EQ(owner.user, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    EXPECT_FALSE(HostSystemView::Instance().Node(dir.path() + "/none").exists);

    const SystemView::Account me = HostSystemView::Instance().User();
    EXPECT_EQ(me.uid, ::getuid());
    EXPECT_TRUE(
        me.sessionGroups.contains(QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name)));
    EXPECT_TRUE(me.groups.contains(
        QString::fromLocal8Bit(::getgrgid(::getpwuid(::getuid())->pw_gid)->gr_name)));
}

// brltty claims a CH340 and its ttyUSB never appears: a known bridge without a tty is listed;
// one with its tty, an unknown device and the root hub are not.
TEST(HostSystemViewTest, BridgesWithoutATtyAreFoundInSysfs) {
    QTemporaryDir dir;
    FakeSysfs sys(dir.path() + "/sys");
    sys.AddUsbDevice("1-2", "1a86", "7523");
    sys.AddInterface("1-2", "1.0");
    sys.AddUsbDevice("1-3", "0403", "6001", "A50285BI");
    sys.AddTty("1-3", "1.0", "ttyUSB0");
    sys.AddUsbDevice("1-4", "046d", "c077"); // a mouse
    sys.AddInterface("1-4", "1.0");
    sys.AddUsbDevice("1-5", "2341", "0043"); // an ACM board with its tty
    sys.AddTty("1-5", "1.0", "ttyACM0");
    const HostSystemView view({dir.path() + "/proc", sys.Root()});
    const QList<SystemView::UsbBridge> bridges = view.BridgesWithoutTty();
    ASSERT_EQ(bridges.size(), 1);
    EXPECT_EQ(bridges[0].usbPath, "1-2");
    EXPECT_EQ(bridges[0].vendorId, "1a86");
    EXPECT_EQ(bridges[0].productId, "7523");
    EXPECT_EQ(bridges[0].chip, "CH340");

    sys.AddTty("1-2", "1.0", "ttyUSB1"); // brltty gone, the driver bound
    EXPECT_TRUE(view.BridgesWithoutTty().isEmpty());
}

} // namespace
#else

TEST(HostSystemViewTest, NeedsProcAndSysfs) {
    GTEST_SKIP() << "not Linux: /proc and /sys are not read here";
}
#endif
