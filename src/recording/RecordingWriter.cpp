/*
 * Writes recording lines to a sink from two threads that the constructor starts. Put queues lines
 * under mutex_; WriteLoop takes the whole queue at once, cuts it with BlockWrites into writes that
 * stay within one block, hands them to the sink, counts them in written_ and marks the file dirty.
 * SyncLoop syncs dirty data at most once per syncEveryMs and checks StillThere once per
 * checkEveryMs. Finish makes the writer empty the queue and set writerDone_; the syncer then makes
 * one last check and sync, lets go of the sink and sets finished_. Fail keeps the first reason,
 * drops the queue and posts the handler to notifier_'s thread.
 */
#include "recording/RecordingWriter.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>

namespace {

// Puts blanks before the last line's LF so that the write ends `count` bytes later.
void Pad(QByteArray& write, qint64 count) {
    // The blanks go in before the last byte, which the caller leaves as the LF: "abc\n" padded by
    // 3 becomes "abc   \n".
    if (count > 0)
        write.insert(write.size() - 1, QByteArray(qsizetype(count), ' '));
}

} // namespace

// name_ is read from the sink before the threads start, so Name() never touches the sink that
// SyncLoop lets go of; the threads start last, once every member is ready.
RecordingWriter::RecordingWriter(std::unique_ptr<IRecordingSink> sink,
                                 RecordingWriterOptions options)
    : sink_(std::move(sink)), name_(sink_->Name()), options_(options),
      notifier_(std::make_unique<QObject>()) {
    writer_ = std::thread([this] { WriteLoop(); });
    syncer_ = std::thread([this] { SyncLoop(); });
}

RecordingWriter::~RecordingWriter() {
    Close();
}

// A second call, such as the destructor's after an explicit Close, finds nothing left to join and
// only returns the result.
bool RecordingWriter::Close() {
    Finish();
    if (writer_.joinable())
        writer_.join();
    if (syncer_.joinable())
        syncer_.join();
    return !Failed();
}

void RecordingWriter::Put(QByteArray lines) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lines put after Finish or after a failure are dropped, and put_ does not count them, so
        // WaitWritten does not wait for them.
        if (finishing_ || failed_)
            return;
        queue_.push_back(std::move(lines));
        ++put_;
    }
    wake_.notify_one();
}

void RecordingWriter::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
}

// This compares counts of Put calls, not of bytes: written_ grows by one for each queued item that
// the writer has handled.
bool RecordingWriter::WaitWritten(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return written_ == put_ || failed_; });
}

bool RecordingWriter::WaitFinished(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return finished_; });
}

bool RecordingWriter::Finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool RecordingWriter::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

QString RecordingWriter::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void RecordingWriter::Fail(const QString& why) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first failure's reason is kept; clearing the queue lets the writer stop after
        // its current batch.
        if (failed_)
            return;
        failed_ = true;
        failure_ = why;
        queue_.clear();
    }
    wake_.notify_one();
    changed_.notify_all();
    // The handler runs from the event loop of notifier_'s thread, so it is never called from the
    // writer or syncer threads.
    QMetaObject::invokeMethod(
        notifier_.get(),
        [this, why] {
            if (onFailure_)
                onFailure_(why);
        },
        Qt::QueuedConnection);
}

void RecordingWriter::WriteLoop() {
    std::vector<QByteArray> batch;
    for (;;) {
        batch.clear();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || finishing_ || failed_; });
            // The loop ends only once the queue is empty, so Finish still writes every line
            // already put.
            if (queue_.empty() && (finishing_ || failed_))
                break;
            batch.swap(queue_);
        }
        bool wrote = false;
        // position_ is used only by this thread, so it is read here without the lock.
        for (const QByteArray& write :
             BlockWrites(position_, batch, options_.blockBytes, options_.padBelow)) {
            QString why;
            if (!sink_->Write(write, why)) {
                // The rest of this batch's writes are not tried, and position_ stays where the
                // last good write left it.
                Fail(why);
                break;
            }
            position_ += write.size();
            wrote = true;
        }
        bool newlyDirty = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The batch counts as handled even when a write failed; WaitWritten also returns on
            // failed_.
            written_ += qint64(batch.size());
            newlyDirty = wrote && !dirty_;
            dirty_ = dirty_ || wrote;
        }
        changed_.notify_all();
        // The syncer already has its deadline while the file is dirty: waking it for every
        // line would only cost a thread switch each time.
        if (newlyDirty)
            syncWake_.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writerDone_ = true;
    }
    syncWake_.notify_one();
}

void RecordingWriter::SyncLoop() {
    const auto syncEvery = std::chrono::milliseconds(options_.syncEveryMs);
    const auto checkEvery = std::chrono::milliseconds(options_.checkEveryMs);
    // The header's sync (and the folder's) comes at once.
    Clock::time_point lastSync = Clock::now() - syncEvery;
    Clock::time_point nextCheck = Clock::now() + checkEvery;
    for (;;) {
        bool last = false;
        bool sync = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto due = [&] { return dirty_ && Clock::now() >= lastSync + syncEvery; };
            // While the file is dirty, the thread wakes at the sync deadline or the next check,
            // whichever comes first; otherwise it waits for the next check.
            const Clock::time_point wakeAt =
                dirty_ ? std::min(nextCheck, lastSync + syncEvery) : nextCheck;
            syncWake_.wait_until(lock, wakeAt, [&] { return writerDone_ || due(); });
            last = writerDone_;
            // The last pass syncs even before the deadline, so what Finish leaves is on the disk.
            sync = dirty_ && (last || due());
            if (sync)
                dirty_ = false;
            // After a failure the last pass skips the check and the sync, but still lets go of the
            // sink and sets finished_.
            if (failed_ && last)
                break;
        }
        const Clock::time_point now = Clock::now();
        if (!Failed() && (last || now >= nextCheck)) {
            QString why;
            if (!sink_->StillThere(why))
                Fail(why);
            nextCheck = now + checkEvery;
        }
        if (sync && !Failed()) {
            QString why;
            if (!sink_->Sync(why))
                Fail(why);
            lastSync = now;
        }
        if (last)
            break;
    }
    // The writing thread is done: the file can go.
    sink_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    QMetaObject::invokeMethod(
        notifier_.get(),
        [this] {
            if (onFinished_)
                onFinished_();
        },
        Qt::QueuedConnection);
}

// With blockBytes 4096 and padBelow 256, a 3900-byte line at position 0 leaves 196 bytes of room,
// which is less than 256, so it is padded to a 4096-byte write and the next line starts at 4096.
std::vector<QByteArray> RecordingWriter::BlockWrites(qint64 position,
                                                     const std::vector<QByteArray>& lines,
                                                     int blockBytes, int padBelow) {
    std::vector<QByteArray> writes;
    QByteArray write;
    // Bytes left in the current block, from 1 to blockBytes; it equals blockBytes exactly at a
    // block boundary.
    auto room = [&] { return blockBytes - (position + write.size()) % blockBytes; };
    auto close = [&] {
        if (write.isEmpty())
            return;
        position += write.size();
        writes.push_back(std::move(write));
        write.clear();
    };
    for (const QByteArray& line : lines) {
        if (line.size() > room()) {
            // The line would cross into the next block: this block is filled up first.
            if (!write.isEmpty()) {
                Pad(write, room());
                close();
            } else if (room() < blockBytes) {
                // Nothing is pending but the block is partly used: at position 4000 a 200-byte
                // line finds 96 bytes of room, so a line of 95 blanks and an LF fills the block.
                write = QByteArray(qsizetype(room() - 1), ' ') + '\n';
                close();
            }
        }
        write.append(line);
        const qint64 left = room();
        // A write ending exactly on a boundary needs no padding, and only a line that ends in LF
        // is padded, because Pad puts the blanks before the last byte.
        if (left < blockBytes && left < padBelow && line.endsWith('\n')) {
            Pad(write, left);
            close();
        }
    }
    // Whatever is left, not padded, becomes the last write.
    close();
    return writes;
}
