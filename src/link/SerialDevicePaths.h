#pragma once

#include <QString>

// Where a port name leads on this system.
namespace SerialDevicePaths {

// The device a port name stands for: "\\.\COMk" is /dev/ttyS(k-1) on Linux and itself on
// Windows; anything else is already a device name or path.
QString DeviceFor(const QString& portName);

// The lock file that marks the device as taken ("LCK..ttyUSB0"), in the first lock directory
// that this user can use, as the system's serial-port libraries place it, so that programs
// built on them and Kelvo see each other's locks. Empty when no lock directory can be used.
QString LockFileFor(const QString& device);

// Every place such a lock file may be, in the order they are looked at.
QStringList LockDirectories();

} // namespace SerialDevicePaths
