#pragma once

#include "link/diagnosis/PortFailure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// What a wait for received bytes came to: the bytes that came, fewer than asked for when the
// time-out passed or the line failed, closed or went away meanwhile.
using ReadDone = std::function<void(QByteArray)>;

// One physical (or emulated) serial line as the port driver sees it. Implemented by the
// system's serial device, the in-process emulated controller and the tests' scripted fakes.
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

    // Waits for `count` received bytes without holding the thread, each byte at most
    // byteTimeoutMs after the one before it (the first after the call). When the outcome is
    // known at once it is returned and `done` is never called. Otherwise nothing is returned
    // and `done` is called exactly once later, also when the line is closed or destroyed
    // meanwhile; it may be called from inside the line's own notifications, so whoever goes on
    // from it must do so from the event loop (KwpTransport's waits do). One wait at a time.
    //
    // A line that answers at once anyway (a scripted fake on a manual clock) keeps this
    // default, which reads byte by byte.
    virtual std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done) {
        (void)done;
        QByteArray got;
        quint8 b = 0;
        while (got.size() < count && ReadByte(b, byteTimeoutMs))
            got.append(char(b));
        return got;
    }
    // The same, ending also with the first `terminator` byte (which is handed over with the
    // rest): for adapters that answer in lines of text ended by a prompt. The default reads
    // byte by byte like ReadAsync's.
    virtual std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount,
                                                     int byteTimeoutMs, ReadDone done) {
        (void)done;
        QByteArray got;
        quint8 b = 0;
        while (got.size() < maxCount && ReadByte(b, byteTimeoutMs)) {
            got.append(char(b));
            if (char(b) == terminator)
                break;
        }
        return got;
    }
    virtual bool SetBaudRate(int baud) = 0;
    // Holds the line low (a break) or lets it go: the ISO 14230-2 wake-up. False when the line
    // cannot (a pseudo-terminal takes it and does nothing).
    virtual bool SetBreak(bool on) {
        (void)on;
        return false;
    }

    // Why the last Open failed, or why the line went away; kind None otherwise.
    virtual PortFailure Failure() const { return {}; }
    // Completes why the last Open failed with what only a costly look at the system shows
    // (who holds the device, a USB bridge left without one), for a report a user reads.
    virtual void LookCloserAtFailure() {}
    // True once the line has gone away by itself (device unplugged or failing) rather than
    // being closed by its user.
    virtual bool Lost() const { return false; }
};

// Makes the line for a port name ("\\.\COM1", "/dev/ttyUSB0", the demo controller's name).
using PortBackendFactory = std::function<std::unique_ptr<PortBackend>(const QString& portName)>;
