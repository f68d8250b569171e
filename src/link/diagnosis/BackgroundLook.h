#pragma once

#include "link/diagnosis/PortFailure.h"
#include "link/diagnosis/SystemView.h"

#include <QObject>
#include <QThreadPool>
#include <functional>

// Runs the costly part of a diagnosis (LookCloser: the /proc scan, the sysfs walk) on a thread
// of its own, so that it never holds the window: about a microsecond per descriptor of every
// visible process, tens of milliseconds on a busy desktop. Looks run one at a time, in the
// order they were asked for; each answer comes back from the event loop of this object's
// thread.
class BackgroundLook : public QObject {
public:
    // `system` must outlive this object.
    explicit BackgroundLook(const SystemView& system, QObject* parent = nullptr);
    // Waits for a look under way; answers not yet handed back are dropped.
    ~BackgroundLook() override;

    // Looks closer at `failure`; `done` gets the completed failure later, never from this call.
    void Start(PortFailure failure, std::function<void(PortFailure)> done);
    // Looks asked for whose answer has not been handed back yet.
    int Pending() const { return pending_; }

private:
    const SystemView& system_;
    int pending_ = 0;
    QThreadPool pool_;
};
