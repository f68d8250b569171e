#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// A sysfs tree in a directory, laid out as Linux lays out USB serial adapters and built-in
// ports: /sys/devices/... with the USB device's attributes, its interfaces and their ttys,
// /sys/class/tty/<tty> and /sys/bus/usb/devices/<usb path> as links into it.
class FakeSysfs {
public:
    explicit FakeSysfs(const QString& root) : root_(root) {
        QDir().mkpath(root_ + "/class/tty");
        QDir().mkpath(root_ + "/bus/usb/devices");
        Write(UsbDir("usb1") + "/idVendor", "1d6b"); // the root hub
        Link(root_ + "/bus/usb/devices/usb1", UsbDir("usb1"));
    }

    QString Root() const { return root_; }

    void AddUsbDevice(const QString& usbPath, const QString& vendor, const QString& product,
                      const QString& serial = {}) {
        const QString dir = UsbDir(usbPath);
        Write(dir + "/idVendor", vendor);
        Write(dir + "/idProduct", product);
        if (!serial.isEmpty())
            Write(dir + "/serial", serial);
        Link(root_ + "/bus/usb/devices/" + usbPath, dir);
    }
    // An interface ("1.0") of the USB device, with no serial device on it yet.
    void AddInterface(const QString& usbPath, const QString& iface) {
        Write(InterfaceDir(usbPath, iface) + "/bInterfaceNumber", "0" + iface.section('.', 1));
    }
    // A serial device on an interface: ttyUSB under the usb-serial driver, ttyACM under ACM.
    void AddTty(const QString& usbPath, const QString& iface, const QString& tty) {
        AddInterface(usbPath, iface);
        const QString ifaceDir = InterfaceDir(usbPath, iface);
        QString classDir;
        if (tty.startsWith("ttyACM")) {
            classDir = ifaceDir + "/tty/" + tty;
            QDir().mkpath(classDir);
            Link(classDir + "/device", "../../../" + QFileInfo(ifaceDir).fileName());
        } else {
            classDir = ifaceDir + "/" + tty + "/tty/" + tty;
            QDir().mkpath(classDir);
            Link(classDir + "/device", "../../../" + tty);
        }
        Link(root_ + "/class/tty/" + tty, classDir);
    }
    void AddBuiltInPort(const QString& tty) {
        const QString platform = root_ + "/devices/platform/serial8250";
        const QString classDir = platform + "/tty/" + tty;
        QDir().mkpath(classDir);
        Link(classDir + "/device", "../../../serial8250");
        Link(root_ + "/class/tty/" + tty, classDir);
    }
    // The tty goes (the adapter reset or was pulled); its USB device may stay.
    void RemoveTty(const QString& tty) {
        const QString classDir = QFileInfo(root_ + "/class/tty/" + tty).canonicalFilePath();
        QFile::remove(root_ + "/class/tty/" + tty);
        QDir dir(classDir);
        dir.cdUp();
        if (!tty.startsWith("ttyACM"))
            dir.cdUp(); // .../<iface>/ttyUSB0
        dir.removeRecursively();
    }
    void RemoveUsbDevice(const QString& usbPath) {
        QFile::remove(root_ + "/bus/usb/devices/" + usbPath);
        QDir(UsbDir(usbPath)).removeRecursively();
    }

private:
    QString UsbDir(const QString& usbPath) const {
        return root_ + "/devices/pci0000:00/0000:00:14.0/" +
               (usbPath == "usb1" ? QString("usb1") : "usb1/" + usbPath);
    }
    QString InterfaceDir(const QString& usbPath, const QString& iface) const {
        return UsbDir(usbPath) + "/" + usbPath + ":" + iface;
    }
    static void Write(const QString& path, const QString& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toLatin1() + '\n');
    }
    static void Link(const QString& link, const QString& target) {
        QFile::remove(link);
        QFile::link(target, link);
    }

    QString root_;
};
