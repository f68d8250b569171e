#include "recording/BackgroundJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

BackgroundJob::BackgroundJob(Work work) : notifier_(std::make_unique<QObject>()) {
    thread_ = std::thread([this, work = std::move(work)] {
        const Progress progress = [this](double fraction) {
            const int percent = int(fraction * 100);
            if (percent_.exchange(percent) != percent)
                QMetaObject::invokeMethod(
                    notifier_.get(),
                    [this, percent] {
                        if (onProgress_ && !over_)
                            onProgress_(percent);
                    },
                    Qt::QueuedConnection);
            return !cancelled_;
        };
        work(progress);
        QMetaObject::invokeMethod(
            notifier_.get(), [this] { WorkDone(); }, Qt::QueuedConnection);
    });
}

BackgroundJob::~BackgroundJob() {
    cancelled_ = true;
    thread_.join();
    if (Waiting w = std::exchange(*waiting_, {}); w.handle) {
        w.awaiter->completed = false;
        w.handle.resume();
    }
}

// The coroutine goes on from the application's own event, not from this job's: it may well
// let go of the job.
void BackgroundJob::WorkDone() {
    over_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting = waiting_, completed = !cancelled_] {
            if (Waiting w = std::exchange(*waiting, {}); w.handle) {
                w.awaiter->completed = completed;
                w.handle.resume();
            }
        },
        Qt::QueuedConnection);
}
