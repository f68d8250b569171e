// What the diagnosis of a failed open costs, part by part, on this machine:
//  - the cheap part (ClassifyOpenFailure) for each kind of failure, on the real system: the
//    errno, one stat of the node with its owner's and group's names, the user's groups, a lock
//    file and the process it names;
//  - the costly part (LookCloser): the scan of every process's descriptor links in the real
//    /proc for a busy device, with this process holding `--fds N` more descriptors (default
//    2000, about what a desktop session's own processes hold), and the sysfs walk for USB
//    bridges without a serial device over a tree of `--usb N` devices (default 30);
//  - finding an adapter again by its identity among those devices, as a watcher does each tick.
// Prints microseconds per call (median of rounds) and the ratio of each costly part to the
// cheap classification of the same failure.

#include "link/diagnosis/AdapterIdentity.h"
#include "link/diagnosis/HostSystemView.h"
#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/diagnosis/UsbSerialSysfs.h"
#include "tests/support/FakeSysfs.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 9;

// Microseconds per call: the median over rounds of `calls` calls each.
double PerCallUs(int calls, const std::function<void()>& call) {
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            call();
        rounds.push_back(double(t.nsecsElapsed()) / 1000.0 / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

int CountDir(const QString& path) {
    return int(QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int extraFds = ArgValue(argc, argv, "--fds", 2000);
    const int usbDevices = ArgValue(argc, argv, "--usb", 30);
    const HostSystemView& system = HostSystemView::Instance();
    QTemporaryDir dir;

    // A terminal this process holds stands for the busy adapter; more descriptors on /dev/null.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const QString busyDevice = QString::fromLocal8Bit(::ptsname(master));
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    std::vector<int> fds;
    for (int i = 0; i < extraFds; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0)
            break;
        fds.push_back(fd);
    }
    int processes = 0, descriptors = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (isPid) {
            ++processes;
            descriptors += CountDir("/proc/" + pid + "/fd");
        }
    }

    // A stale lock (a process number nobody has) and a live one (this process's).
    const QString staleLock = dir.path() + "/LCK..ttyUSB0";
    QFile stale(staleLock);
    if (!stale.open(QIODevice::WriteOnly))
        return 1;
    stale.write("4194000\nkelvo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    const QString liveLock = dir.path() + "/LCK..ttyUSB1";
    QLockFile live(liveLock);
    if (!live.tryLock(0))
        return 1;
    const QString node = dir.path() + "/ttyUSB0";
    QFile(node).open(QIODevice::WriteOnly);

    auto attempt = [](const QString& device, OpenAttempt::Step step, int error,
                      const QString& lock = {}) {
        OpenAttempt a;
        a.device = device;
        a.step = step;
        a.error = error;
        a.lockPath = lock;
        return a;
    };
    const struct {
        const char* name;
        OpenAttempt attempt;
    } cheapCases[] = {
        {"busy (EBUSY)", attempt(busyDevice, OpenAttempt::Step::Open, EBUSY)},
        {"not found (ENOENT)", attempt("/dev/ttyUSB9", OpenAttempt::Step::Open, ENOENT)},
        {"permission (EACCES)", attempt(node, OpenAttempt::Step::Open, EACCES)},
        {"stale lock", attempt(node, OpenAttempt::Step::Lock, 0, staleLock)},
        {"live lock", attempt(node, OpenAttempt::Step::Lock, 0, liveLock)},
    };

    std::printf("bench_diagnosis: %d processes with %d descriptors in /proc (this one holds "
                "%zu more), %d USB devices in the sysfs tree\n\n",
                processes, descriptors, fds.size(), usbDevices);
    std::printf("cheap part, ClassifyOpenFailure, per call:\n");
    double cheapBusy = 0, cheapMissing = 0;
    for (const auto& c : cheapCases) {
        const double us = PerCallUs(2000, [&] { (void)ClassifyOpenFailure(c.attempt, system); });
        std::printf("  %-22s %8.2f us\n", c.name, us);
        if (c.attempt.error == EBUSY)
            cheapBusy = us;
        if (c.attempt.error == ENOENT)
            cheapMissing = us;
    }

    // The sysfs tree: USB devices, one of them a bridge claimed by another service.
    FakeSysfs sys(dir.path() + "/sys");
    for (int i = 0; i < usbDevices; ++i) {
        const QString usb = "1-" + QString::number(i + 1);
        if (i == usbDevices / 2) {
            sys.AddUsbDevice(usb, "1a86", "7523");
            sys.AddInterface(usb, "1.0");
        } else if (i % 3 == 0) {
            sys.AddUsbDevice(usb, "0403", "6001", "S" + QString::number(i));
            sys.AddTty(usb, "1.0", "ttyUSB" + QString::number(i));
        } else {
            sys.AddUsbDevice(usb, "046d", "c0" + QString::number(10 + i));
            sys.AddInterface(usb, "1.0");
        }
    }
    const HostSystemView sysView({"/proc", sys.Root()});

    std::printf("\ncostly part, LookCloser, per call:\n");
    const PortFailure busy = ClassifyOpenFailure(cheapCases[0].attempt, system);
    PortFailure scanned;
    const double scanUs = PerCallUs(5, [&] {
        scanned = busy;
        LookCloser(scanned, system);
    });
    std::printf("  %-22s %8.2f us  (x%.0f the cheap part)  holder: %s\n", "/proc scan (busy)",
                scanUs, scanUs / cheapBusy, qPrintable(scanned.holder));
    const PortFailure missing = ClassifyOpenFailure(cheapCases[1].attempt, sysView);
    PortFailure walked;
    const double walkUs = PerCallUs(50, [&] {
        walked = missing;
        LookCloser(walked, sysView);
    });
    std::printf("  %-22s %8.2f us  (x%.0f the cheap part)  found: %s\n", "sysfs walk (not found)",
                walkUs, walkUs / cheapMissing, qPrintable(walked.bridges.join(", ")));

    const AdapterRoots roots{dir.path() + "/by-id", sys.Root(), dir.path() + "/dev"};
    AdapterIdentity wanted;
    wanted.vendorId = "0403";
    wanted.productId = "6001";
    wanted.serial = "S" + QString::number(((usbDevices - 1) / 3) * 3);
    wanted.interface = "1.0";
    QString found;
    const double findUs = PerCallUs(50, [&] { found = FindAdapter(wanted, roots); });
    std::printf("\nFindAdapter among %d serial devices: %8.2f us  (found %s)\n",
                int(UsbTtyNames(sys.Root()).size()), findUs,
                qPrintable(QFileInfo(found).fileName()));

    for (int fd : fds)
        ::close(fd);
    ::close(slave);
    ::close(master);
    return 0;
}
