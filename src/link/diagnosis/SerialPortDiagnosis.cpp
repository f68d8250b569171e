/*
 * Diagnoses a failed serial open in two stages. ClassifyOpenFailure uses only cheap lookups (the
 * lock file, the node's owner and mode, the user's groups) to set kind and reason from the failing
 * step and errno. LookCloser then does the costly walk: USB bridges for NotFound, and a process
 * scan for Busy with no reason. DiagnoseOpenFailure runs both in that order, while BackgroundLook
 * runs LookCloser on its own thread. All system access goes through SystemView, so a test view can
 * stand in for the host.
 */
#include "link/diagnosis/SerialPortDiagnosis.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Kind = PortFailure::Kind;
using Reason = PortFailure::Reason;

QString ErrnoText(int error) {
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

// An errno wins over any text the attempt carries.
QString SystemText(const OpenAttempt& a) {
    return a.error != 0 ? ErrnoText(a.error) : a.systemText;
}

// Programs known to open new USB serial devices by themselves.
bool IsUsualSuspect(const QString& name) {
    return name == QLatin1String("ModemManager") || name == QLatin1String("brltty") ||
           name == QLatin1String("gpsd");
}

void ClassifyLock(PortFailure& f, const OpenAttempt& a, const SystemView& system) {
    f.kind = Kind::Busy;
    f.lockPath = a.lockPath;
    const SystemView::LockFile lock = system.Lock(a.lockPath);
    // A missing file after an error means the lock could not be created. Without an error, the
    // file existed and has been removed since.
    if (!lock.file.exists) {
        if (a.error != 0) {
            f.kind = Kind::Other;
            f.reason = Reason::LockDirectory;
            f.systemText = SystemText(a);
        } else {
            f.reason = Reason::LockGone;
        }
        return;
    }
    const uint uid = system.UserId();
    f.lockOwner = lock.file.user;
    // Lock directories are sticky: only the file's owner, or root, may remove it.
    f.lockNeedsRoot = lock.file.uid != uid && uid != 0;
    f.lockPid = lock.pid;
    f.lockProgram = lock.program;
    // Reason LockUnreadable, and the process is not looked up.
    if (lock.pid <= 0) {
        f.reason = Reason::LockUnreadable;
        return;
    }
    const QString unnamed = QStringLiteral("программа");
    // A process number means nothing on another computer sharing the directory.
    if (!lock.host.isEmpty() && lock.host != system.HostName()) {
        f.reason = Reason::LockHeld;
        f.holder = (lock.program.isEmpty() ? unnamed : lock.program) + QStringLiteral(" (PID ") +
                   QString::number(lock.pid) + QStringLiteral(", компьютер ") + lock.host +
                   QLatin1Char(')');
        return;
    }
    // The running process's own name is the truth; the one the file gives may be another
    // spelling of it, or a wrapper's.
    const SystemView::Process process = system.ProcessInfo(lock.pid);
    if (!process.name.isEmpty())
        f.lockProgram = process.name;
    else if (f.lockProgram.isEmpty())
        f.lockProgram = unnamed;
    // Staleness is checked first, so a lock whose process has ended reads as stale even when
    // another user owns the file.
    if (LockIsStale(lock, system))
        f.reason = Reason::LockStale;
    else if (lock.file.uid != uid)
        f.reason = Reason::LockForeign; // anyone may write into a lock directory
    else {
        f.reason = Reason::LockHeld;
        f.holder = ProgramsText({{f.lockProgram, lock.pid}});
    }
}

void ClassifyPermission(PortFailure& f, const SystemView& system) {
    const SystemView::FileOwner node = system.Node(f.device);
    if (!node.exists)
        return;
    f.nodeOwner = node.user;
    // Both group bits for read and write must be set. With mode 0660 the group may use the node.
    // With 0600 the reason is OwnerOnly. With 0644 no reason is set.
    const bool groupMayUse = (node.mode & 060) == 060;
    if (!groupMayUse) {
        if ((node.mode & 0600) == 0600)
            f.reason = Reason::OwnerOnly;
        return;
    }
    f.group = node.group;
    const SystemView::Account user = system.User();
    // The group is already in this session, so the reason stays None and the text blames something
    // else.
    if (user.sessionGroups.contains(node.group))
        return; // something else refuses: the text says so
    f.reason = user.groups.contains(node.group) ? Reason::NewLogin : Reason::JoinGroup;
}

} // namespace

bool LockIsStale(const SystemView::LockFile& lock, const SystemView& system) {
    if (!lock.file.exists || lock.pid <= 0)
        return false;
    // On another host the process number cannot be checked, so such a lock is never stale.
    if (!lock.host.isEmpty() && lock.host != system.HostName())
        return false;
    return !system.ProcessInfo(lock.pid).alive;
}

bool SpeedWithinTolerance(int asked, int reported) {
    // Allows up to 2 percent off. Asked 10400 gives a limit of 208: a reported 10600 is off by 200
    // and passes, while 10700 is off by 300 and fails. qint64 keeps the multiplication from
    // overflowing.
    return std::llabs(qint64(reported) - asked) * 100 <= qint64(asked) * 2;
}

PortFailure ClassifyOpenFailure(const OpenAttempt& a, const SystemView& system) {
    PortFailure f;
    f.device = a.device;
    switch (a.step) {
    case OpenAttempt::Step::Lock:
        ClassifyLock(f, a, system);
        return f;
    case OpenAttempt::Step::Setting:
        f.kind = Kind::Setting;
        f.setting = a.setting;
        // The mismatch reason needs both speeds known; otherwise the system's wording is used.
        if (a.askedBaud > 0 && a.reportedBaud > 0 &&
            !SpeedWithinTolerance(a.askedBaud, a.reportedBaud)) {
            f.reason = Reason::SpeedReadBack;
            f.askedBaud = a.askedBaud;
            f.reportedBaud = a.reportedBaud;
        } else {
            f.systemText = SystemText(a);
        }
        return f;
    case OpenAttempt::Step::Open:
        break;
    }
    f.systemText = SystemText(a);
    // ENOENT, ENODEV and ENXIO all mean no device. Its system text is dropped because the sentence
    // already says not found.
    switch (a.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        f.kind = Kind::NotFound;
        f.systemText.clear();
        break;
    case EACCES:
    case EPERM:
        f.kind = Kind::Permission;
        ClassifyPermission(f, system);
        break;
    case EBUSY:
        f.kind = Kind::Busy;
        break;
    default:
        f.kind = Kind::Other;
        break;
    }
    return f;
}

void LookCloser(PortFailure& f, const SystemView& system) {
    // Each bridge is listed as "chip (vendor:product)", and looked is set even when the list is
    // empty.
    if (f.kind == Kind::NotFound) {
        f.bridges.clear();
        for (const SystemView::UsbBridge& b : system.BridgesWithoutTty())
            f.bridges << b.chip + QStringLiteral(" (") + b.vendorId + QLatin1Char(':') +
                             b.productId + QLatin1Char(')');
        f.looked = true;
        return;
    }
    // A lock file already says who (or that nobody) holds the device.
    if (f.kind != Kind::Busy || f.reason != Reason::None)
        return;
    const std::optional<SystemView::DeviceUsers> users = system.ScanDeviceUsers(f.device);
    // No process scan is possible here. Looked stays false, so the text stays the plain "busy"
    // sentence.
    if (!users)
        return;
    f.looked = true;
    f.holder = ProgramsText(users->holders);
    f.suspects.clear();
    // Suspects are collected only when no holder is visible, from processes whose descriptors
    // could not be read.
    if (users->holders.isEmpty())
        for (const RunningProgram& p : users->hidden)
            if (IsUsualSuspect(p.name))
                f.suspects.append(p);
}

PortFailure DiagnoseOpenFailure(const OpenAttempt& attempt, const SystemView& system) {
    PortFailure f = ClassifyOpenFailure(attempt, system);
    LookCloser(f, system);
    return f;
}
