#pragma once

#include <QtGlobal>

// What sits at the far end of an emulated serial line: the bytes the tester writes go in, the
// bytes it will receive come out, each with the moment it has fully arrived. The plain K-line
// adapter with its controller (EcuEmulator) is one; an ELM327 in front of it is another.
class SimDevice {
public:
    virtual ~SimDevice() = default;
    // A byte the tester put on the line at nowUs.
    virtual void TesterByte(quint8 b, qint64 nowUs) = 0;
    // The k-th byte still to come (0 is the next) and when it has arrived; false when fewer
    // are pending.
    virtual bool PeekByte(int k, quint8& b, qint64& availableAtUs) const = 0;
    virtual void PopByte() = 0;
    // Drops pending output and any half-received input (the port flushed or closed).
    virtual void Reset() = 0;
    // Pulled out: the line goes away and cannot be opened.
    virtual bool Unplugged() const = 0;
    // The tester holds the line low (a break) or lets it go at nowUs: the K-line wake-up. A
    // device that frames the line itself takes no notice.
    virtual void LineBreak(bool on, qint64 nowUs) {
        (void)on;
        (void)nowUs;
    }
};
