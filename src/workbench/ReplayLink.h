#pragma once

#include <QString>
#include <functional>

class ReplayTimeline;

// What the workbench needs of a replay under way, without knowing the window that runs it:
// the recording being replayed and its timeline (both empty while nothing replays).
struct ReplayLink {
    std::function<QString()> file;
    std::function<ReplayTimeline*()> timeline;

    ReplayTimeline* TimelineOf(const QString& recording) const;
};
