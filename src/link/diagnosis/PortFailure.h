#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A process as the system shows it.
struct RunningProgram {
    QString name;
    qint64 pid = 0;

    bool operator==(const RunningProgram&) const = default;
};

// Why a serial line could not be opened, or why it went away, in terms a user can act on.
struct PortFailure {
    enum class Kind {
        None,
        NotFound,   // no such device: unplugged, or a wrong name
        Permission, // the user may not open the device
        Busy,       // another program holds or has locked the device
        Setting,    // the line refused one of 10400 baud 8N1 without flow control
        Lost,       // the device went away or failed while open
        Other,
    };
    // What is known beyond the kind without walking the system (see ClassifyOpenFailure).
    enum class Reason {
        None,
        LockHeld,       // Busy: a lock file of this user names a running program
        LockForeign,    // Busy: the lock file belongs to another user; not proof of a holder
        LockStale,      // Busy: the program named in the lock file is gone
        LockUnreadable, // Busy: the lock file names no process, or cannot be read
        LockGone,       // Busy: the lock file was there and has gone since
        LockDirectory,  // Other: the lock file cannot be created
        JoinGroup,      // Permission: the node's group may use it and the user is not in it
        NewLogin,       // Permission: the user is in the group, this session is not yet
        OwnerOnly,      // Permission: only the node's owner may use it
        SpeedReadBack,  // Setting: the driver reports a speed other than the one asked
    };

    Kind kind = Kind::None;
    QString device;     // the path that was opened
    QString setting;    // Setting: which one, as the user would name it
    QString systemText; // the system's own wording, when it gave one
    QString holder;     // Busy: the programs that hold the device, when the system shows them

    Reason reason{};
    QString lockPath{};    // Lock reasons: the lock file
    QString lockOwner{};   // Lock reasons: the user who owns it
    QString lockProgram{}; // Lock reasons: the program it names, "программа" when none
    qint64 lockPid{};      // Lock reasons: the process it names
    bool lockNeedsRoot{};  // the lock file can be removed only by its owner or root
    QString group{};       // Permission: the group that owns the device node
    QString nodeOwner{};   // Permission: the user that owns the device node
    int askedBaud{};       // SpeedReadBack: the speed asked for
    int reportedBaud{};    // SpeedReadBack: the speed the driver reports
    bool looked{};         // the costly look (processes, USB devices) was done
    QList<RunningProgram> suspects{}; // Busy, holder hidden: usual port grabbers running now
    QStringList bridges{}; // NotFound: USB serial bridges present without a serial device

    bool IsFailure() const { return kind != Kind::None; }
    // Another failure of the same kind and reason: what a watcher reports only once.
    bool SameKind(const PortFailure& other) const {
        return kind == other.kind && reason == other.reason;
    }
};

// One line of plain Russian for the error box and the session log.
QString PortFailureText(const PortFailure& failure);

// Processes as a text names them: "ModemManager (PID 812), gpsd (PID 901)".
QString ProgramsText(const QList<RunningProgram>& programs);
