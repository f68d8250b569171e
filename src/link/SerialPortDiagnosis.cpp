/*
 * Explains a failed serial open. On Unix the checks run in this order: does the device exist, does
 * a lock file name a program, and what does a direct open() of the device return. The resulting
 * errno is mapped to a PortFailure kind, and /proc is searched for the process holding the device.
 * Elsewhere only the serial class's error code and lock files count, and DeviceHolder is always
 * empty.
 */
#include "link/SerialPortDiagnosis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// "minicom" and 812 give "minicom (PID 812)".
QString Holder(const QString& name, qint64 pid) {
    return name + QStringLiteral(" (PID ") + QString::number(pid) + QLatin1Char(')');
}

// QSerialPort locks a device with a file "LCK..<name>" in the first usable lock directory; the
// file says which program took it.
QString LockFileHolder(const QString& device) {
    // The name drops a leading /dev/ and turns further slashes into underscores: /dev/usb/tty0
    // gives LCK..usb_tty0.
    QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList dirs = {QStringLiteral("/var/lock"),
                              QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"),
                              QStringLiteral("/var/spool/uucp"),
                              QStringLiteral("/tmp"),
                              QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"),
                              QStringLiteral("/run/lock"),
                              QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    // Every directory is tried. Only a file whose lock info reads with a positive PID names a
    // holder; other files are skipped.
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/LCK..") + name;
        if (!QFile::exists(path))
            continue;
        QLockFile lock(path);
        qint64 pid = 0;
        QString host, app;
        if (lock.getLockInfo(&pid, &host, &app) && pid > 0)
            return Holder(app.isEmpty() ? QStringLiteral("программа") : app, pid);
    }
    return {};
}

} // namespace

#ifdef Q_OS_UNIX

QString DeviceHolder(const QString& device) {
    // The canonical path resolves symlinks so it compares with the targets of /proc fd links.
    // Empty means no such device, and nothing is searched.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pidText : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = pidText.toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        const QDir fds(proc.filePath(pidText + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            // The first descriptor in any process that points at the device decides the holder.
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
                continue;
            QFile comm(proc.filePath(pidText + QStringLiteral("/comm")));
            const QString name = comm.open(QIODevice::ReadOnly)
                                     ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                     : QString();
            return Holder(name.isEmpty() ? QStringLiteral("программа") : name, pid);
        }
    }
    return {};
}

PortFailure DiagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& errorString) {
    using Kind = PortFailure::Kind;
    // Starts as Other with the serial class's text, which stays unless a later branch replaces or
    // clears it.
    PortFailure f{Kind::Other, device, {}, errorString, {}};
    const QByteArray path = QFile::encodeName(device);
    if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device)) {
        f.kind = Kind::NotFound;
        f.systemText.clear();
        return f;
    }
    // A lock taken by another program that opens serial ports the same way.
    f.holder = LockFileHolder(device);
    if (!f.holder.isEmpty()) {
        f.kind = Kind::Busy;
        return f;
    }
    // Otherwise the system's own answer to an open tells permission from busy.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (err != 0)
        f.systemText = QString::fromLocal8Bit(std::strerror(err));
    switch (err) {
    case EACCES:
    case EPERM:
        f.kind = Kind::Permission;
        break;
    case EBUSY:
        f.kind = Kind::Busy;
        f.holder = DeviceHolder(device);
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        f.kind = Kind::NotFound;
        f.systemText.clear();
        break;
    default:
        // Reached when open() succeeded or failed with an unlisted errno. Only a PermissionError
        // from the serial class then turns the result into Busy, with the class's own text.
        if (error == QSerialPort::PermissionError) {
            // The device opens, yet the serial port class refused it: its lock is held.
            f.kind = Kind::Busy;
            f.holder = DeviceHolder(device);
            f.systemText = errorString;
        }
        break;
    }
    return f;
}

#else

QString DeviceHolder(const QString&) {
    return {};
}

PortFailure DiagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& errorString) {
    using Kind = PortFailure::Kind;
    PortFailure f{Kind::Other, device, {}, errorString, {}};
    // With no errno to go by, only the serial class's code decides; any other code stays Other.
    if (error == QSerialPort::DeviceNotFoundError)
        f.kind = Kind::NotFound;
    else if (error == QSerialPort::PermissionError)
        f.kind = Kind::Busy; // on Windows a port another program has open reports this
    f.holder = LockFileHolder(device);
    return f;
}

#endif
