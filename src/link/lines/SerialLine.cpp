/*
 * Builds the platform's serial line: PosixSerialLine on Unix, the QSerialPort-based
 * SerialPortBackend elsewhere.
 */
#include "link/lines/SerialLine.h"

#ifdef Q_OS_UNIX
#include "link/lines/PosixSerialLine.h"
#else
#include "link/lines/SerialPortBackend.h"
#endif

std::unique_ptr<PortBackend> MakeSerialLine(const QString& portName) {
#ifdef Q_OS_UNIX
    return std::make_unique<PosixSerialLine>(portName);
#else
    return std::make_unique<SerialPortBackend>(portName);
#endif
}
