/*
 * Turns exchanges and link events into recording lines timed in milliseconds from the opening, and
 * passes them to a RecordingWriter. Both Open forms close any previous recording first and then
 * call Start, which resets the per-recording state, hooks up the writer's failure and finished
 * handlers and writes the header. The line methods do nothing unless the recorder is open and has
 * not failed. paused_ brackets an adapter loss with a pause line and a resume line. Finish stops
 * new lines without waiting, Close waits and keeps the first failure, and the destructor closes.
 */
#include "recording/SessionRecorder.h"

#include "common/Clock.h"
#include "recording/RecordingFile.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>

SessionRecorder::SessionRecorder(IClock& clock, RecordingWriterOptions options)
    : clock_(clock), options_(options) {}

SessionRecorder::~SessionRecorder() {
    Close();
}

QString SessionRecorder::DefaultPath(const QDateTime& started) {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents folder, the home directory is used.
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents + QStringLiteral("/Kelvo/session-") +
           started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".txt");
}

bool SessionRecorder::Open(const QString& path, const RecordingHeader& header) {
    // The previous recording is closed, and waited for, even when the new file then cannot be
    // opened.
    Close();
    QString why;
    std::unique_ptr<RecordingFile> file = RecordingFile::Open(path, why);
    if (!file) {
        error_ = why;
        return false;
    }
    Start(std::move(file), header);
    return true;
}

void SessionRecorder::Open(std::unique_ptr<IRecordingSink> sink, const RecordingHeader& header) {
    Close();
    Start(std::move(sink), header);
}

void SessionRecorder::Start(std::unique_ptr<IRecordingSink> sink, const RecordingHeader& header) {
    // Clearing the error makes Failed() false for the new recording.
    error_.clear();
    exchanges_ = 0;
    paused_ = false;
    finished_ = false;
    name_ = sink->Name();
    startUs_ = clock_.NowUs();
    writer_ = std::make_unique<RecordingWriter>(std::move(sink), options_);
    writer_->SetFailureHandler([this](const QString& reason) { Failure(reason); });
    writer_->SetFinishedHandler([this] {
        if (onFinished_)
            onFinished_();
    });
    RecordingHeader h = header;
    // Whatever format the caller set is overwritten.
    h.format = RecordingFormat::kVersion;
    writer_->Put(RecordingFormat::HeaderLine(h));
}

qint64 SessionRecorder::MsSinceStart(qint64 atUs) const {
    // Times before the start clamp to 0, and 1,500 us after the start gives 1 ms.
    return std::max<qint64>(atUs - startUs_, 0) / 1000;
}

void SessionRecorder::ExchangeDone(const ExchangeRecord& exchange) {
    if (!IsOpen() || Failed())
        return;
    // Dated by its request; one under way when the recording started counts from the start.
    const qint64 at = exchange.sentUs >= 0 ? exchange.sentUs : clock_.NowUs();
    const qint64 ms = MsSinceStart(at);
    QByteArray lines;
    // The exchange that showed the adapter gone was asked for before; the first one after is
    // the line being back.
    if (paused_ && at > pausedAtUs_) {
        paused_ = false;
        lines = RecordingFormat::EventLine(
            ms, {QLatin1String(RecordingFormat::Event::kRecordingResumed), {}});
    }
    // The resume line goes in the same Put as the exchange and carries the same ms.
    lines += RecordingFormat::ExchangeLine(ms, exchange);
    writer_->Put(std::move(lines));
    ++exchanges_;
}

void SessionRecorder::LinkEventHappened(const LinkEvent& event) {
    if (!IsOpen() || Failed())
        return;
    const qint64 at = event.atUs >= 0 ? event.atUs : clock_.NowUs();
    const qint64 ms = MsSinceStart(at);
    QByteArray lines = RecordingFormat::EventLine(ms, RecordingFormat::FieldsOf(event));
    // A second AdapterLost while paused writes only its own event line, not another pause line.
    if (event.kind == LinkEvent::Kind::AdapterLost && !paused_) {
        paused_ = true;
        pausedAtUs_ = at;
        lines += RecordingFormat::EventLine(
            ms, {QLatin1String(RecordingFormat::Event::kRecordingPaused), {}});
    }
    writer_->Put(std::move(lines));
}

void SessionRecorder::WriteEvent(const EventFields& event) {
    if (!IsOpen() || Failed())
        return;
    writer_->Put(RecordingFormat::EventLine(MsSinceStart(clock_.NowUs()), event));
}

void SessionRecorder::Finish() {
    // Setting finished_ makes IsOpen false, while the writer is kept so that IsWriting and
    // WaitFinished still work.
    if (!writer_ || finished_)
        return;
    finished_ = true;
    writer_->Finish();
}

bool SessionRecorder::Close() {
    if (writer_) {
        finished_ = true;
        // An earlier failure's reason is kept in preference to the writer's.
        if (!writer_->Close() && !Failed())
            error_ = writer_->Failure();
        writer_.reset();
    }
    // With no writer ever opened and no error, this returns true.
    return !Failed();
}

bool SessionRecorder::WaitWritten(int timeoutMs) {
    return !writer_ || writer_->WaitWritten(timeoutMs);
}

void SessionRecorder::Failure(const QString& reason) {
    // Only the first failure is stored and passed to the handler, because a non-empty error_ is
    // what marks the recorder as failed.
    if (Failed())
        return;
    error_ = reason;
    if (onFailure_)
        onFailure_(reason);
}
