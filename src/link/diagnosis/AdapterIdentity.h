#pragma once

#include <QString>

// Which adapter a serial device is, whatever name the system gives it now: a USB adapter that
// resets while its old device is still open comes back as ttyUSB1, and another gadget may
// take ttyUSB0 meanwhile. A built-in port or a pseudo-terminal has no such identity and is
// known by its path alone.
struct AdapterIdentity {
    QString byIdName; // its name under /dev/serial/by-id
    QString vendorId; // USB vendor and product: "0403", "6001"
    QString productId;
    QString serial;    // USB serial number; empty for chips that have none (CH340)
    QString usbPath;   // the USB socket it is in ("1-2"): tells apart adapters without serial
    QString interface; // "1.0": which port of a multi-port chip

    bool IsEmpty() const { return byIdName.isEmpty() && vendorId.isEmpty(); }
    bool IsUsb() const { return !vendorId.isEmpty(); }
    // The same adapter: by its USB device when both have one, otherwise by its by-id name.
    bool SameAdapter(const AdapterIdentity& other) const;
    // For the session log: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (USB 0403:6001
    // A50285BI)".
    QString Text() const;
};

// Where the identity is read from: the system's own directories, or a test's.
struct AdapterRoots {
    QString byId = QStringLiteral("/dev/serial/by-id");
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
};

// The identity of the adapter at `device` (a kernel name or a by-id link); empty when it has
// none or is not there.
AdapterIdentity IdentifyAdapter(const QString& device, const AdapterRoots& roots = {});

// The device the adapter has now ("/dev/ttyUSB1"), or empty when it is not plugged in.
QString FindAdapter(const AdapterIdentity& identity, const AdapterRoots& roots = {});
