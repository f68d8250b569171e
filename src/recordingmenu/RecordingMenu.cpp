/*
 * Builds the recording items of the file menu and keeps the recording's check item and status
 * field in step with LinkRecording. The constructor creates BackgroundRun, RecordingExports and
 * ReplayControl and gives them the same running_ token, so replay starts and exports are counted
 * together. The replay gets a reference to the exports' LastFolder, so both choose recordings from
 * one folder. The menu observes the link's transport for new sessions and passes most replay and
 * export calls straight on. Starting a recording is refused when its file is being replayed or
 * read, or is the file asked for replay.
 */
#include "recordingmenu/RecordingMenu.h"

#include "async/Task.h"
#include "common/UserPrompts.h"
#include "link/protocol/DiagnosticLink.h"
#include "recording/RecordingFile.h"
#include "recordingmenu/BackgroundRun.h"
#include "recordingmenu/RecordingExports.h"
#include "recordingmenu/ReplayBar.h"
#include "recordingmenu/ReplayControl.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

namespace {
// The system's own words at the end of a failure's text, short enough for a status field.
QString ShortReason(const QString& reason) {
    // Example: "Cannot write x: Disk full" gives "Disk full". lastIndexOf finds the last ": ", so
    // only the final part is kept; text with no ": " is returned whole.
    const qsizetype colon = reason.lastIndexOf(QStringLiteral(": "));
    return colon < 0 ? reason : reason.mid(colon + 2);
}
} // namespace

// recording_ takes log_, which works because members are initialised in declaration order and log_
// is declared before recording_.
RecordingMenu::RecordingMenu(DiagnosticLink& link, LinkConnection& connection, IClock& clock,
                             IUserPrompts& prompts, QMainWindow* window)
    : QObject(window), link_(link), prompts_(prompts), log_(link.SessionLog()),
      recording_(link.Transport(), log_) {
    // run_ and replay_ are parented to the window and exports_ to this menu, so Qt deletes each of
    // them with its parent.
    run_ = new BackgroundRun(prompts, window);
    exports_ = new RecordingExports(*run_, prompts, log_, running_, this);
    replay_ = new ReplayControl(link, connection, *run_, clock, prompts, running_,
                                exports_->LastFolder(), window);
    connect(replay_, &ReplayControl::Moved, this, &RecordingMenu::SessionAfresh);
    // The recorder reports a stop through this handler; RecordingStopped refreshes the field and
    // schedules the box.
    recording_.SetStoppedHandler([this] { RecordingStopped(); });
    // Paired with RemoveObserver in the destructor, so the transport stops calling this object
    // before it is destroyed.
    link.Transport().AddObserver(this);
}

RecordingMenu::~RecordingMenu() {
    link_.Transport().RemoveObserver(this);
}

void RecordingMenu::AddMenuItems(QMenu* file) {
    // Connects an item to a member called through a pointer to member; target is the connection's
    // context, so the item does nothing once target is destroyed.
    auto action = [file](const char* name, const QString& text, auto* target, auto handler) {
        QAction* a = file->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, target, [target, handler] { (target->*handler)(); });
        return a;
    };
    record_ = file->addAction(QStringLiteral("Записывать сеанс"));
    record_->setObjectName(QStringLiteral("dxBarFileRecord"));
    record_->setCheckable(true);
    // The checkable item passes its new checked state as the on argument of dxBarFileRecordClick.
    connect(record_, &QAction::triggered, this, &RecordingMenu::dxBarFileRecordClick);
    action("dxBarFileReplay", QStringLiteral("Воспроизвести сеанс…"), replay_,
           &ReplayControl::dxBarFileReplayClick);
    action("dxBarFileExportRecording", QStringLiteral("Экспорт записи…"), exports_,
           &RecordingExports::dxBarFileExportRecordingClick);
    action("dxBarFileExportRecordingCsv", QStringLiteral("Экспорт записи в CSV…"), exports_,
           &RecordingExports::dxBarFileExportRecordingCsvClick);
}

void RecordingMenu::AddStatusField(QStatusBar* bar) {
    recordStatus_ = new QLabel(bar);
    recordStatus_->setObjectName(QStringLiteral("dxBarRecordStatus"));
    recordStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(recordStatus_);
    // Fills the field for the current state at once instead of waiting for the next change.
    ShowRecordingState();
}

// The menu item and the status-bar field follow the recording, whatever turned it on or off.
// A recording that stopped writing leaves the field as a warning with the reason until the
// next one starts.
void RecordingMenu::ShowRecordingState() {
    // There are three states. On shows the file name, with the full path in the tooltip. Stopped
    // by failure shows the short reason, with the full text in the tooltip. Anything else hides
    // and empties the field. record_ and recordStatus_ stay null until AddMenuItems and
    // AddStatusField run, so each is tested first.
    const bool on = recording_.IsOn();
    const bool failed = !on && recording_.StoppedByFailure();
    if (record_)
        record_->setChecked(on);
    if (!recordStatus_)
        return;
    recordStatus_->setVisible(on || failed);
    if (on) {
        recordStatus_->setText(QStringLiteral("REC: ") +
                               QFileInfo(recording_.FilePath()).fileName());
        recordStatus_->setToolTip(ShownPath(recording_.FilePath()));
        recordStatus_->setStyleSheet(QString());
    } else if (failed) {
        recordStatus_->setText(QStringLiteral("REC ⚠ запись остановлена: ") +
                               ShortReason(recording_.ErrorText()));
        recordStatus_->setToolTip(recording_.ErrorText());
        recordStatus_->setStyleSheet(QStringLiteral("color: #C62828; font-weight: bold;"));
    } else {
        recordStatus_->clear();
        recordStatus_->setToolTip(QString());
        recordStatus_->setStyleSheet(QString());
    }
}

// The box waits for the user: it is shown from the event loop, not from inside the writer's
// report.
void RecordingMenu::RecordingStopped() {
    ShowRecordingState();
    // Copied now, so the box shows the reason for this stop even if the state changes before the
    // timer fires.
    const QString reason = recording_.ErrorText();
    // The timer's context is this, so the box is dropped if the menu is destroyed first.
    QTimer::singleShot(0, this, [this, reason] {
        prompts_.Error(QStringLiteral("Запись сеанса остановлена.\n") + reason);
    });
}

// Unchecking stops at once. A cancelled save dialog leaves the item checked by the click, and
// ShowRecordingState turns it back off.
void RecordingMenu::dxBarFileRecordClick(bool on) {
    if (!on) {
        StopRecording();
        return;
    }
    const QString path =
        prompts_.SaveFileName(kFilter, SessionRecorder::DefaultPath(QDateTime::currentDateTime()));
    if (path.isEmpty())
        ShowRecordingState();
    else
        StartRecording(path);
}

QString RecordingMenu::RecordingRefusal(const QString& path, const QString& replayAsked) const {
    // Two paths count as the same when their absolute forms match or RecordingFile::SameFile says
    // so; an empty other never matches, so an empty replayAsked or no reading under way refuses
    // nothing.
    auto same = [&path](const QString& other) {
        return !other.isEmpty() &&
               (QFileInfo(path).absoluteFilePath() == QFileInfo(other).absoluteFilePath() ||
                RecordingFile::SameFile(path, other));
    };
    // The file is checked against the loaded replay, the reading under way in BackgroundRun, and
    // the file the command line asked to replay.
    const bool replayed = replay_->Holds(same) || same(run_->ReadingPath()) || same(replayAsked);
    if (!replayed)
        return QString();
    return QStringLiteral("Файл ") + ShownPath(path) +
           QStringLiteral(" сейчас воспроизводится: запись в него стёрла бы воспроизводимый "
                          "сеанс. Выберите другой файл.");
}

bool RecordingMenu::StartRecording(const QString& path, const QString& replayAsked) {
    const QString refusal = RecordingRefusal(path, replayAsked);
    // Start is not tried after a refusal; the box shows the refusal if there is one, otherwise the
    // recorder's own error.
    const bool started = refusal.isEmpty() && recording_.Start(path);
    ShowRecordingState();
    if (!started)
        prompts_.Error(QStringLiteral("Запись сеанса не начата.\n") +
                       (refusal.isEmpty() ? recording_.ErrorText() : refusal));
    return started;
}

// Once stopped, the file holds every line (a replay, an export or the workbench may open it at
// once): the lines still queued are handed to the system, which takes microseconds; only the
// last sync to the disk goes on behind.
void RecordingMenu::StopRecording() {
    constexpr int kWrittenAtStopMs = 1000;
    // Read before Stop, for the log row below.
    const QString file = recording_.FilePath();
    // Stopping while already off counts as written; otherwise the wait lasts at most
    // kWrittenAtStopMs.
    const bool written = !recording_.IsOn() || recording_.WaitWritten(kWrittenAtStopMs);
    recording_.Stop();
    ShowRecordingState();
    // A disk that stalls: the last lines follow later, and a replay or export opened now would
    // not see them.
    if (!written)
        log_.LogEvent(QStringLiteral("Recording"),
                      QStringLiteral("Запись сеанса остановлена, но последние строки ещё не в "
                                     "файле ") +
                          ShownPath(file) +
                          QStringLiteral(" (диск не принял их за 1 с)|Они будут дописаны|"),
                      ekWarning);
}

QStringList RecordingMenu::FinishForQuit() {
    // Background work is finished first, then the recording; their texts are joined in that order.
    QStringList cutShort = run_->FinishForQuit();
    cutShort << recording_.FinishForQuit(kQuitRecordingMs);
    ShowRecordingState();
    return cutShort;
}

// A new session, like a jump of the replay, starts the lambda table afresh.
void RecordingMenu::LinkEventHappened(const LinkEvent& event) {
    // Only Connected and Reconnected start a new session here; every other link event is ignored.
    if (event.kind == LinkEvent::Kind::Connected || event.kind == LinkEvent::Kind::Reconnected)
        emit SessionAfresh();
}

// These forward unchanged to ReplayControl or RecordingExports; ReplayFile maps to FilePath and
// SetReplayOptions to SetOptions.
Task<void> RecordingMenu::dxBarFileReplayClick() {
    return replay_->dxBarFileReplayClick();
}
Task<void> RecordingMenu::dxBarFileExportRecordingClick() {
    return exports_->dxBarFileExportRecordingClick();
}
Task<void> RecordingMenu::dxBarFileExportRecordingCsvClick() {
    return exports_->dxBarFileExportRecordingCsvClick();
}
Task<bool> RecordingMenu::LoadReplay(QString path) {
    return replay_->LoadReplay(std::move(path));
}
Task<bool> RecordingMenu::Replay(QString path) {
    return replay_->Replay(std::move(path));
}
bool RecordingMenu::OfferReplay(const QString& path) {
    return replay_->OfferReplay(path);
}
Task<bool> RecordingMenu::ConnectReplay() {
    return replay_->ConnectReplay();
}
bool RecordingMenu::Replaying() const {
    return replay_->Replaying();
}
QString RecordingMenu::ConnectionLabel() const {
    return replay_->ConnectionLabel();
}
bool RecordingMenu::ShowReplayIn(QLabel* field) const {
    return replay_->ShowReplayIn(field);
}
QString RecordingMenu::ReplayFile() const {
    return replay_->FilePath();
}
ReplayTimeline* RecordingMenu::Timeline() const {
    return replay_->Timeline();
}
ReplayBar* RecordingMenu::Bar() const {
    return replay_->Bar();
}
void RecordingMenu::Refresh() {
    replay_->Refresh();
}
PortBackendFactory RecordingMenu::Lines(PortBackendFactory others) const {
    return replay_->Lines(std::move(others));
}
void RecordingMenu::SetFirstViewBytes(qint64 bytes) {
    replay_->SetFirstViewBytes(bytes);
}
void RecordingMenu::SetWorkbookOpener(WorkbookOpener open) {
    exports_->SetWorkbookOpener(std::move(open));
}
void RecordingMenu::SetReplayOptions(const EcuEmulator::Options& options) {
    replay_->SetOptions(options);
}
void RecordingMenu::SetConnect(std::function<Task<void>()> connect) {
    replay_->SetConnect(std::move(connect));
}
