#pragma once

#include <QObject>
#include <functional>
#include <vector>

class KwpTransport;
class QTimer;

// The pages' polling timers. Each runs only while its page wants polling (Follow, once per
// main-timer tick); a timer that fires while the link is held rests until the link is free,
// then fires at once: as a tick waited behind a blocking exchange, without waking the window a
// thousand times a second meanwhile.
class PageTimers : public QObject {
    Q_OBJECT
public:
    PageTimers(KwpTransport& link, QObject* parent);

    // A timer named `name` every intervalMs calling poll, running while `wanted` says so.
    void Add(const char* name, int intervalMs, std::function<void()> poll,
             std::function<bool()> wanted);
    // Starts the timers whose pages want polling and stops the others.
    void Follow();
    // The link came free: resting timers fire.
    void Resume();
    // No page timer is running.
    bool AllIdle() const;

private:
    KwpTransport& link_;
    struct Entry {
        QTimer* timer;
        std::function<bool()> wanted;
    };
    std::vector<Entry> timers_;
    std::vector<QTimer*> resting_; // waiting for the link to be free
};
