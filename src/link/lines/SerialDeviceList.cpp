#include "link/lines/SerialDeviceList.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace {

QString Describe(const QSerialPortInfo& info) {
    QStringList parts;
    if (!info.description().isEmpty())
        parts << info.description();
    if (!info.manufacturer().isEmpty() && info.manufacturer() != info.description())
        parts << info.manufacturer();
    return parts.join(QStringLiteral(" — "));
}

bool IsAdapterName(const QString& name) {
    return name.startsWith(QStringLiteral("ttyUSB")) || name.startsWith(QStringLiteral("ttyACM"));
}

} // namespace

QList<SerialDeviceInfo> ScanSerialDevices() {
    // Kernel devices with what the system knows of them; the classic ttyS ports are the
    // dialog's COM1..COM4 already.
    QList<SerialDeviceInfo> kernel;
    QHash<QString, QString> described;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // A port is kept if its name marks a USB/ACM adapter or the system knows its vendor, so a
        // plain ttyS port without a vendor id is skipped.
        if (!IsAdapterName(info.portName()) && !info.hasVendorIdentifier())
            continue;
        kernel.append({info.systemLocation(), Describe(info)});
        // Keyed by the kernel path, e.g. "/dev/ttyUSB0". It stops the /dev scan from adding that
        // node again and later gives the by-id link its description.
        described.insert(info.systemLocation(), kernel.last().description);
    }
    // Without udev the list above may miss some; the device nodes themselves do not.
    const QDir dev(QStringLiteral("/dev"));
    // Device nodes are not regular files, so QDir::System is needed for entryList to return them
    // at all.
    for (const QString& n : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                          QDir::System | QDir::Files, QDir::Name)) {
        const QString path = dev.filePath(n);
        if (!described.contains(path)) {
            kernel.append({path, QString()});
            described.insert(path, QString());
        }
    }

    QList<SerialDeviceInfo> found;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString& n : byId.entryList(QDir::System | QDir::Files, QDir::Name)) {
        const QString path = byId.filePath(n);
        // Resolves the link to its node, e.g. "/dev/ttyUSB0", which matches a key in `described`.
        // A dangling link resolves to an empty path and so gets no description.
        const QString target = QFileInfo(path).canonicalFilePath();
        QString what = described.value(target);
        const QString stable = QStringLiteral("постоянное имя ") + QFileInfo(target).fileName();
        found.append({path, what.isEmpty() ? stable : what + QStringLiteral(", ") + stable});
    }
    found.append(kernel);
    return found;
}
