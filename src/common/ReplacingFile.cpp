#include "common/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Removal by the system's own call: this may run on a thread of its own while the program
// ends.
void Remove(const QString& path) {
    if (!path.isEmpty())
        std::remove(QFile::encodeName(path).constData());
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

ReplacingFile::ReplacingFile(QString target) : target_(std::move(target)) {}

ReplacingFile::~ReplacingFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!committed_)
        Remove(temporary_);
}

bool ReplacingFile::Create(QString* reason) {
    const QFileInfo target(target_);
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (target.exists() && !target.isFile())
        return refuse(Shown(target_) + QStringLiteral(": под этим именем не файл"));
    // Replacing by a rename would pass over the protection the user gave the file: one that
    // this user may not write, or that nobody may (root may write anything).
    const QFileDevice::Permissions writable =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (target.exists() &&
        (!(target.permissions() & QFileDevice::WriteUser) || !(target.permissions() & writable)))
        return refuse(Shown(target_) + QStringLiteral(": файл только для чтения"));
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        return refuse(Shown(target_) + QStringLiteral(": ") + file.errorString());
    std::lock_guard<std::mutex> lock(mutex_);
    temporary_ = file.fileName();
    return true;
}

bool ReplacingFile::Commit(QString* reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_ || temporary_.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("запись прервана");
        return false;
    }
    // A new file gets the permissions a file made anew would have; a replaced one keeps its own.
    const QFileInfo old(target_);
    QFile::setPermissions(temporary_, old.exists()
                                          ? old.permissions()
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(temporary_).constData(),
                    QFile::encodeName(target_).constData()) != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    committed_ = true;
    return true;
}

void ReplacingFile::Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (committed_)
        return;
    // Again when asked again: a writer that did not know yet may have made the file anew.
    discarded_ = true;
    Remove(temporary_);
}

bool ReplacingFile::Discarded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return discarded_;
}
