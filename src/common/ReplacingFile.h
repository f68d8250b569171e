#pragma once

#include <QString>
#include <mutex>

// A file written beside its target under a name of its own and put in the target's place only
// once it is whole, by a rename the system does in one step: until then, and when the writing
// fails or is given up, a file already there stays as it was. The temporary file goes with
// this object unless it has taken the target's place.
//
// Written on one thread and given up on another (a window closing during an export): Discard
// and Commit may race, and whichever comes first decides.
class ReplacingFile {
public:
    explicit ReplacingFile(QString target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file in the target's folder. False, with the reason, when the folder
    // refuses it or the target may not be replaced (a folder, a file made read-only).
    bool Create(QString* reason);
    QString Target() const { return target_; }
    // Where to write; empty before Create.
    QString TemporaryPath() const { return temporary_; }
    // Puts the written file in the target's place, with the old file's permissions when there
    // was one. False, with the reason, when that fails or the file was discarded.
    bool Commit(QString* reason);
    // Removes the temporary file; a Commit after it fails.
    void Discard();
    bool Discarded() const;

private:
    const QString target_;
    QString temporary_;
    mutable std::mutex mutex_;
    bool committed_ = false;
    bool discarded_ = false;
};
