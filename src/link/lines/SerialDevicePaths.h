#pragma once

#include <QString>

// Where a port name leads on this system.
namespace SerialDevicePaths {

// The device a port name stands for: "\\.\COMk" is /dev/ttyS(k-1) on Linux and itself on
// Windows; anything else is already a device name or path.
QString DeviceFor(const QString& portName);

// The device node a path leads to, links resolved ("/dev/serial/by-id/usb-FTDI…" is
// "/dev/ttyUSB0"); the path itself when it leads nowhere.
QString NodeFor(const QString& device);

// The lock file that marks the device as taken, named after its node so that every name of one
// adapter meets the same lock ("LCK..ttyUSB0"; a node in a folder of /dev, "pts/3", is
// "LCK..pts_3"), in the first lock directory that this user can use, as the system's
// serial-port libraries place it, so that programs built on them and Kelvo see each other's
// locks. Empty when no lock directory can be used.
QString LockFileFor(const QString& device);

// Every place such a lock file may be, in the order they are looked at.
QStringList LockDirectories();

} // namespace SerialDevicePaths
