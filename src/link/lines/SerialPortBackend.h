#pragma once

#include "link/diagnosis/HostSystemView.h"
#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/lines/PortBackend.h"
#include "link/lines/SerialLock.h"

#include <QObject>
#include <QSerialPort>

#include <memory>

// A real serial device through QSerialPort: 8N1, no flow control, DTR and RTS left low,
// exclusive open. A setting the line refuses closes it again; a device that fails while open
// (unplugged) closes it and counts as lost. The serial line of systems other than Unix, where
// PosixSerialLine takes its place.
class SerialPortBackend : public PortBackend {
public:
    // `system` answers the diagnosis of a failed open; it must outlive the line.
    explicit SerialPortBackend(const QString& portName,
                               const SystemView& system = HostSystemView::Instance());
    ~SerialPortBackend() override;

    bool Open(int baud) override;
    void Close() override;
    bool IsOpen() const override;
    bool Flush() override;
    bool WriteByte(quint8 b) override;
    bool ReadByte(quint8& b, int timeoutMs) override;
    std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done) override;
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                             ReadDone done) override;
    bool SetBaudRate(int baud) override;
    bool SetBreak(bool on) override { return port_.isOpen() && port_.setBreakEnabled(on); }
    PortFailure Failure() const override { return failure_; }
    bool Lost() const override { return failure_.kind == PortFailure::Kind::Lost; }

    // The device a port name stands for on this system: "\\.\COMk" is /dev/ttyS(k-1) on
    // Linux and itself on Windows; anything else is already a device name or path.
    static QString DeviceFor(const QString& portName);
    // What a failed QSerialPort::open tells of the failure, completed on Unix by asking the
    // system what the serial class keeps to itself: whether its lock file is in the way, and
    // the error of a plain open.
    static OpenAttempt AttemptFor(const QString& device, QSerialPort::SerialPortError error,
                                  const QString& errorString);

private:
    bool Refused(bool applied, const QString& setting);
    // Ends the wait under way with what has come.
    void FinishWait();
    std::optional<QByteArray> StartWait(int count, int terminator, int byteTimeoutMs,
                                        ReadDone done);
    // A transfer failed: if the device itself has gone, the line is closed and lost.
    void CheckDeviceGone();

    QString device_;
    const SystemView& system_;
    SerialLock lock_;
    QSerialPort port_;
    PortFailure failure_;
    // The wait under way: its bytes, what to call, and what wakes it.
    struct Wait {
        int count = 0;
        int terminator = -1;
        int byteTimeoutMs = 0;
        QByteArray got;
        ReadDone done;
    };
    std::unique_ptr<Wait> wait_;
    QByteArray TakeFor(const Wait& w);
    static bool Complete(const Wait& w);
    QObject waking_; // parent of the wait's timer and connections
};
