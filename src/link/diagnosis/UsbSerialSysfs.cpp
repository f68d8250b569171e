/*
 * Reads sysfs under `sysRoot` to tie serial devices to their USB devices and to find known bridge
 * chips that are plugged in without a serial device. Attribute reads the small files that
 * everything else relies on, and BridgeChip matches a vendor and product pair against a fixed
 * table. UsbDeviceOfTty climbs from a tty's device link to the directory holding idVendor.
 * UsbBridgesWithoutTty lists the USB devices, keeps the known chips and reports those whose
 * interfaces show no tty.
 */
#include "link/diagnosis/UsbSerialSysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Gives empty when the file cannot be opened; reads at most 256 bytes and trims the trailing
// newline sysfs attributes end with.
QString Attribute(const QString& dir, const char* name) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.read(256)).trimmed();
}

// The bridge chips of K-line adapters and of the gadgets that share their drivers.
struct KnownBridge {
    const char* vendor;
    const char* product;
    const char* chip;
};
// BridgeChip compares these case-insensitively with sysfs' hex ids; a pair not listed gives no
// chip, so UsbBridgesWithoutTty skips that device.
constexpr KnownBridge kBridges[] = {
    {"0403", "6001", "FT232R"}, {"0403", "6010", "FT2232"},   {"0403", "6011", "FT4232"},
    {"0403", "6014", "FT232H"}, {"0403", "6015", "FT230X"},   {"1a86", "7523", "CH340"},
    {"1a86", "7522", "CH340K"}, {"1a86", "5523", "CH341"},    {"1a86", "55d4", "CH9102"},
    {"067b", "2303", "PL2303"}, {"067b", "23a3", "PL2303GC"}, {"10c4", "ea60", "CP210x"},
    {"10c4", "ea70", "CP2105"}, {"10c4", "ea71", "CP2108"},
};

// A USB interface directory has a serial device when the usb-serial driver made a ttyUSB
// under it or the ACM driver a tty directory.
bool InterfaceHasTty(const QString& interfaceDir) {
    const QDir dir(interfaceDir);
    if (dir.exists(QStringLiteral("tty")))
        return true;
    // Only directories named ttyUSB* count, not files.
    return !dir.entryList({QStringLiteral("ttyUSB*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

} // namespace

QString BridgeChip(const QString& vendorId, const QString& productId) {
    for (const KnownBridge& b : kBridges)
        if (vendorId.compare(QLatin1String(b.vendor), Qt::CaseInsensitive) == 0 &&
            productId.compare(QLatin1String(b.product), Qt::CaseInsensitive) == 0)
            return QLatin1String(b.chip);
    return {};
}

std::optional<UsbTtyDevice> UsbDeviceOfTty(const QString& sysRoot, const QString& ttyName) {
    if (ttyName.isEmpty())
        return std::nullopt;
    // An unresolvable link gives an empty path, so the loop below never runs and nothing is
    // returned.
    QString dir =
        QFileInfo(sysRoot + QStringLiteral("/class/tty/") + ttyName + QStringLiteral("/device"))
            .canonicalFilePath();
    const QString top = QFileInfo(sysRoot).canonicalFilePath();
    UsbTtyDevice d;
    // ttyUSB: device -> .../1-2/1-2:1.0/ttyUSB0; ttyACM: device -> .../1-3/1-3:1.0.
    for (int level = 0; level < 4 && !dir.isEmpty() && dir != top; ++level) {
        const QFileInfo here(dir);
        if (QFile::exists(dir + QStringLiteral("/idVendor"))) {
            d.usbPath = here.fileName();
            d.vendorId = Attribute(dir, "idVendor");
            d.productId = Attribute(dir, "idProduct");
            d.serial = Attribute(dir, "serial");
            return d;
        }
        // Each directory with a colon on the way up overwrites interface, so the one nearest the
        // USB device wins.
        const qsizetype colon = here.fileName().indexOf(QLatin1Char(':'));
        if (colon >= 0)
            d.interface = here.fileName().mid(colon + 1);
        dir = here.absolutePath();
    }
    return std::nullopt;
}

QStringList UsbTtyNames(const QString& sysRoot) {
    return QDir(sysRoot + QStringLiteral("/class/tty"))
        .entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                   QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QList<SystemView::UsbBridge> UsbBridgesWithoutTty(const QString& sysRoot) {
    QList<SystemView::UsbBridge> found;
    const QDir devices(sysRoot + QStringLiteral("/bus/usb/devices"));
    // Devices are "1-2" or "3-1.4"; "1-2:1.0" are their interfaces and "usb1" the root hubs.
    for (const QString& name :
         devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.contains(QLatin1Char(':')) || name.startsWith(QLatin1String("usb")))
            continue;
        const QString dir = devices.filePath(name);
        const QString vendor = Attribute(dir, "idVendor");
        const QString product = Attribute(dir, "idProduct");
        const QString chip = BridgeChip(vendor, product);
        if (chip.isEmpty())
            continue;
        bool hasTty = false;
        // A device with no interface directories counts as having no tty and is reported.
        for (const QString& iface :
             QDir(dir).entryList({name + QStringLiteral(":*")}, QDir::Dirs | QDir::NoDotAndDotDot))
            hasTty = hasTty || InterfaceHasTty(dir + QLatin1Char('/') + iface);
        if (!hasTty)
            found.append({name, vendor, product, chip});
    }
    return found;
}
