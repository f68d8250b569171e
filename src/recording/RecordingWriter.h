#pragma once

#include "recording/RecordingSink.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

struct RecordingWriterOptions {
    // What is written is synced to the disk at most this often: a power cut loses at most the
    // lines of the last interval (plus the sync under way); a kill of the program loses none of
    // them. A sync costs about as much processor time as 30 lines (see bench_recording).
    int syncEveryMs = 5000;
    // How often the file is looked for where it was opened (and the syncing thread wakes).
    int checkEveryMs = 1000;
    // No write crosses a block boundary of the file: the system puts such a write in whole
    // even when the program is killed during it.
    int blockBytes = 4096;
    // A write that leaves less than this of its block free fills the block up with blanks
    // at the end of its last line, so that the next line starts a block of its own.
    int padBelow = 256;
};

// Puts a recording's lines onto the disk from threads of its own, so that neither the
// exchange nor the window ever waits on the disk.
//
// One thread writes the lines in the order they were put, as soon as they come, each write
// whole lines within one block of the file: a kill, even SIGKILL, finds every line put more
// than a moment before (the handing over of a line takes microseconds) in the file and never
// a broken one. Another thread syncs what was written to the disk now and then and checks
// that the file is still where it was opened; a slow disk holds up only that thread.
//
// A failure (the disk full, an I/O error, the file deleted or moved away) stops the writing;
// the failure handler is told once, with the reason, on the thread that made the writer, from
// its event loop.
class RecordingWriter {
public:
    explicit RecordingWriter(std::unique_ptr<IRecordingSink> sink,
                             RecordingWriterOptions options = RecordingWriterOptions());
    // Closes.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void SetFailureHandler(std::function<void(const QString& reason)> handler) {
        onFailure_ = std::move(handler);
    }
    // Told, on the making thread, once Finish's work is done.
    void SetFinishedHandler(std::function<void()> handler) { onFinished_ = std::move(handler); }

    // One or more whole lines. Never waits on the disk: it only queues them.
    void Put(QByteArray lines);
    // No more lines: the rest is written and synced, then the threads end. Returns at once.
    void Finish();
    // Finishes and waits for the threads to end; false when the writing failed.
    bool Close();

    // Waits up to timeoutMs for every line put so far to be handed to the system; true when
    // they are (or the writing failed).
    bool WaitWritten(int timeoutMs);
    // Waits up to timeoutMs for the work of Finish to be done; true when it is.
    bool WaitFinished(int timeoutMs);

    QString Name() const { return name_; }
    // Finish's work is done.
    bool Finished() const;
    bool Failed() const;
    QString Failure() const;

    // The writes that put lines at position in the file: each whole lines (a blank line to fill
    // a block up when nothing else can) that stay within one block, lines padded as described
    // above.
    static std::vector<QByteArray> BlockWrites(qint64 position,
                                               const std::vector<QByteArray>& lines, int blockBytes,
                                               int padBelow);

private:
    using Clock = std::chrono::steady_clock;

    void WriteLoop();
    void SyncLoop();
    void Fail(const QString& why);

    // Let go of (the file closed, its lock with it) as soon as the last sync is done.
    std::unique_ptr<IRecordingSink> sink_;
    const QString name_;
    const RecordingWriterOptions options_;
    // Lives on the making thread; the threads reach the handlers through its event queue, and
    // nothing reaches them once it is gone.
    std::unique_ptr<QObject> notifier_;
    std::function<void(const QString&)> onFailure_;
    std::function<void()> onFinished_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the writing thread: lines or the finish
    std::condition_variable syncWake_; // the syncing thread: something written, or the finish
    std::condition_variable changed_;  // the waiters
    std::vector<QByteArray> queue_;
    qint64 put_ = 0;
    qint64 written_ = 0;
    bool dirty_ = false; // written and not yet synced
    bool finishing_ = false;
    bool writerDone_ = false;
    bool finished_ = false;
    bool failed_ = false;
    QString failure_;

    qint64 position_ = 0; // the writing thread's place in the file

    std::thread writer_;
    std::thread syncer_;
};
