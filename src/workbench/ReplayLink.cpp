/*
 * Gives back the replay's timeline only when a recording is the very file the replay plays, asking
 * for both through the link's two callbacks.
 */
#include "workbench/ReplayLink.h"

#include <QFileInfo>

// The replay's timeline when it plays this recording.
ReplayTimeline* ReplayLink::TimelineOf(const QString& recording) const {
    if (!file || !timeline || recording.isEmpty())
        return nullptr;
    const QString replayed = file();
    if (replayed.isEmpty())
        return nullptr;
    const QFileInfo a(replayed);
    const QFileInfo b(recording);
    // A canonical path exists only for a file on disk, so a replayed file that is missing is
    // compared by absolute path instead.
    const bool same = a.canonicalFilePath().isEmpty()
                          ? a.absoluteFilePath() == b.absoluteFilePath()
                          : a.canonicalFilePath() == b.canonicalFilePath();
    return same ? timeline() : nullptr;
}
