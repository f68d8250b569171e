#include "link/lines/SerialLock.h"

#include "link/diagnosis/HostSystemView.h"
#include "link/lines/SerialDevicePaths.h"

#include <QCoreApplication>
#include <QFile>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

constexpr int kTries = 3;

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The HDB form: the process number right-aligned in ten characters, then a newline.
QByteArray HdbText(qint64 pid) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%10lld\n", static_cast<long long>(pid));
    return QByteArray(text, n);
}

// What the lock file at `path` says, read from the file itself.
SystemView::LockFile ReadLock(const QString& path) {
    SystemView::LockFile lock;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lock;
    lock.file.exists = true;
    HostSystemView::ReadLockFile(f.read(4096), lock);
    return lock;
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool SerialLock::Take(const QString& device, OpenAttempt& refused) {
    if (Held())
        return true;
    const QString path = SerialDevicePaths::LockFileFor(device);
    if (path.isEmpty())
        return true; // no lock directory this user may use: nobody else can lock either
    refused.step = OpenAttempt::Step::Lock;
    refused.lockPath = path;
    refused.error = 0;
    const QByteArray name = Encoded(path);
    for (int i = 0; i < kTries; ++i) {
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // Readable by all whatever the umask: other programs must read who holds it.
            ::fchmod(fd, 0644);
            const bool written = WriteAll(fd, HdbText(QCoreApplication::applicationPid()));
            const int error = written ? 0 : errno;
            if (::close(fd) != 0 && written) {
                ::unlink(name.constData());
                refused.error = errno;
                return false;
            }
            if (!written) {
                ::unlink(name.constData());
                refused.error = error != 0 ? error : EIO;
                return false;
            }
            path_ = path;
            return true;
        }
        if (errno != EEXIST) {
            refused.error = errno;
            return false;
        }
        const SystemView::LockFile lock = ReadLock(path);
        if (!lock.file.exists)
            continue; // let go meanwhile
        if (!LockIsStale(lock, system_) || !RemoveStale(path))
            return false;
    }
    return false;
}

bool SerialLock::RemoveStale(const QString& path) {
    // Renamed first and judged again under the new name: two programs that both found the lock
    // stale must not remove the one the quicker of them has just written.
    const QString aside =
        path + QStringLiteral(".stale.") + QString::number(QCoreApplication::applicationPid());
    const QByteArray name = Encoded(path);
    const QByteArray asideName = Encoded(aside);
    if (::rename(name.constData(), asideName.constData()) != 0)
        return errno == ENOENT; // gone already: try again; otherwise not ours to remove
    if (LockIsStale(ReadLock(aside), system_)) {
        ::unlink(asideName.constData());
        return true;
    }
    // A live lock after all: put it back unless a new one is there by now.
    if (::link(asideName.constData(), name.constData()) != 0 && errno != EEXIST) {
        ::rename(asideName.constData(), name.constData());
        return false;
    }
    ::unlink(asideName.constData());
    return false;
}

void SerialLock::Release() {
    if (path_.isEmpty())
        return;
    const QString path = std::exchange(path_, QString());
    // Someone may have removed ours and written their own (a program that took it for stale).
    if (ReadLock(path).pid == QCoreApplication::applicationPid())
        ::unlink(Encoded(path).constData());
}

#else

bool SerialLock::Take(const QString&, OpenAttempt&) {
    return true;
}

void SerialLock::Release() {}

bool SerialLock::RemoveStale(const QString&) {
    return false;
}

#endif
