#pragma once

#include "link/diagnosis/PortFailure.h"
#include "link/diagnosis/SystemView.h"

#include <QString>

// What a line knows when opening a device failed.
struct OpenAttempt {
    enum class Step {
        Lock,    // taking the lock file "LCK..<name>"
        Open,    // open(2) of the device
        Setting, // a line setting: speed, data bits, parity, stop bits, flow control
    };
    QString device; // the path the user gave (may be a /dev/serial/by-id link)
    Step step = Step::Open;
    int error = 0; // errno of open(2), of the setting's ioctl or of creating the lock file; 0 when
                   // not known (for a lock: another holds it)
    QString systemText{}; // the line's own wording, for lines that know no errno
    QString lockPath{};   // Lock: the lock file that could not be taken
    QString setting{}; // Setting: which one, as the user would name it ("скорость 10400 бод")
    int askedBaud = 0, reportedBaud = 0; // Setting: the speed asked and the one the driver reports
};

// Whether a speed the driver reports after setting `asked` is close enough for the line to
// work: within 2 % (10192..10608 baud for 10400).
bool SpeedWithinTolerance(int asked, int reported);

// Whether a lock file may be taken over: it names a process of this computer and the system
// says there is no such process. A lock that names none, or a process of another computer,
// is never stale: whoever wrote it may be using the device.
bool LockIsStale(const SystemView::LockFile& lock, const SystemView& system);

// The cheap part of the diagnosis: the kind and reason from the error and the lock file, one
// stat or small read per look. Fast enough to run on every tick of a watcher.
PortFailure ClassifyOpenFailure(const OpenAttempt& attempt, const SystemView& system);

// The costly part: for a busy device, the processes that hold it (or, hidden, the usual
// suspects running now); for a missing one, USB serial bridges left without a device. Runs a
// /proc scan or a sysfs walk; anything else is left as it is. May run off the window's thread.
void LookCloser(PortFailure& failure, const SystemView& system);

// Both parts: the reason the error box and the session log give.
PortFailure DiagnoseOpenFailure(const OpenAttempt& attempt, const SystemView& system);
