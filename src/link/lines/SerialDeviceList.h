#pragma once

#include <QList>
#include <QString>
#include <functional>

// A serial device found on the system, as the connection dialog offers it.
struct SerialDeviceInfo {
    QString path;        // what is opened and saved: /dev/ttyUSB0, /dev/serial/by-id/...
    QString description; // what it is, as the system names it: "FT232R USB UART — FTDI"
};

using SerialDeviceScan = std::function<QList<SerialDeviceInfo>()>;

// The USB and ACM serial devices present now. Each device with a stable name under
// /dev/serial/by-id is offered under that name first (it survives replugging into another
// socket), then under its kernel name.
QList<SerialDeviceInfo> ScanSerialDevices();
