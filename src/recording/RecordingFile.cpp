#include "recording/RecordingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_WIN
#include <io.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString InUse(const QString& path) {
    return QStringLiteral("Файл ") + Shown(path) +
           QStringLiteral(" сейчас занят: его записывает или воспроизводит Kelvo (эта или другая "
                          "копия). Выберите другой файл.");
}

} // namespace

RecordingFile::RecordingFile(const QString& path) : path_(path), file_(path) {}

// Closing the file lets go of its lock.
RecordingFile::~RecordingFile() = default;

std::unique_ptr<RecordingFile> RecordingFile::Open(const QString& path, QString& why) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        why = QStringLiteral("Не удалось создать папку ") + Shown(dir);
        return nullptr;
    }
    std::unique_ptr<RecordingFile> f(new RecordingFile(path));
    const bool created =
        f->file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    if (!created) {
        const QFileInfo info(path);
        if (!info.exists()) {
            why = QStringLiteral("Не удалось создать файл ") + Shown(path) + QStringLiteral(": ") +
                  f->file_.errorString();
            return nullptr;
        }
        if (!info.isFile()) {
            why = Shown(path) + QStringLiteral(" — не обычный файл, сеанс в него не записать");
            return nullptr;
        }
        // Opened without emptying it: whoever holds it keeps it whole.
        if (!f->file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            why = QStringLiteral("Не удалось открыть файл ") + Shown(path) + QStringLiteral(": ") +
                  f->file_.errorString();
            return nullptr;
        }
    }
#ifdef Q_OS_UNIX
    if (::flock(f->file_.handle(), LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? InUse(path)
                                   : QStringLiteral("Не удалось запереть файл ") + Shown(path) +
                                         QStringLiteral(": ") + qt_error_string(errno);
        return nullptr;
    }
#else
    f->lock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    f->lock_->setStaleLockTime(0); // stale only when its holder is gone
    if (!f->lock_->tryLock(0)) {
        why = InUse(path);
        return nullptr;
    }
#endif
    if (!created && !f->file_.resize(0)) {
        why = QStringLiteral("Не удалось очистить файл ") + Shown(path) + QStringLiteral(": ") +
              f->file_.errorString();
        return nullptr;
    }
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::fstat(f->file_.handle(), &st) == 0) {
        f->device_ = quint64(st.st_dev);
        f->inode_ = quint64(st.st_ino);
    }
#endif
    // A file that was there already has its entry in the folder on the disk.
    f->folderSynced_ = !created;
    return f;
}

bool RecordingFile::SameFile(const QString& a, const QString& b) {
    const QFileInfo ia(a), ib(b);
    if (!ia.exists() || !ib.exists())
        return false;
#ifdef Q_OS_UNIX
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    return ia.canonicalFilePath().compare(ib.canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

QString RecordingFile::WriteError(const QString& reason) const {
    return QStringLiteral("Ошибка записи в файл ") + Shown(path_) + QStringLiteral(": ") + reason;
}

#ifdef Q_OS_UNIX

// One write() for the whole of bytes: the system puts a write that stays within one block of
// the file in all at once, even when the program is killed. A short write (the disk or the
// file size limit reached) is no error yet; writing the rest brings out the system's reason.
bool RecordingFile::Write(const QByteArray& bytes, QString& why) {
    const int fd = file_.handle();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : ENOSPC;
        // A part that went in would be a broken last line: cut it off again.
        if (done > 0 && ::ftruncate(fd, off_t(size_)) != 0)
            done = 0;
        why = WriteError(qt_error_string(error));
        return false;
    }
    size_ += done;
    return true;
}

bool RecordingFile::Sync(QString& why) {
#ifdef Q_OS_LINUX
    // The data and the file's length; the time stamps may wait.
    const int synced = ::fdatasync(file_.handle());
#else
    const int synced = ::fsync(file_.handle());
#endif
    if (synced != 0) {
        why = WriteError(qt_error_string(errno));
        return false;
    }
    if (folderSynced_)
        return true;
    // A new file's name is in its folder, which has to reach the disk too.
    const QString dir = QFileInfo(path_).absolutePath();
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = dirFd >= 0 && ::fsync(dirFd) == 0;
    const int error = errno;
    if (dirFd >= 0)
        ::close(dirFd);
    if (!ok) {
        why = QStringLiteral("Не удалось сохранить на диске папку ") + Shown(dir) +
              QStringLiteral(": ") + qt_error_string(error);
        return false;
    }
    folderSynced_ = true;
    return true;
}

bool RecordingFile::StillThere(QString& why) {
    struct stat own {};
    struct stat now {};
    const bool unlinked = ::fstat(file_.handle(), &own) == 0 && own.st_nlink == 0;
    const bool gone = ::stat(QFile::encodeName(path_).constData(), &now) != 0 ||
                      quint64(now.st_dev) != device_ || quint64(now.st_ino) != inode_;
    if (!unlinked && !gone)
        return true;
    why = QStringLiteral("Файл ") + Shown(path_) +
          QStringLiteral(" удалён или перемещён во время записи");
    return false;
}

#else

bool RecordingFile::Write(const QByteArray& bytes, QString& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.write(bytes) == bytes.size()) {
        size_ += bytes.size();
        return true;
    }
    why = WriteError(file_.errorString());
    file_.resize(size_);
    return false;
}

bool RecordingFile::Sync(QString& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.flush() && _commit(file_.handle()) == 0)
        return true;
    why = WriteError(file_.errorString());
    return false;
}

bool RecordingFile::StillThere(QString& why) {
    if (QFileInfo::exists(path_))
        return true;
    why = QStringLiteral("Файл ") + Shown(path_) +
          QStringLiteral(" удалён или перемещён во время записи");
    return false;
}

#endif
