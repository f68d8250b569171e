#pragma once

#include "link/diagnosis/PortFailure.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the diagnosis of a failed open asks of the system. The cheap looks cost one stat or one
// small read each and may run on every tick of a watcher; the costly looks walk every process
// or every USB device and run only when their answer is to be shown. Every look is const and
// keeps no state, so the costly ones may run on another thread.
class SystemView {
public:
    struct FileOwner {
        bool exists = false;
        uint uid = 0;
        QString user;  // the owner's name, or the number when the system has no name for it
        QString group; // likewise for the group
        uint mode = 0; // permission bits as stat gives them (0660 for rw-rw----)
    };
    struct LockFile {
        FileOwner file;
        qint64 pid = 0;  // 0 when the file names no process
        QString program; // the program the file names, when it names one
        QString host;    // the computer the file names, when it names one
    };
    struct Process {
        bool alive = false;
        QString name;    // its short name (comm), as a list of processes shows it
        QString program; // the file name of its executable, when this user may see it
    };
    struct Account {
        uint uid = 0;
        QString name;
        QStringList sessionGroups; // the groups this process runs with
        QStringList groups;        // the groups the account is in now
    };
    struct DeviceUsers {
        QList<RunningProgram> holders; // processes with the device open
        QList<RunningProgram> hidden;  // processes whose descriptors this user may not see
    };
    // A USB device of a serial bridge chip none of whose interfaces has a serial device.
    struct UsbBridge {
        QString usbPath; // where it is plugged in: "1-2", "3-1.4"
        QString vendorId, productId;
        QString chip; // "CH340", "FT232R"
    };

    virtual ~SystemView() = default;

    // Cheap looks.
    // The owner and mode of a file or device node, following links.
    virtual FileOwner Node(const QString& path) const = 0;
    // A lock file "LCK..<name>": its owner and the process it names. Understands both the
    // lock files of Qt's QLockFile and the classic ones holding only a process number.
    virtual LockFile Lock(const QString& path) const = 0;
    virtual Process ProcessInfo(qint64 pid) const = 0;
    virtual uint UserId() const = 0;
    // This user with their groups (reads the group database).
    virtual Account User() const = 0;
    virtual QString HostName() const = 0;

    // Costly looks.
    // The processes that have the device open, found by reading their descriptor links as text
    // (never following them: a stat of a dead network mount can hang). Empty when the system
    // does not show processes.
    virtual std::optional<DeviceUsers> ScanDeviceUsers(const QString& device) const = 0;
    // USB serial bridges that are plugged in yet have no serial device: another program or
    // service has claimed them. Empty when the system does not show USB devices.
    virtual QList<UsbBridge> BridgesWithoutTty() const = 0;
};
