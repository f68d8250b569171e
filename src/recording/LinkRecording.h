#pragma once

#include "recording/SessionRecorder.h"

#include <QString>
#include <functional>
#include <memory>

class IEventLog;
class KwpTransport;

// "Записывать сеанс": while on, a recorder observes the link and every exchange goes to the
// file, whatever happens to the port meanwhile (a pulled adapter, a reconnection). A write
// failure later on ends the recording with one session-log row giving the system's reason.
class LinkRecording {
public:
    LinkRecording(KwpTransport& link, IEventLog& log,
                  SessionRecorder::Durability durability = SessionRecorder::Durability::Synced);
    ~LinkRecording();
    LinkRecording(const LinkRecording&) = delete;
    LinkRecording& operator=(const LinkRecording&) = delete;

    // What the first line says about the link now: the program's version, the port as the
    // status bar names it, the emission standard while a session is up, the date and time.
    RecordingHeader HeaderNow() const;

    // Starts recording into path (an existing file is replaced). False with ErrorText() when
    // the file cannot be written; nothing is logged then, the caller tells the user.
    bool Start(const QString& path);
    // Closes the file; nothing happens when not recording.
    void Stop();

    bool IsOn() const { return on_; }
    QString FilePath() const { return path_; }
    QString ErrorText() const { return error_; }
    qint64 ExchangesWritten() const { return recorder_ ? recorder_->ExchangesWritten() : 0; }

    // Called once a write failure has ended the recording.
    void SetStoppedHandler(std::function<void()> onStopped) { onStopped_ = std::move(onStopped); }

private:
    void Failed(const QString& reason);

    KwpTransport& link_;
    IEventLog& log_;
    SessionRecorder::Durability durability_;
    // Kept after a failure until the next start: the failure is reported from inside the
    // recorder's own exchange handler.
    std::unique_ptr<SessionRecorder> recorder_;
    bool on_ = false;
    bool starting_ = false;
    QString path_;
    QString error_;
    std::function<void()> onStopped_;
};
