#pragma once

#include "link/lines/PortBackend.h"

#include <QString>
#include <memory>

class IClock;
class SimDevice;

// The name under which the built-in demo controller appears among the ports.
extern const QString kDemoPortName;
// The name of the same controller behind an emulated ELM327.
extern const QString kDemoElmPortName;

// A serial line to an emulated device (the plain adapter with its controller, or an ELM327 in
// front of it), on the link's own clock: a read sleeps once, until the bytes asked for have all
// arrived or the time-out has passed. A device pulled out (the emulator's Unplugged fault)
// makes the line go away and the port impossible to open; failures name the line by the port
// name it is offered under.
class SimPortBackend : public PortBackend {
public:
    SimPortBackend(std::shared_ptr<SimDevice> device, IClock& clock,
                   QString portName = kDemoPortName);
    ~SimPortBackend() override;

    bool Open(int baud) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Flush() override;
    bool WriteByte(quint8 b) override;
    bool ReadByte(quint8& b, int timeoutMs) override;
    std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done) override;
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                             ReadDone done) override;
    bool SetBaudRate(int baud) override;
    bool SetBreak(bool on) override;
    PortFailure Failure() const override { return failure_; }
    bool Lost() const override { return failure_.kind == PortFailure::Kind::Lost; }

private:
    // An adapter pulled out while open: the line closes and is lost, as a USB adapter's does.
    bool Unplugged();
    // Up to `count` bytes of those that have arrived by now, ending with `terminator` if it
    // is one (-1: none).
    QByteArray TakeArrived(int count, int terminator);
    std::optional<QByteArray> StartWait(int count, int terminator, int byteTimeoutMs,
                                        ReadDone done);
    // Ends the wait under way with what has arrived.
    void FinishWait();

    std::shared_ptr<SimDevice> device_;
    IClock& clock_;
    QString portName_;
    bool open_ = false;
    PortFailure failure_;
    struct Wait {
        int count = 0;
        int terminator = -1;
        ReadDone done;
    };
    std::optional<Wait> wait_;
    // A wait still running when the line is destroyed must not touch it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
