/*
 * Records which adapter a tty belongs to and finds it again later. IdentifyAdapter gathers the USB
 * vendor, product, serial, socket path and interface from sysfs, plus the by-id link name.
 * FindAdapter scans the current ttys for one that SameAdapter accepts, and falls back to the by-id
 * name only when the identity is not USB or sysfs has no tty class.
 */
#include "link/diagnosis/AdapterIdentity.h"

#include "link/diagnosis/UsbSerialSysfs.h"

#include <QDir>
#include <QFileInfo>

namespace {

AdapterIdentity FromUsb(const UsbTtyDevice& usb) {
    AdapterIdentity id;
    id.vendorId = usb.vendorId;
    id.productId = usb.productId;
    id.serial = usb.serial;
    id.usbPath = usb.usbPath;
    id.interface = usb.interface;
    return id;
}

} // namespace

bool AdapterIdentity::SameAdapter(const AdapterIdentity& o) const {
    // When both are USB they must agree on vendor, product, interface and serial. Without a serial
    // they also need the same usbPath, so such an adapter moved to another socket counts as a
    // different one.
    if (IsUsb() && o.IsUsb()) {
        if (vendorId != o.vendorId || productId != o.productId || interface != o.interface ||
            serial != o.serial)
            return false;
        // Two chips without a serial number differ only by the socket they are in.
        return !serial.isEmpty() || usbPath == o.usbPath;
    }
    // Otherwise only an equal, non-empty by-id name matches; two identities with neither never
    // match.
    return !byIdName.isEmpty() && byIdName == o.byIdName;
}

QString AdapterIdentity::Text() const {
    QString usb;
    if (IsUsb()) {
        usb = QStringLiteral("USB ") + vendorId + QLatin1Char(':') + productId;
        usb +=
            serial.isEmpty() ? QStringLiteral(" в гнезде ") + usbPath : QLatin1Char(' ') + serial;
    }
    if (byIdName.isEmpty())
        return usb;
    return usb.isEmpty() ? byIdName : byIdName + QStringLiteral(" (") + usb + QLatin1Char(')');
}

AdapterIdentity IdentifyAdapter(const QString& device, const AdapterRoots& roots) {
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        return {};
    AdapterIdentity id;
    if (const auto usb = UsbDeviceOfTty(roots.sys, QFileInfo(real).fileName()))
        id = FromUsb(*usb);
    const QDir byId(roots.byId);
    const QFileInfo given(device);
    // A device given by a link in the by-id directory names itself, so the directory scan is
    // skipped.
    if (given.isSymLink() && QDir(given.absolutePath()) == byId) {
        id.byIdName = given.fileName();
        return id;
    }
    for (const QString& name :
         byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo(byId.filePath(name)).canonicalFilePath() == real) {
            id.byIdName = name;
            break;
        }
    }
    return id;
}

QString FindAdapter(const AdapterIdentity& identity, const AdapterRoots& roots) {
    // The USB device is the truth where sysfs shows it: by-id names of chips without a serial
    // number are the same for every such chip.
    if (identity.IsUsb() && QFileInfo::exists(roots.sys + QStringLiteral("/class/tty"))) {
        for (const QString& name : UsbTtyNames(roots.sys)) {
            const auto usb = UsbDeviceOfTty(roots.sys, name);
            if (usb && FromUsb(*usb).SameAdapter(identity))
                return roots.dev + QLatin1Char('/') + name;
        }
        // A USB identity with no matching tty gives empty, even when a by-id name is stored.
        return {};
    }
    if (identity.byIdName.isEmpty())
        return {};
    return QFileInfo(roots.byId + QLatin1Char('/') + identity.byIdName).canonicalFilePath();
}
