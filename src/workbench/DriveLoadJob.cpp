/*
 * Runs a DriveLoader on a worker thread and posts its progress and result back as queued calls on
 * a QObject made on the constructing thread, so both handlers run in that thread's event loop. The
 * destructor sets the cancel flag that the progress callback returns, then joins the thread before
 * the notifier is destroyed.
 */
#include "workbench/DriveLoadJob.h"

#include <QMetaObject>
#include <QObject>

DriveLoadJob::DriveLoadJob(const QString& path, ProgressHandler progress, DoneHandler done)
    : notifier_(std::make_unique<QObject>()) {
    QObject* notifier = notifier_.get();
    thread_ =
        std::thread([this, notifier, path, progress = std::move(progress), done = std::move(done)] {
            auto loader = std::make_unique<DriveLoader>();
            loader->Open(path, [this, notifier, &progress](double fraction) {
                const int percent = int(fraction * 100);
                // percent_ starts at −1, so the first report always passes; after that a report is
                // posted only when the whole percent changes.
                if (progress && percent_.exchange(percent) != percent)
                    QMetaObject::invokeMethod(
                        notifier, [progress, percent] { progress(percent); }, Qt::QueuedConnection);
                return !cancelled_;
            });
            // Handed over through the notifier: destroyed with the job, it takes the call along.
            std::shared_ptr<DriveLoader> result(loader.release());
            QMetaObject::invokeMethod(
                notifier,
                [done, result]() mutable {
                    // The loader's contents are moved into a fresh uniquely owned loader for the
                    // handler.
                    auto owned = std::make_unique<DriveLoader>(std::move(*result));
                    done(std::move(owned));
                },
                Qt::QueuedConnection);
        });
}

// Cancelling first lets a reading in progress stop at its next progress check, so join does not
// wait for the whole file.
DriveLoadJob::~DriveLoadJob() {
    cancelled_ = true;
    thread_.join();
}
