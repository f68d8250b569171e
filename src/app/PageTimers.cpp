#include "app/PageTimers.h"

#include "link/protocol/KwpTransport.h"

#include <QTimer>

#include <utility>

PageTimers::PageTimers(KwpTransport& link, QObject* parent) : QObject(parent), link_(link) {}

void PageTimers::Add(const char* name, int intervalMs, std::function<void()> poll,
                     std::function<bool()> wanted) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, [this, timer, poll = std::move(poll)] {
        if (link_.TurnHeld()) {
            timer->stop();
            resting_.push_back(timer);
            return;
        }
        poll();
    });
    timers_.push_back({timer, std::move(wanted)});
}

void PageTimers::Follow() {
    for (const Entry& e : timers_) {
        const bool on = e.wanted();
        if (on && !e.timer->isActive())
            e.timer->start();
        else if (!on && e.timer->isActive())
            e.timer->stop();
    }
}

void PageTimers::Resume() {
    for (QTimer* t : std::exchange(resting_, {}))
        t->start();
}

bool PageTimers::AllIdle() const {
    for (const Entry& e : timers_)
        if (e.timer->isActive())
            return false;
    return true;
}
