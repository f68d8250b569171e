#pragma once

#include "workbench/DriveLoader.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

// A drive read on a thread of its own while the window goes on: how far it is comes to the
// window's thread as whole per cents, and the loader, read or refused, once it is over.
// Cancel() gives the reading up (the loader then says Cancelled()); gone before the reading is
// over, the job gives it up and waits for its thread, and neither handler is called again.
class DriveLoadJob {
public:
    using ProgressHandler = std::function<void(int percent)>;
    using DoneHandler = std::function<void(std::unique_ptr<DriveLoader> loader)>;

    // Starts at once; the handlers are called on the making thread, from its event loop.
    DriveLoadJob(const QString& path, ProgressHandler progress, DoneHandler done);
    ~DriveLoadJob();
    DriveLoadJob(const DriveLoadJob&) = delete;
    DriveLoadJob& operator=(const DriveLoadJob&) = delete;

    void Cancel() { cancelled_ = true; }

private:
    std::unique_ptr<QObject> notifier_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> percent_{-1};
    std::thread thread_;
};
