#pragma once

#include "link/diagnosis/HostSystemView.h"
#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/lines/PortBackend.h"
#include "link/lines/SerialLock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

// A serial device opened with the system's own calls (Unix): 8N1 at any speed the driver can
// make, read back after it is set; no flow control; DTR and RTS low; exclusive, with the lock
// file Unix programs use (SerialLock), so other programs see that Kelvo holds it and Kelvo
// leaves alone a device they hold.
//
// Received bytes stay in the system until somebody waits for them; a wait then takes what is
// there and, if more is to come, sleeps for as long as the rest needs on the wire before
// looking again. A frame of forty bytes costs the window's thread two or three wake-ups, not
// forty. A device that hangs up or fails while open closes the line and counts as lost.
class PosixSerialLine : public QObject, public PortBackend {
    Q_OBJECT
public:
    // `system` answers the diagnosis of a failed open; it must outlive the line.
    explicit PosixSerialLine(const QString& portName,
                             const SystemView& system = HostSystemView::Instance(),
                             QObject* parent = nullptr);
    ~PosixSerialLine() override;

    bool Open(int baud) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    bool Flush() override;
    bool WriteByte(quint8 b) override;
    bool ReadByte(quint8& b, int timeoutMs) override;
    std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done) override;
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                             ReadDone done) override;
    bool SetBaudRate(int baud) override;
    bool SetBreak(bool on) override;
    PortFailure Failure() const override { return failure_; }
    void LookCloserAtFailure() override;
    bool Lost() const override { return failure_.kind == PortFailure::Kind::Lost; }

    QString Device() const { return device_; }
    // The speed the driver reported after it was set; 0 before.
    int ReportedBaud() const { return reportedBaud_; }

private:
    struct Wait {
        int count = 0;
        int terminator = -1; // a byte that ends the wait as well, or -1
        int byteTimeoutMs = 0;
        QByteArray got;
        ReadDone done;
        qint64 lastProgressMs = 0; // when the last byte came (or the wait began)
        bool gathering = false;    // asleep while the rest is on the wire
    };

    bool Fail(const PortFailure& failure);
    bool FailToOpen(OpenAttempt attempt);
    bool FailSetting(const QString& setting, int error, int reportedBaud = 0);
    bool ApplySpeed(int baud);
    // Moves what the system holds into buffered_, without waiting; false when the device has
    // failed or hung up (the line is lost and closed then).
    bool Drain();
    // Hands over up to `count` buffered bytes, stopping after `terminator` when it is one.
    QByteArray Take(int count, int terminator = -1);
    std::optional<QByteArray> StartWait(int count, int terminator, int byteTimeoutMs,
                                        ReadDone done);
    bool Complete(const QByteArray& got, int count, int terminator) const;
    void OnReadable();
    void OnTimer();
    void Settle(bool timedOut);
    void Finish();
    // A transfer failed or timed out: if the device itself has gone, the line is lost.
    void CheckDeviceGone(int error);
    void Lose(int error);
    qint64 ByteTimeUs() const;

    QString device_;
    const SystemView& system_;
    int fd_ = -1;
    int baud_ = 0;
    int reportedBaud_ = 0;
    PortFailure failure_;
    SerialLock lock_;
    QSocketNotifier* readable_ = nullptr;
    QTimer timer_;
    QElapsedTimer clock_;
    QByteArray buffered_;
    std::optional<Wait> wait_;
};
