#pragma once

#include <QtGlobal>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <thread>

class QObject;

// Work on a thread of its own while the window goes on: reading or exporting a long
// recording. It says how far it is, can be given up, and resumes a coroutine of the window's
// thread when it is over.
//
//     BackgroundJob job([&](const BackgroundJob::Progress& progress) { ... });
//     const bool completed = co_await job.Over();
//
// The work's results go where the work puts them; the coroutine reads them only when the job
// completed. Gone before the work is over (the window closing), the job gives the work up,
// waits for its thread and resumes the coroutine with false, which must then touch nothing of
// what is being taken down.
class BackgroundJob {
public:
    // Told how far the work is, 0 to 1; returns false once the work is to be given up.
    using Progress = std::function<bool(double fraction)>;
    using Work = std::function<void(const Progress& progress)>;

    // Starts the work at once; handlers are called on the making thread, from its event loop.
    explicit BackgroundJob(Work work);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Told of each whole per cent the work gets further.
    void SetProgressHandler(std::function<void(int percent)> handler) {
        onProgress_ = std::move(handler);
    }
    // Asks the work to stop; the coroutine is resumed with false.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // The work is over and the window's thread knows it.
    bool IsOver() const { return over_; }
    // A coroutine is still to be resumed (the work may be over already).
    bool Awaited() const { return bool(waiting_->handle); }

    struct Awaiter {
        BackgroundJob& job;
        bool completed = false;
        bool await_ready() noexcept {
            completed = job.over_ && !job.cancelled_;
            return job.over_;
        }
        void await_suspend(std::coroutine_handle<> waiting) { *job.waiting_ = {waiting, this}; }
        // True when the work ran to its end, neither cancelled nor abandoned.
        bool await_resume() const noexcept { return completed; }
    };
    Awaiter Over() { return Awaiter{*this}; }

private:
    // The coroutine waiting for the job, shared with its resumption so that it is resumed once.
    struct Waiting {
        std::coroutine_handle<> handle;
        Awaiter* awaiter = nullptr;
    };
    void WorkDone();

    std::unique_ptr<QObject> notifier_;
    std::function<void(int)> onProgress_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> percent_{-1};
    bool over_ = false;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    std::thread thread_;
};
