#pragma once

#include "link/PortFailure.h"

#include <QSerialPort>

// Turns a failed QSerialPort::open into a reason the user can act on. On Linux it asks the
// system what it knows: whether the device exists, whether this user may open it, and which
// program holds or has locked it.
PortFailure DiagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                const QString& errorString);

// The program that holds the device, as "ModemManager (PID 812)", or empty when the system
// does not show one (another user's processes are hidden from an ordinary user).
QString DeviceHolder(const QString& device);
