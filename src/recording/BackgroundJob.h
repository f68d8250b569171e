#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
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
// completed. Given up, the coroutine goes on within kCancelMs whether or not the work has
// stopped by then; work that has not finishes by itself (it finds it was given up). Gone
// before the work is over (the window closing), the job gives the work up, waits for its
// thread at most kAbandonMs, and resumes the coroutine with false, which must then touch
// nothing of what is being taken down. Work still running then is left to end on its own; the
// abandon handler removes what it would leave behind. Such work must hold everything it uses
// (shared, not borrowed from the window).
class BackgroundJob {
public:
    // Told how far the work is, 0 to 1; returns false once the work is to be given up.
    using Progress = std::function<bool(double fraction)>;
    using Work = std::function<void(const Progress& progress)>;

    static constexpr int kCancelMs = 200;
    static constexpr int kAbandonMs = 1000;

    // Starts the work at once; handlers are called on the making thread, from its event loop.
    explicit BackgroundJob(Work work);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Told of each whole per cent the work gets further.
    void SetProgressHandler(std::function<void(int percent)> handler) {
        onProgress_ = std::move(handler);
    }
    // Run on the making thread when the job is taken down while its work still runs.
    void SetAbandonHandler(std::function<void()> handler) { onAbandon_ = std::move(handler); }
    // Asks the work to stop; the coroutine is resumed with false.
    void Cancel();
    // Gives the work up and waits for its thread at most kAbandonMs; past that the work is
    // left to end on its own and the abandon handler runs. The coroutine is resumed with false.
    // True when the work had ended. The destructor does this unless it was done.
    bool End();
    bool Cancelled() const { return shared_->cancelled; }
    // The work is over and the window's thread knows it.
    bool IsOver() const { return over_; }
    // A coroutine is still to be resumed (the work may be over already).
    bool Awaited() const { return bool(waiting_->handle); }
    // Taking the job down left its work running (tests).
    bool Abandoned() const { return abandoned_; }

    struct Awaiter {
        BackgroundJob& job;
        bool completed = false;
        bool await_ready() noexcept {
            completed = job.over_ && !job.Cancelled();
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
    // What the work's thread shares with the window's; it outlives the job when the work is
    // left to end on its own.
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<int> percent{-1};
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;           // the work has returned
        QObject* receiver = nullptr; // where the thread tells the window; none once abandoned
    };
    void WorkDone();
    // The waiting coroutine goes on, from the application's own event.
    void ResumeWaiting(bool completed);

    std::unique_ptr<QObject> notifier_;
    std::function<void(int)> onProgress_;
    std::function<void()> onAbandon_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool over_ = false;
    bool ended_ = false;
    bool abandoned_ = false;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    std::thread thread_;
};
