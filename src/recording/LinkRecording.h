#pragma once

#include "recording/SessionRecorder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class IEventLog;
class IRecordingSink;
class KwpTransport;

// "Записывать сеанс": while on, a recorder observes the link and every exchange and event goes
// to the file, whatever happens to the port meanwhile (a pulled adapter, a reconnection). The
// disk is written from the recorder's own threads. A write failure later on ends the
// recording with one session-log row giving the system's reason, and the stopped handler is
// told.
class LinkRecording {
public:
    explicit LinkRecording(KwpTransport& link, IEventLog& log,
                           RecordingWriterOptions options = RecordingWriterOptions());
    // Stops, and waits for every recording to be on the disk.
    ~LinkRecording();
    LinkRecording(const LinkRecording&) = delete;
    LinkRecording& operator=(const LinkRecording&) = delete;

    // What the first line says about the link now: the program's version, the port as the
    // status bar names it, the emission standard while a session is up, the date and time.
    RecordingHeader HeaderNow() const;

    // Starts recording into path (a new file, or an existing one replaced). False with
    // ErrorText() when the file cannot be had; nothing is logged then, the caller tells the
    // user.
    bool Start(const QString& path);
    // Stops; the recorder finishes writing by itself. Nothing happens when not recording.
    void Stop();

    bool IsOn() const { return on_; }
    // An event line of the program's own (an alarm) into the recording, when one is on.
    void WriteEvent(const EventFields& event);
    QString FilePath() const { return path_; }
    // Why the last start failed, or why the last recording stopped writing.
    QString ErrorText() const { return error_; }
    // The last recording stopped because writing failed (until the next start).
    bool StoppedByFailure() const { return stoppedByFailure_; }
    qint64 ExchangesWritten() const { return recorder_ ? recorder_->ExchangesWritten() : 0; }
    // Waits up to timeoutMs for every line so far to be handed to the system and every
    // stopped recording to be finished (tests, benchmarks); true when they are.
    bool WaitWritten(int timeoutMs);

    // The program is quitting: stops, and waits at most timeoutMs in all for every recording's
    // lines to be in its file and on the disk. A recording not done by then is left to its
    // threads, which end with the program: its lines handed to the system stay in the file,
    // only the last sync to the disk may be missing. What was cut short, one text each, for the
    // user; empty when nothing was.
    QStringList FinishForQuit(int timeoutMs);

    // Called once a write failure has ended the recording.
    void SetStoppedHandler(std::function<void()> onStopped) { onStopped_ = std::move(onStopped); }
    // For a benchmark: the sink each recording writes through, made from the recording's file.
    using SinkWrapper =
        std::function<std::unique_ptr<IRecordingSink>(std::unique_ptr<IRecordingSink> file)>;
    void SetSinkWrapper(SinkWrapper wrap) { wrap_ = std::move(wrap); }

private:
    void Failed(const QString& reason);
    // Recorders stopped earlier whose writing is done.
    void LetGoOfFinished();

    KwpTransport& link_;
    IEventLog& log_;
    RecordingWriterOptions options_;
    std::unique_ptr<SessionRecorder> recorder_;
    // Stopped recorders still writing their last lines.
    std::vector<std::unique_ptr<SessionRecorder>> finishing_;
    bool on_ = false;
    bool stoppedByFailure_ = false;
    QString path_;
    QString error_;
    std::function<void()> onStopped_;
    SinkWrapper wrap_;
};
