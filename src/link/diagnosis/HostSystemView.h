#pragma once

#include "link/diagnosis/SystemView.h"

// The running system as the diagnosis sees it: /proc for processes, sysfs for USB devices,
// stat and the account database for owners and groups. The roots may be directories of files
// built to look like them (tests); the account database is always the system's own.
class HostSystemView : public SystemView {
public:
    struct Roots {
        QString proc = QStringLiteral("/proc");
        QString sys = QStringLiteral("/sys");
    };

    HostSystemView() = default;
    explicit HostSystemView(Roots roots) : roots_(std::move(roots)) {}
    // The view of the running system, for lines that are given none.
    static const HostSystemView& Instance();

    FileOwner Node(const QString& path) const override;
    LockFile Lock(const QString& path) const override;
    Process ProcessInfo(qint64 pid) const override;
    uint UserId() const override;
    Account User() const override;
    QString HostName() const override;
    std::optional<DeviceUsers> ScanDeviceUsers(const QString& device) const override;
    QList<UsbBridge> BridgesWithoutTty() const override;

    // What a lock file says: the process number in any of the common forms (ten characters and
    // a newline, a number in memory's four bytes, QLockFile's lines), and the program and
    // computer when it names them.
    static void ReadLockFile(const QByteArray& data, LockFile& lock);

private:
    QString ProcessName(const QString& pidDir) const;

    Roots roots_;
};
