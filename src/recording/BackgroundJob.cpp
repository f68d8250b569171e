#include "recording/BackgroundJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <utility>

BackgroundJob::BackgroundJob(Work work) : notifier_(std::make_unique<QObject>()) {
    shared_->receiver = notifier_.get();
    thread_ = std::thread([this, shared = shared_, work = std::move(work)] {
        // Reaches the window only while the job is there to be told.
        auto tell = [shared](auto what) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->receiver)
                QMetaObject::invokeMethod(shared->receiver, std::move(what), Qt::QueuedConnection);
        };
        const Progress progress = [this, shared, tell](double fraction) {
            const int percent = int(fraction * 100);
            if (shared->percent.exchange(percent) != percent)
                tell([this, percent] {
                    if (onProgress_ && !over_)
                        onProgress_(percent);
                });
            return !shared->cancelled;
        };
        work(progress);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        shared->ended.notify_all();
        if (shared->receiver)
            QMetaObject::invokeMethod(
                shared->receiver, [this] { WorkDone(); }, Qt::QueuedConnection);
    });
}

BackgroundJob::~BackgroundJob() {
    End();
}

bool BackgroundJob::End() {
    if (std::exchange(ended_, true))
        return !abandoned_;
    shared_->cancelled = true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        ended = shared_->ended.wait_for(lock, std::chrono::milliseconds(kAbandonMs),
                                        [this] { return shared_->done; });
        if (!ended)
            shared_->receiver = nullptr; // the thread tells nobody from now on
    }
    if (ended) {
        thread_.join();
    } else {
        abandoned_ = true;
        thread_.detach();
        if (onAbandon_)
            onAbandon_();
    }
    notifier_.reset(); // what the thread posted and nobody took goes with it
    over_ = true;
    if (Waiting w = std::exchange(*waiting_, {}); w.handle) {
        w.awaiter->completed = false;
        w.handle.resume();
    }
    return ended;
}

void BackgroundJob::Cancel() {
    if (shared_->cancelled.exchange(true) || over_ || ended_)
        return;
    // Work that does not stop at once is not waited for: it finds out by itself.
    QTimer::singleShot(kCancelMs, notifier_.get(), [this] {
        if (!over_)
            ResumeWaiting(false);
    });
}

void BackgroundJob::WorkDone() {
    over_ = true;
    ResumeWaiting(!shared_->cancelled);
}

// The coroutine goes on from the application's own event, not from this job's: it may well
// let go of the job.
void BackgroundJob::ResumeWaiting(bool completed) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting = waiting_, completed] {
            if (Waiting w = std::exchange(*waiting, {}); w.handle) {
                w.awaiter->completed = completed;
                w.handle.resume();
            }
        },
        Qt::QueuedConnection);
}
