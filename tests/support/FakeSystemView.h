#pragma once

#include "link/diagnosis/SystemView.h"

#include <QHash>
#include <atomic>

// A system described by hand: the nodes, lock files, processes and USB devices a test needs.
// It remembers whether a costly look was asked for.
class FakeSystemView : public SystemView {
public:
    FileOwner Node(const QString& path) const override { return nodes.value(path); }
    LockFile Lock(const QString& path) const override { return locks.value(path); }
    Process ProcessInfo(qint64 pid) const override { return processes.value(pid); }
    uint UserId() const override { return user.uid; }
    Account User() const override { return user; }
    QString HostName() const override { return host; }
    std::optional<DeviceUsers> ScanDeviceUsers(const QString& device) const override {
        costlyLooks = true;
        if (!showsProcesses)
            return std::nullopt;
        return deviceUsers.value(device);
    }
    QList<UsbBridge> BridgesWithoutTty() const override {
        costlyLooks = true;
        return bridges;
    }

    // A device node or lock file owned by `user`:`group` with permission bits `mode`.
    static FileOwner File(uint uid, const QString& user, const QString& group, uint mode) {
        return {true, uid, user, group, mode};
    }

    QHash<QString, FileOwner> nodes;
    QHash<QString, LockFile> locks;
    QHash<qint64, Process> processes;
    Account user{
        1000, QStringLiteral("alice"), {QStringLiteral("alice")}, {QStringLiteral("alice")}};
    QString host = QStringLiteral("workshop");
    bool showsProcesses = true;
    QHash<QString, DeviceUsers> deviceUsers; // by device; no entry: nobody visible, none hidden
    QList<UsbBridge> bridges;
    mutable std::atomic<bool> costlyLooks = false;
};
