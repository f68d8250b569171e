#pragma once

#include "recording/RecordingSink.h"

#include <QFile>
#include <QString>
#include <memory>
#include <mutex>

class QLockFile;

// A recording's file, held for one recording alone.
//
// A new file is created exclusively, so two recordings started at once cannot both think it
// theirs; an existing one (the user agreed to replace it) is emptied only once it is locked.
// The lock (flock on Unix, a lock file elsewhere) keeps out a second recording by this or
// another Kelvo, and a Kelvo replaying the file holds a shared lock that keeps recordings out
// too; each refusal says why.
class RecordingFile : public IRecordingSink {
public:
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // The file at path, empty and held; nullptr with why when it cannot be had.
    static std::unique_ptr<RecordingFile> Open(const QString& path, QString& why);

    // True when the two paths name one file (through links too); false when either is missing.
    static bool SameFile(const QString& a, const QString& b);

    QString Name() const override { return path_; }
    bool Write(const QByteArray& bytes, QString& why) override;
    bool Sync(QString& why) override;
    bool StillThere(QString& why) override;

private:
    explicit RecordingFile(const QString& path);
    QString WriteError(const QString& reason) const;

    QString path_;
    QFile file_;
    qint64 size_ = 0;           // what is written so far
    bool folderSynced_ = false; // the folder's entry for the new file is on the disk
    std::unique_ptr<QLockFile> lock_;
#ifdef Q_OS_UNIX
    quint64 device_ = 0, inode_ = 0; // the file opened, to tell it from one put in its place
#else
    std::mutex mutex_; // QFile is for one thread at a time
#endif
};
