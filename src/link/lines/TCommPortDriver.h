#pragma once

#include "link/lines/PortBackend.h"

#include <QString>
#include <memory>

// The serial-port component the whole program talks through: port number and name, speed,
// open/close and single-byte transfers. The line itself comes from a backend factory, so the
// same driver serves a real adapter, the emulated controller and test fakes.
class TCommPortDriver {
public:
    static constexpr int kReadTimeoutMs = 110;

    explicit TCommPortDriver(PortBackendFactory factory);
    ~TCommPortDriver();
    TCommPortDriver(const TCommPortDriver&) = delete;
    TCommPortDriver& operator=(const TCommPortDriver&) = delete;

    bool Connect();
    void Disconnect();
    bool Connected() const;
    // Why the last Connect failed, or why the open line went away; kind None otherwise.
    PortFailure Failure() const;
    // Completes why the last Connect failed with what only a costly look at the system shows
    // (who holds the device, a USB bridge left without one): for the one report a user reads.
    void LookCloserAtFailure();
    // The line went away by itself (unplugged) since it was opened; a Disconnect clears it.
    bool LineLost() const { return line_ && line_->Lost(); }

    bool FlushBuffers();
    bool SendByte(quint8 b);
    // Holds the line low or lets it go (the wake-up); false when the line cannot.
    bool SetBreak(bool on);
    bool ReadByte(quint8& b);
    // Waits for `count` bytes without holding the thread, each within the read time-out of
    // the one before (see PortBackend::ReadAsync), or within byteTimeoutMs when given.
    std::optional<QByteArray> ReadAsync(int count, ReadDone done) {
        return ReadAsync(count, kReadTimeoutMs, std::move(done));
    }
    std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done);
    // Waits for received bytes up to and including `terminator`, at most maxCount, each within
    // byteTimeoutMs of the one before (see PortBackend::ReadUntilAsync).
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                             ReadDone done);
    // Counts the opens that succeeded: an adapter that must be set up on each new line tells
    // by it that the line is not the one it set up.
    quint64 OpenCount() const { return openCount_; }

    // k in 1..n names "\\.\COMk"; 0 leaves the name alone; ignored while open.
    void SetPort(int k);
    int Port() const { return port_; }
    QString PortName() const { return portName_; }
    // A device path or another line's name; ignored while open.
    void SetPortName(const QString& name);

    int BaudRateValue() const { return baud_; }
    void SetBaudRateValue(int baud);

    void SetBackendFactory(PortBackendFactory factory) { factory_ = std::move(factory); }

private:
    PortBackendFactory factory_;
    std::unique_ptr<PortBackend> line_;
    std::unique_ptr<PortBackend> failedLine_; // the line whose open failed last, kept to ask
    PortFailure openFailure_;
    int port_ = 1;
    QString portName_ = QStringLiteral("\\\\.\\COM1");
    int baud_ = 10400;
    quint64 openCount_ = 0;
};

// The text the status bar shows for a port name: "COM1" for "\\.\COM1", the file name of a
// device path ("ttyUSB0"), any other name without a bracketed explanation.
QString PortLabel(const QString& portName);
