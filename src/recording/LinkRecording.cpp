#include "recording/LinkRecording.h"

#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "recording/RecordingFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>

LinkRecording::LinkRecording(KwpTransport& link, IEventLog& log, RecordingWriterOptions options)
    : link_(link), log_(log), options_(options) {}

LinkRecording::~LinkRecording() {
    Stop();
    // Each waits for its last lines to be on the disk.
    finishing_.clear();
    recorder_.reset();
}

RecordingHeader LinkRecording::HeaderNow() const {
    RecordingHeader h;
    h.programVersion = RecordingFormat::ProgramVersion();
    h.port = PortLabel(link_.Port().PortName());
    if (link_.State().DiagSessionActive)
        h.standard =
            link_.State().IsRussia83 ? QStringLiteral("Россия-83") : QStringLiteral("Евро-II");
    h.startedAt = RecordingFormat::NowWithOffset();
    h.started = h.startedAt.toLocalTime();
    return h;
}

void LinkRecording::LetGoOfFinished() {
    finishing_.erase(std::remove_if(finishing_.begin(), finishing_.end(),
                                    [](const std::unique_ptr<SessionRecorder>& r) {
                                        return !r || !r->IsWriting();
                                    }),
                     finishing_.end());
}

bool LinkRecording::Start(const QString& path) {
    Stop();
    // A recording into the same file that is still finishing holds it: it is waited for.
    for (auto& r : finishing_)
        if (r->FileName() == path)
            r->Close();
    LetGoOfFinished();
    error_.clear();
    stoppedByFailure_ = false;
    auto recorder = std::make_unique<SessionRecorder>(link_.Clock(), options_);
    recorder->SetFailureHandler([this, r = recorder.get()](const QString& reason) {
        if (r == recorder_.get() && on_)
            Failed(reason);
        else // a stopped recording whose last lines failed: still the user's to know
            log_.LogEvent(QStringLiteral("Recording"),
                          reason + QStringLiteral("|Конец записи сеанса не сохранён|"), ekError);
    });
    bool opened = false;
    if (wrap_) {
        QString why;
        std::unique_ptr<RecordingFile> file = RecordingFile::Open(path, why);
        if (file) {
            recorder->Open(wrap_(std::move(file)), HeaderNow());
            opened = true;
        } else {
            error_ = why;
        }
    } else {
        opened = recorder->Open(path, HeaderNow());
        if (!opened)
            error_ = recorder->ErrorText();
    }
    if (!opened)
        return false;
    if (recorder_)
        finishing_.push_back(std::move(recorder_));
    recorder_ = std::move(recorder);
    path_ = path;
    on_ = true;
    link_.AddObserver(recorder_.get());
    return true;
}

void LinkRecording::Stop() {
    LetGoOfFinished();
    if (!on_)
        return;
    on_ = false;
    link_.RemoveObserver(recorder_.get());
    recorder_->Finish();
    finishing_.push_back(std::move(recorder_));
}

bool LinkRecording::WaitWritten(int timeoutMs) {
    bool done = !on_ || recorder_->WaitWritten(timeoutMs);
    for (auto& r : finishing_)
        done = r->WaitFinished(timeoutMs) && done;
    return done;
}

namespace {

// Recordings left to their threads as the program ends. Never destroyed: a destructor would
// wait for the very disk that was not waited for.
std::vector<std::unique_ptr<SessionRecorder>>& LeftBehind() {
    static auto* left = std::make_unique<std::vector<std::unique_ptr<SessionRecorder>>>().release();
    return *left;
}

} // namespace

QStringList LinkRecording::FinishForQuit(int timeoutMs) {
    Stop();
    QElapsedTimer waited;
    waited.start();
    auto left = [&] { return int(std::max<qint64>(timeoutMs - waited.elapsed(), 0)); };
    QStringList cutShort;
    for (std::unique_ptr<SessionRecorder>& r : finishing_) {
        const bool written = r->WaitWritten(left());
        if (r->WaitFinished(left()))
            continue;
        const QString file = QDir::toNativeSeparators(r->FileName());
        cutShort << (written ? QStringLiteral("запись сеанса ") + file +
                                   QStringLiteral(": все строки в файле, но он ещё не сохранён "
                                                  "на диск (это сделает система)")
                             : QStringLiteral("запись сеанса ") + file +
                                   QStringLiteral(": последние строки не успели попасть в файл"));
        // Nothing of the recording may call back into what is being taken down; its threads
        // go with the program.
        r->SetFailureHandler({});
        r->SetFinishedHandler({});
        LeftBehind().push_back(std::move(r));
    }
    LetGoOfFinished();
    return cutShort;
}

// Told from the recorder's writer through the event loop; the recorder stays until its
// threads are done.
void LinkRecording::Failed(const QString& reason) {
    error_ = reason;
    stoppedByFailure_ = true;
    Stop();
    log_.LogEvent(QStringLiteral("Recording"),
                  reason + QStringLiteral("|Запись сеанса остановлена|"), ekError);
    if (onStopped_)
        onStopped_();
}

void LinkRecording::WriteEvent(const EventFields& event) {
    if (on_ && recorder_)
        recorder_->WriteEvent(event);
}
