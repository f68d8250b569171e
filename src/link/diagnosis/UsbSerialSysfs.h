#pragma once

#include "link/diagnosis/SystemView.h"

#include <QString>
#include <QStringList>
#include <optional>

// Reading USB serial devices from sysfs (rooted at `sysRoot`, "/sys" on a running system).
// Only directory listings, link resolution inside sysfs and reads of small attribute files.

// The USB device behind a serial device, as sysfs describes it.
struct UsbTtyDevice {
    QString usbPath; // where it is plugged in: "1-2", "3-1.4"
    QString vendorId, productId;
    QString serial;    // empty when the chip has no serial number (CH340, most PL2303)
    QString interface; // "1.0": which port of a multi-port chip
};

// The USB device of a serial device ("ttyUSB0"), or nothing for a built-in port or a
// pseudo-terminal.
std::optional<UsbTtyDevice> UsbDeviceOfTty(const QString& sysRoot, const QString& ttyName);

// The names of the serial devices that USB devices provide now ("ttyUSB0", "ttyACM1").
QStringList UsbTtyNames(const QString& sysRoot);

// The serial bridge chips plugged in without a serial device.
QList<SystemView::UsbBridge> UsbBridgesWithoutTty(const QString& sysRoot);

// The name of a known USB serial bridge chip ("CH340"), or empty.
QString BridgeChip(const QString& vendorId, const QString& productId);
