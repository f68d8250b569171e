#pragma once

#include "link/protocol/ExchangeObserver.h"
#include "recording/RecordingFormat.h"
#include "recording/RecordingWriter.h"

#include <QString>
#include <functional>
#include <memory>

class IClock;
class IRecordingSink;

// Writes a session recording: the header when it opens, then one line per exchange with the
// milliseconds from its opening to the exchange's request (to the call, for an exchange that
// does not say when its request went out), and one line per event of the link.
//
// The lines are made here, on the link's thread, and handed to a RecordingWriter, whose own
// threads put them on the disk. While the adapter is gone the recording goes on with nothing
// to record: "recording-paused" follows "adapter-lost", and "recording-resumed" comes before
// the first exchange asked for after it. Failures are told once through the failure handler;
// nothing throws.
class SessionRecorder : public IExchangeObserver {
public:
    explicit SessionRecorder(IClock& clock,
                             RecordingWriterOptions options = RecordingWriterOptions());
    // Finishes, waiting for the rest to be written.
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Where a new recording goes unless the user says otherwise: the Kelvo folder in the
    // user's documents, named after the start time.
    static QString DefaultPath(const QDateTime& started);

    // Called once, with the reason, on the window's thread when writing fails (the recording
    // stops there).
    void SetFailureHandler(std::function<void(const QString& reason)> onFailure) {
        onFailure_ = std::move(onFailure);
    }
    // Called on the window's thread once a finished recording is all on the disk.
    void SetFinishedHandler(std::function<void()> onFinished) {
        onFinished_ = std::move(onFinished);
    }

    // Takes the file for this recording alone (see RecordingFile) and starts writing, the
    // header first; the recording's time starts now. The format version is filled in. False
    // with ErrorText() when the file cannot be had; nothing is written then.
    bool Open(const QString& path, const RecordingHeader& header);
    // The same into a sink of the caller's (a test's or a benchmark's stand-in).
    void Open(std::unique_ptr<IRecordingSink> sink, const RecordingHeader& header);

    void ExchangeDone(const ExchangeRecord& exchange) override;
    void LinkEventHappened(const LinkEvent& event) override;
    // An event of the program's own (an alarm), dated now.
    void WriteEvent(const EventFields& event);

    // No more lines: the writer puts the rest on the disk by itself. Returns at once.
    void Finish();
    // Finishes and waits for the rest to be on the disk; false when any write failed.
    bool Close();
    // Waits up to timeoutMs for every line so far to be handed to the system (tests, and a
    // program about to be killed on purpose); true when they are.
    bool WaitWritten(int timeoutMs);
    // Waits up to timeoutMs for a finished recording to be all on the disk.
    bool WaitFinished(int timeoutMs) { return !writer_ || writer_->WaitFinished(timeoutMs); }

    bool IsOpen() const { return writer_ != nullptr && !finished_; }
    // Its writer is still at work (also after Finish, until the last lines are on the disk).
    bool IsWriting() const { return writer_ && !writer_->Finished(); }
    bool Failed() const { return !error_.isEmpty(); }
    QString ErrorText() const { return error_; }
    QString FileName() const { return name_; }
    qint64 ExchangesWritten() const { return exchanges_; }

private:
    void Start(std::unique_ptr<IRecordingSink> sink, const RecordingHeader& header);
    qint64 MsSinceStart(qint64 atUs) const;
    void Failure(const QString& reason);

    IClock& clock_;
    RecordingWriterOptions options_;
    std::unique_ptr<RecordingWriter> writer_;
    bool finished_ = false;
    QString name_;
    qint64 startUs_ = 0;
    qint64 exchanges_ = 0;
    bool paused_ = false;
    qint64 pausedAtUs_ = 0;
    QString error_;
    std::function<void(const QString&)> onFailure_;
    std::function<void()> onFinished_;
};
