/*
 * Hands each failure to a one-thread pool, runs LookCloser there against the shared SystemView,
 * then posts the completed failure back to this object's thread, where Pending drops and the
 * callback runs.
 */
#include "link/diagnosis/BackgroundLook.h"

#include "link/diagnosis/SerialPortDiagnosis.h"

BackgroundLook::BackgroundLook(const SystemView& system, QObject* parent)
    : QObject(parent), system_(system) {
    // One thread keeps looks in the order they were asked for.
    pool_.setMaxThreadCount(1);
}

BackgroundLook::~BackgroundLook() {
    // Before this object stops being one: an answer posted meanwhile is then discarded with it.
    pool_.clear();
    pool_.waitForDone();
}

void BackgroundLook::Start(PortFailure failure, std::function<void(PortFailure)> done) {
    ++pending_;
    pool_.start([this, failure = std::move(failure), done = std::move(done)]() mutable {
        LookCloser(failure, system_);
        QMetaObject::invokeMethod(
            this,
            [this, failure = std::move(failure), done = std::move(done)] {
                --pending_;
                done(failure);
            },
            Qt::QueuedConnection);
    });
}
