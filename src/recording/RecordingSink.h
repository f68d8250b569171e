#pragma once

#include <QByteArray>
#include <QString>

// Where a recording's writer puts its bytes: the recording's file (RecordingFile), or a stand-in
// that fails or dawdles on purpose. Write is called from the writer's thread, Sync and
// StillThere from its syncing thread, possibly at the same time.
class IRecordingSink {
public:
    virtual ~IRecordingSink() = default;
    // The path, as messages name it.
    virtual QString Name() const = 0;
    // Appends bytes in one write. False with why when they could not all go in; then nothing
    // of them is left behind (a half-written line is cut off again).
    virtual bool Write(const QByteArray& bytes, QString& why) = 0;
    // Has the system put what was written on the disk (and, the first time, the folder's
    // entry for the file). False with why.
    virtual bool Sync(QString& why) = 0;
    // False with why when the file is no longer where it was opened: deleted or moved away,
    // so what is written would be lost.
    virtual bool StillThere(QString& why) = 0;
};
