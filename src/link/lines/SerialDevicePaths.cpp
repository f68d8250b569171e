/*
 * Maps a port name to the device it stands for, the node behind any links, and the lock file for
 * that node. LockFileFor uses NodeFor so that every name of one device gives the same lock name.
 * It then walks LockDirectories in order and takes the first directory it can use.
 */
#include "link/lines/SerialDevicePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace SerialDevicePaths {

QString DeviceFor(const QString& portName) {
#ifdef Q_OS_WIN
    return portName;
#else
    static const QRegularExpression com(QStringLiteral("^\\\\\\\\\\.\\\\COM(\\d+)$"));
    const auto m = com.match(portName);
    // "\\.\COM1" captures 1 and becomes "/dev/ttyS0"; "\\.\COM4" becomes "/dev/ttyS3".
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS") + QString::number(m.captured(1).toInt() - 1);
    return portName;
#endif
}

QStringList LockDirectories() {
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

QString NodeFor(const QString& device) {
    const QString node = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath is empty when the path does not exist, so a missing device keeps its own
    // name.
    return node.isEmpty() ? device : node;
}

QString LockFileFor(const QString& device) {
    const QString node = NodeFor(device);
    // "/dev/pts/3" becomes "pts/3" here and "pts_3" on the next line, giving "LCK..pts_3".
    QString name = node.startsWith(QStringLiteral("/dev/")) ? node.mid(5) : node;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString& dir : LockDirectories()) {
        const QString path = dir + QStringLiteral("/LCK..") + name;
        const QFileInfo info(dir);
        // A directory that already holds this lock is chosen even if it is not writable, so an
        // existing lock is found. Otherwise the directory must be writable for a new lock to be
        // created there.
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return {};
}

} // namespace SerialDevicePaths
