#include "link/diagnosis/HostSystemView.h"

#include "link/diagnosis/UsbSerialSysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace {

// The first lines of a small text file: a lock file, a process's name.
QList<QByteArray> FirstLines(const QString& path, int count) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() > count)
        lines.resize(count);
    return lines;
}

} // namespace

const HostSystemView& HostSystemView::Instance() {
    static const HostSystemView view;
    return view;
}

QString HostSystemView::HostName() const {
    return QSysInfo::machineHostName();
}

QList<SystemView::UsbBridge> HostSystemView::BridgesWithoutTty() const {
    return UsbBridgesWithoutTty(roots_.sys);
}

QString HostSystemView::ProcessName(const QString& pidDir) const {
    const QList<QByteArray> lines = FirstLines(pidDir + QStringLiteral("/comm"), 1);
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.first()).trimmed();
}

SystemView::LockFile HostSystemView::Lock(const QString& path) const {
    LockFile lock;
    lock.file = Node(path);
    if (!lock.file.exists)
        return lock;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        ReadLockFile(f.read(4096), lock);
    return lock;
}

void HostSystemView::ReadLockFile(const QByteArray& data, LockFile& lock) {
    lock.pid = 0;
    // Old programs write the process number as it is in memory: four bytes, not text. Process
    // numbers stay below 2^23, so such a number always holds a zero byte, which text never does.
    if (data.size() == int(sizeof(qint32)) && data.contains('\0')) {
        qint32 pid = 0;
        std::memcpy(&pid, data.constData(), sizeof pid);
        lock.pid = pid > 0 ? pid : 0;
        return;
    }
    // QLockFile writes "pid\nprogram\nhost\n..."; the classic (HDB UUCP) lock file holds the
    // process number alone, padded to ten characters.
    const QList<QByteArray> lines = data.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    lock.pid = ok && pid > 0 ? pid : 0;
    lock.program = QString::fromUtf8(lines.value(1)).trimmed();
    lock.host = QString::fromUtf8(lines.value(2)).trimmed();
}

#ifdef Q_OS_UNIX

namespace {

QString UserName(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString GroupName(gid_t gid) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QStringList GroupNames(const gid_t* gids, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << GroupName(gids[i]);
    names.removeDuplicates();
    return names;
}

QByteArray LinkText(const QByteArray& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

bool IsNumber(const char* s) {
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

SystemView::FileOwner HostSystemView::Node(const QString& path) const {
    FileOwner owner;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return owner;
    owner.exists = true;
    owner.uid = st.st_uid;
    owner.user = UserName(st.st_uid);
    owner.group = GroupName(st.st_gid);
    owner.mode = st.st_mode & 07777;
    return owner;
}

SystemView::Process HostSystemView::ProcessInfo(qint64 pid) const {
    Process p;
    if (pid <= 0)
        return p;
    const QString dir = roots_.proc + QLatin1Char('/') + QString::number(pid);
    // On the running system a signal 0 is the one test every program agrees on: a process
    // is gone only when the system says there is no such process (another user's answers
    // "not permitted"; a /proc of another namespace would not show it at all).
    if (roots_.proc == Roots().proc || !QFileInfo::exists(roots_.proc))
        p.alive = pid <= std::numeric_limits<pid_t>::max() &&
                  !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    else // a /proc built for a test
        p.alive = QFileInfo::exists(dir);
    if (!p.alive)
        return p;
    p.name = ProcessName(dir);
    QString exe = QString::fromLocal8Bit(LinkText(QFile::encodeName(dir + QStringLiteral("/exe"))));
    exe.remove(QStringLiteral(" (deleted)"));
    p.program = QFileInfo(exe).fileName();
    return p;
}

uint HostSystemView::UserId() const {
    return ::getuid();
}

SystemView::Account HostSystemView::User() const {
    Account a;
    a.uid = ::getuid();
    a.name = UserName(a.uid);
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> gids(size_t(std::max(n, 0)) + 1);
    const int got = n >= 0 ? ::getgroups(n, gids.data()) : 0;
    gids.resize(size_t(std::max(got, 0)));
    gids.push_back(::getegid());
    a.sessionGroups = GroupNames(gids.data(), int(gids.size()));

    // The account database as it is now: a group joined since this session began shows here.
#ifdef Q_OS_LINUX
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(a.uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
        int count = 64;
        std::vector<gid_t> all(64);
        if (::getgrouplist(found->pw_name, found->pw_gid, all.data(), &count) < 0) {
            all.resize(size_t(count));
            ::getgrouplist(found->pw_name, found->pw_gid, all.data(), &count);
        }
        a.groups = GroupNames(all.data(), std::min(count, int(all.size())));
    }
#else
    a.groups = a.sessionGroups; // no portable way to read them
#endif
    return a;
}

std::optional<SystemView::DeviceUsers>
HostSystemView::ScanDeviceUsers(const QString& device) const {
    const QByteArray procPath = QFile::encodeName(roots_.proc);
    DIR* proc = ::opendir(procPath.constData());
    if (!proc)
        return std::nullopt;
    // The descriptors name the device by its real path; the user may have given a link to it.
    QList<QByteArray> names{QFile::encodeName(QDir::cleanPath(device))};
    const QString real = QFileInfo(device).canonicalFilePath();
    if (!real.isEmpty() && QFile::encodeName(real) != names.first())
        names << QFile::encodeName(real);

    DeviceUsers users;
    while (const dirent* e = ::readdir(proc)) {
        if (!IsNumber(e->d_name))
            continue;
        const QByteArray pidDir = procPath + '/' + e->d_name;
        const QByteArray fdPath = pidDir + "/fd";
        DIR* fds = ::opendir(fdPath.constData());
        if (!fds) {
            if (errno != ENOENT)
                users.hidden.append(
                    {ProcessName(QFile::decodeName(pidDir)), QByteArray(e->d_name).toLongLong()});
            continue; // ENOENT: the process has ended meanwhile
        }
        bool holds = false;
        const int fdDir = ::dirfd(fds);
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // readlink only: the link's text is the path, whatever is (or is not) behind it.
            char buf[4096];
            const ssize_t n = ::readlinkat(fdDir, fd->d_name, buf, sizeof buf);
            if (n > 0 && names.contains(QByteArray::fromRawData(buf, int(n)))) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds)
            users.holders.append(
                {ProcessName(QFile::decodeName(pidDir)), QByteArray(e->d_name).toLongLong()});
    }
    ::closedir(proc);
    return users;
}

#else

// Other systems: what Qt can tell portably, and no look at other processes.
SystemView::FileOwner HostSystemView::Node(const QString& path) const {
    FileOwner owner;
    const QFileInfo info(path);
    if (!info.exists())
        return owner;
    owner.exists = true;
    owner.uid = info.ownerId();
    owner.user = info.owner();
    owner.group = info.group();
    return owner;
}

SystemView::Process HostSystemView::ProcessInfo(qint64 pid) const {
    Process p;
    p.alive = pid > 0; // cannot be told here; a lock is taken as meant
    return p;
}

uint HostSystemView::UserId() const {
    return 0;
}

SystemView::Account HostSystemView::User() const {
    Account a;
    a.name = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return a;
}

std::optional<SystemView::DeviceUsers> HostSystemView::ScanDeviceUsers(const QString&) const {
    return std::nullopt;
}

#endif
