#pragma once

#include "link/ExchangeObserver.h"
#include "recording/RecordingFormat.h"

#include <QFile>
#include <QString>
#include <functional>

class IClock;

// Writes a session recording: the header when it opens, then one line per exchange with the
// milliseconds from its opening to the exchange's request (to the call, for an exchange that
// does not say when its request went out). Failures are returned and told once through the failure
// handler; nothing throws.
class SessionRecorder : public IExchangeObserver {
public:
    // How far a line gets before ExchangeDone returns.
    enum class Durability {
        // Synced to the disk: a crash or a pulled power cord loses at most the exchange in
        // progress. Costs about 0.1 ms of processor time and a few ms of waiting per line.
        Synced,
        // Handed to the system: a crash of the program loses nothing written, a power cut
        // what the system had not yet stored (seconds).
        Written,
    };

    explicit SessionRecorder(IClock& clock, Durability durability = Durability::Synced);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Where a new recording goes unless the user says otherwise: the Kelvo folder in the
    // user's documents, named after the start time.
    static QString DefaultPath(const QDateTime& started);

    // Called once, with the reason, when writing first fails (the recording stops there).
    void SetFailureHandler(std::function<void(const QString& reason)> onFailure) {
        onFailure_ = std::move(onFailure);
    }

    // Creates the file (or empties an existing one) and writes the header; the recording's
    // time starts now. The format version is filled in. False with ErrorText() on failure.
    bool Open(const QString& path, const RecordingHeader& header);
    void ExchangeDone(const ExchangeRecord& exchange) override;
    // Closes the file; false when any write of this recording failed.
    bool Close();

    bool IsOpen() const { return file_.isOpen(); }
    bool Failed() const { return !error_.isEmpty(); }
    QString ErrorText() const { return error_; }
    QString FileName() const { return file_.fileName(); }
    qint64 ExchangesWritten() const { return written_; }

private:
    bool WriteSynced(const QByteArray& bytes);
    void Fail(const QString& what);

    IClock& clock_;
    Durability durability_;
    QFile file_;
    qint64 startUs_ = 0;
    qint64 written_ = 0;
    QString error_;
    std::function<void(const QString&)> onFailure_;
};
