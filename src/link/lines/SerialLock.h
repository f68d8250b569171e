#pragma once

#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/diagnosis/SystemView.h"

#include <QString>

// The lock file that tells other programs a serial device is in use, kept as Unix programs
// keep it: named after the device node (links resolved), holding the holder's process number
// as ten characters and a newline, created only where none is. A lock whose process is gone is
// taken over; a live holder's lock is never touched; only our own lock is ever removed.
// Elsewhere than on Unix there is no such convention and taking the lock always succeeds.
class SerialLock {
public:
    // `system` tells whether the process a lock names is alive; it must outlive the lock.
    explicit SerialLock(const SystemView& system) : system_(system) {}
    ~SerialLock() { Release(); }
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;

    // Takes the lock of `device` (any name of it). False when it cannot: `refused` then says
    // why (Step::Lock, with the lock file and, when creating it failed, the system's error).
    // Holding a lock already, this takes nothing and succeeds.
    bool Take(const QString& device, OpenAttempt& refused);
    // Removes the lock file when it is still ours.
    void Release();
    bool Held() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }

private:
    // Moves a stale lock out of the way, unless another program took it over meanwhile.
    bool RemoveStale(const QString& path);

    const SystemView& system_;
    QString path_;
};
