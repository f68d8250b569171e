#include "recording/LinkRecording.h"

#include "link/EventLog.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/TCommPortDriver.h"

#include <QDateTime>

LinkRecording::LinkRecording(KwpTransport& link, IEventLog& log,
                             SessionRecorder::Durability durability)
    : link_(link), log_(log), durability_(durability) {}

LinkRecording::~LinkRecording() {
    Stop();
}

RecordingHeader LinkRecording::HeaderNow() const {
    RecordingHeader h;
    h.programVersion = RecordingFormat::ProgramVersion();
    h.port = PortLabel(link_.Port().PortName());
    if (link_.State().DiagSessionActive)
        h.standard =
            link_.State().IsRussia83 ? QStringLiteral("Россия-83") : QStringLiteral("Евро-II");
    h.started = QDateTime::currentDateTime();
    return h;
}

bool LinkRecording::Start(const QString& path) {
    Stop();
    error_.clear();
    recorder_ = std::make_unique<SessionRecorder>(link_.Clock(), durability_);
    recorder_->SetFailureHandler([this](const QString& reason) { Failed(reason); });
    starting_ = true;
    const bool opened = recorder_->Open(path, HeaderNow());
    starting_ = false;
    if (!opened) {
        error_ = recorder_->ErrorText();
        recorder_.reset();
        return false;
    }
    path_ = path;
    on_ = true;
    link_.AddObserver(recorder_.get());
    return true;
}

void LinkRecording::Stop() {
    if (!on_)
        return;
    on_ = false;
    link_.RemoveObserver(recorder_.get());
    recorder_->Close();
}

// Runs inside the recorder: it stays alive, closed, until the next start.
void LinkRecording::Failed(const QString& reason) {
    if (starting_)
        return;
    error_ = reason;
    Stop();
    log_.LogEvent(QStringLiteral("Recording"),
                  reason + QStringLiteral("|Запись сеанса остановлена|"), ekError);
    if (onStopped_)
        onStopped_();
}
