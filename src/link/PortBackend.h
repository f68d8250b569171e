#pragma once

#include "link/PortFailure.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// What waiting for a received byte came to.
struct ByteRead {
    bool ok = false;
    quint8 byte = 0;
};
using ByteReadDone = std::function<void(ByteRead)>;

// One physical (or emulated) serial line as the port driver sees it. Implemented by the
// QSerialPort line, the in-process emulated controller and the tests' scripted fakes.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual bool Open(int baud) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Flush() = 0;
    virtual bool WriteByte(quint8 b) = 0;
    // Waits up to timeoutMs for the next received byte, holding the thread.
    virtual bool ReadByte(quint8& b, int timeoutMs) = 0;
    // The same without holding the thread. When the outcome is known at once it is returned
    // and `done` is never called; otherwise nothing is returned and `done` is called once,
    // later, from the event loop. A line that answers at once anyway (a scripted fake on a
    // manual clock) keeps this default.
    virtual std::optional<ByteRead> ReadByteAsync(int timeoutMs, ByteReadDone done) {
        (void)done;
        ByteRead r;
        r.ok = ReadByte(r.byte, timeoutMs);
        return r;
    }
    virtual bool SetBaudRate(int baud) = 0;

    // Why the last Open failed, or why the line went away; kind None otherwise.
    virtual PortFailure Failure() const { return {}; }
    // True once the line has gone away by itself (device unplugged or failing) rather than
    // being closed by its user.
    virtual bool Lost() const { return false; }
};

// Makes the line for a port name ("\\.\COM1", "/dev/ttyUSB0", the demo controller's name).
using PortBackendFactory = std::function<std::unique_ptr<PortBackend>(const QString& portName)>;
