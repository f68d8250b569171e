#include "app/RecordingMenu.h"

#include "app/ReplayBar.h"
#include "app/TMainForm.h"
#include "async/Task.h"
#include "common/ReplacingFile.h"
#include "common/UserPrompts.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/ListExport.h"
#include "logs/LogDKPage.h"
#include "recording/RecordedGaps.h"
#include "recording/RecordingExport.h"
#include "recording/RecordingFile.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recovery/LinkSupervisor.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>

const QString RecordingMenu::kFilter =
    QStringLiteral("Записи сеанса Kelvo (*.txt)|*.txt|Все файлы|*.*");

namespace {
const QString kCsvFilter = QStringLiteral("Файлы CSV (*.csv)|*.csv|Все файлы|*.*");
const QString kXlsxFilter = QStringLiteral("Книги Excel (*.xlsx)|*.xlsx|Все файлы|*.*");
constexpr int kBarRefreshMs = 250;
// A work over sooner than this shows no progress box at all.
constexpr int kProgressAfterMs = 400;

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The system's own words at the end of a failure's text, short enough for a status field.
QString ShortReason(const QString& reason) {
    const qsizetype colon = reason.lastIndexOf(QStringLiteral(": "));
    return colon < 0 ? reason : reason.mid(colon + 2);
}
} // namespace

RecordingMenu::RecordingMenu(TMainForm& form, IClock& clock, IUserPrompts& prompts)
    : form_(form), prompts_(prompts), log_(form), recording_(form.Link(), log_), replay_(clock),
      openWorkbook_(OpenWithDesktop),
      lastFolder_(
          QFileInfo(SessionRecorder::DefaultPath(QDateTime::currentDateTime())).absolutePath()),
      exportFolder_(lastFolder_) {
    recording_.SetStoppedHandler([this] { RecordingStopped(); });
    form.Link().AddObserver(this);
    // A replay's layout is the recording's, whatever the probe hears at that moment.
    form.Session().SetLayoutSource([this]() -> std::optional<bool> {
        if (!Replaying())
            return std::nullopt;
        return replay_.Russia83At(replay_.Timeline()->PositionMs());
    });

    bar_ = new ReplayBar(&form);
    form.addToolBar(Qt::BottomToolBarArea, bar_);
    bar_->hide();
    connect(bar_, &ReplayBar::Moved, this, &RecordingMenu::StartLambdaAfresh);
    barTimer_ = new QTimer(this);
    barTimer_->setObjectName(QStringLiteral("TimerReplayBar"));
    barTimer_->setInterval(kBarRefreshMs);
    connect(barTimer_, &QTimer::timeout, this, &RecordingMenu::Refresh);
    gapTimer_ = new QTimer(this);
    gapTimer_->setObjectName(QStringLiteral("TimerReplayGap"));
    gapTimer_->setSingleShot(true);
    gapTimer_->setTimerType(Qt::PreciseTimer);
    connect(gapTimer_, &QTimer::timeout, this, &RecordingMenu::Refresh);
}

// A coroutine still waiting for the work in the background is resumed with false and finds
// the menu gone.
RecordingMenu::~RecordingMenu() {
    alive_.reset();
    job_.reset();
    progress_.reset();
    form_.Link().RemoveObserver(this);
}

void RecordingMenu::SessionLog::LogEvent(const QString& source, const QString& message, int kind) {
    if (TFConnectionLog* log = form_.ConnectionLog())
        log->LogEvent(source, message, kind);
}

void RecordingMenu::AddMenuItems(QMenu* file) {
    auto action = [this, file](const char* name, const QString& text, auto handler) {
        QAction* a = file->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    record_ = file->addAction(QStringLiteral("Записывать сеанс"));
    record_->setObjectName(QStringLiteral("dxBarFileRecord"));
    record_->setCheckable(true);
    connect(record_, &QAction::triggered, this, &RecordingMenu::dxBarFileRecordClick);
    action("dxBarFileReplay", QStringLiteral("Воспроизвести сеанс…"),
           &RecordingMenu::dxBarFileReplayClick);
    action("dxBarFileExportRecording", QStringLiteral("Экспорт записи…"),
           &RecordingMenu::dxBarFileExportRecordingClick);
    action("dxBarFileExportRecordingCsv", QStringLiteral("Экспорт записи в CSV…"),
           &RecordingMenu::dxBarFileExportRecordingCsvClick);
}

void RecordingMenu::AddStatusField(QStatusBar* bar) {
    recordStatus_ = new QLabel(bar);
    recordStatus_->setObjectName(QStringLiteral("dxBarRecordStatus"));
    recordStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(recordStatus_);
    ShowRecordingState();
}

// The menu item and the status-bar field follow the recording, whatever turned it on or off.
// A recording that stopped writing leaves the field as a warning with the reason until the
// next one starts.
void RecordingMenu::ShowRecordingState() {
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
        recordStatus_->setToolTip(Shown(recording_.FilePath()));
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
    const QString reason = recording_.ErrorText();
    QTimer::singleShot(0, this, [this, reason] {
        prompts_.Error(QStringLiteral("Запись сеанса остановлена.\n") + reason);
    });
}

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
    auto same = [&path](const QString& other) {
        return !other.isEmpty() &&
               (QFileInfo(path).absoluteFilePath() == QFileInfo(other).absoluteFilePath() ||
                RecordingFile::SameFile(path, other));
    };
    const bool replayed = (replay_.IsLoaded() && same(replay_.FilePath())) || same(readingPath_) ||
                          (preloaded_ && same(preloadedPath_)) || same(replayAsked);
    if (!replayed)
        return QString();
    return QStringLiteral("Файл ") + Shown(path) +
           QStringLiteral(" сейчас воспроизводится: запись в него стёрла бы воспроизводимый "
                          "сеанс. Выберите другой файл.");
}

bool RecordingMenu::StartRecording(const QString& path, const QString& replayAsked) {
    const QString refusal = RecordingRefusal(path, replayAsked);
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
    const QString file = recording_.FilePath();
    const bool written = !recording_.IsOn() || recording_.WaitWritten(kWrittenAtStopMs);
    recording_.Stop();
    ShowRecordingState();
    // A disk that stalls: the last lines follow later, and a replay or export opened now would
    // not see them.
    if (!written)
        log_.LogEvent(QStringLiteral("Recording"),
                      QStringLiteral("Запись сеанса остановлена, но последние строки ещё не в "
                                     "файле ") +
                          Shown(file) +
                          QStringLiteral(" (диск не принял их за 1 с)|Они будут дописаны|"),
                      ekWarning);
}

QStringList RecordingMenu::FinishForQuit() {
    QStringList cutShort;
    if (job_ && !job_->IsOver()) {
        const Export exported = jobExports_;
        std::unique_ptr<BackgroundJob> job = std::move(job_);
        // An export that made it to its end just now is whole; any other is not there.
        const bool ended = job->End();
        if (!exported.file.isEmpty() && !(ended && exported.result && exported.result->ok))
            cutShort << QStringLiteral("экспорт в ") + Shown(exported.file) +
                            QStringLiteral(" прерван, прежний файл не тронут");
    }
    cutShort << recording_.FinishForQuit(kQuitRecordingMs);
    ShowRecordingState();
    return cutShort;
}

void RecordingMenu::LinkEventHappened(const LinkEvent& event) {
    if (event.kind == LinkEvent::Kind::Connected || event.kind == LinkEvent::Kind::Reconnected)
        StartLambdaAfresh();
}

void RecordingMenu::StartLambdaAfresh() {
    if (LogDKPage* page = form_.LogDK())
        page->StartAfresh();
}

void RecordingMenu::Refuse(const QString& path, const QString& reason) {
    prompts_.Error(Shown(path) + QLatin1Char('\n') + reason);
}

void RecordingMenu::WarnOfSkippedLines(const QString& path, const QString& warning) {
    if (!warning.isEmpty())
        prompts_.Warning(Shown(path) + QLatin1Char('\n') + warning);
}

// ---- work in the background ------------------------------------------------------------------

bool RecordingMenu::JobRunning() const {
    return job_ && (!job_->IsOver() || job_->Awaited());
}

// Not a coroutine: the export's parts are made here, outside any co_await.
Task<bool> RecordingMenu::RunInBackground(BackgroundJob::Work work, QString label, bool withBox) {
    return RunJob(std::move(work), std::move(label), withBox, Export(), std::function<void()>());
}

Task<bool> RecordingMenu::RunJob(BackgroundJob::Work work, QString label, bool withBox,
                                 Export exported, std::function<void()> onAbandon) {
    if (JobRunning()) {
        prompts_.Information(QStringLiteral("Подождите: Kelvo ещё читает или выгружает запись."));
        co_return false;
    }
    const std::weak_ptr<const int> alive = alive_;
    job_ = std::make_unique<BackgroundJob>(std::move(work));
    jobExports_ = exported;
    BackgroundJob* job = job_.get();
    job->SetAbandonHandler(std::move(onAbandon));
    if (!withBox) {
        ReplayBar* bar = bar_;
        job->SetProgressHandler([bar](int percent) { bar->SetLoading(percent); });
        const bool completed = co_await job->Over();
        if (alive.expired())
            co_return false;
        bar_->SetLoading(-1);
        co_return completed;
    }
    progress_ = std::make_unique<QProgressDialog>(label, QStringLiteral("Отмена"), 0, 100, &form_);
    progress_->setObjectName(QStringLiteral("RecordingProgress"));
    progress_->setWindowTitle(TMainForm::kTitle);
    // The window goes on meanwhile: the box only shows how far the work is.
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(kProgressAfterMs);
    progress_->setValue(0);
    connect(progress_.get(), &QProgressDialog::canceled, this, [job] { job->Cancel(); });
    QProgressDialog* box = progress_.get();
    job->SetProgressHandler([box](int percent) { box->setValue(percent); });
    const bool completed = co_await job->Over();
    if (alive.expired())
        co_return false;
    progress_.reset();
    co_return completed;
}

Task<std::shared_ptr<SessionRecording>> RecordingMenu::Read(QString path, qint64 firstBytes) {
    const std::weak_ptr<const int> alive = alive_;
    auto recording = std::make_shared<SessionRecording>();
    BackgroundJob::Work work = [recording, path,
                                firstBytes](const BackgroundJob::Progress& progress) {
        recording->Load(path, progress, firstBytes);
    };
    const QString label = QStringLiteral("Чтение записи ") + QFileInfo(path).fileName();
    readingPath_ = path;
    const bool completed = co_await RunInBackground(std::move(work), label);
    if (alive.expired())
        co_return nullptr;
    readingPath_.clear();
    if (!completed)
        co_return nullptr;
    if (!recording->ErrorText().isEmpty()) {
        Refuse(path, recording->ErrorText());
        co_return nullptr;
    }
    co_return recording;
}

Task<bool> RecordingMenu::LoadReplay(QString path) {
    const std::shared_ptr<int> busy = running_;
    const std::weak_ptr<const int> alive = alive_;
    std::shared_ptr<SessionRecording> recording = co_await Read(path, firstViewBytes_);
    if (alive.expired() || !recording)
        co_return false;
    const bool partial = recording->Partial();
    preloaded_ = std::move(recording);
    preloadedPath_ = path;
    if (partial)
        ReadTheRest(path);
    co_return true;
}

Task<void> RecordingMenu::ReadTheRest(QString path) {
    const std::shared_ptr<int> busy = running_;
    const std::weak_ptr<const int> alive = alive_;
    auto whole = std::make_shared<SessionRecording>();
    BackgroundJob::Work work = [whole, path](const BackgroundJob::Progress& progress) {
        whole->Load(path, progress);
    };
    readingPath_ = path;
    const bool completed = co_await RunInBackground(std::move(work), QString(), false);
    if (alive.expired())
        co_return;
    readingPath_.clear();
    if (!completed)
        co_return;
    if (!whole->ErrorText().isEmpty()) {
        prompts_.Warning(Shown(path) + QStringLiteral("\nЗапись прочитана не до конца: ") +
                         whole->ErrorText());
        co_return;
    }
    if (preloaded_ && preloadedPath_ == path) { // not offered yet
        preloaded_ = std::move(whole);
        co_return;
    }
    if (replay_.FilePath() != path || !replay_.Recording() || !replay_.Recording()->Partial())
        co_return; // another recording is played meanwhile
    const int skippedBefore = replay_.Recording()->SkippedLines();
    replay_.Upgrade(whole);
    bar_->SetTimeline(replay_.Timeline(), replay_.Recording());
    if (whole->SkippedLines() > skippedBefore)
        WarnOfSkippedLines(path, whole->Warning());
}

// ---- replay ------------------------------------------------------------------------------------

Task<void> RecordingMenu::dxBarFileReplayClick() {
    const std::shared_ptr<int> busy = running_;
    const QString path = prompts_.OpenFileName(kFilter, lastFolder_);
    if (path.isEmpty())
        co_return;
    const bool loaded = co_await LoadReplay(path);
    if (loaded)
        co_await Replay(path);
}

Task<bool> RecordingMenu::Replay(QString path) {
    if (!OfferReplay(path))
        co_return false;
    co_return co_await ConnectReplay();
}

bool RecordingMenu::OfferReplay(const QString& path) {
    TCParams* params = form_.Params();
    if (!params)
        return false;
    if (preloaded_ && preloadedPath_ == path) {
        replay_.Adopt(std::exchange(preloaded_, nullptr), path);
        preloadedPath_.clear();
    } else if (!replay_.Load(path)) {
        Refuse(path, replay_.ErrorText());
        return false;
    }
    bar_->SetTimeline(replay_.Timeline(), replay_.Recording());
    lastFolder_ = QFileInfo(path).absolutePath();
    WarnOfSkippedLines(path, replay_.Warning());

    // The replay's line goes on the port list beside the demo controller, in place of an
    // earlier recording's.
    QStringList extra;
    for (const QString& name : params->ExtraPorts())
        if (!name.startsWith(ReplayPort::kNamePrefix))
            extra << name;
    extra << replay_.PortName();
    params->SetExtraPorts(extra);
    return true;
}

// What the link is on (a car, the demo, another replay) is disconnected to its end first: the
// replay's port can be chosen only with the port closed, and its timeline must not start
// before its connection does.
Task<bool> RecordingMenu::ConnectReplay() {
    TCParams* params = form_.Params();
    if (!replay_.IsLoaded() || !params)
        co_return false;
    const std::weak_ptr<const int> alive = alive_;
    form_.CancelConnect();
    co_await form_.dxBarDisconnectClick();
    if (alive.expired() || !replay_.IsLoaded())
        co_return false;
    params->PortComboBox()->setCurrentText(replay_.PortName());
    params->ButtonOkClick();
    // Playing from the start as the connection begins, so the replay keeps the recorded pace
    // when the recording began as its connection did.
    ReplayTimeline* timeline = replay_.Timeline();
    timeline->Rewind();
    timeline->Play();
    co_await form_.dxBarConnectClick();
    if (alive.expired())
        co_return false;
    const bool connected = Replaying();
    if (!connected) {
        timeline->Pause();
        timeline->Rewind();
    }
    Refresh();
    co_return connected;
}

bool RecordingMenu::Replaying() const {
    return replay_.IsLoaded() && form_.CPDrv().Connected() &&
           form_.CPDrv().PortName() == replay_.PortName();
}

QString RecordingMenu::ConnectionLabel() const {
    return Replaying() ? replay_.PortName() : QString();
}

// A recording's name may be longer than the field: its middle gives way.
bool RecordingMenu::ShowReplayIn(QLabel* field) const {
    const QString label = ConnectionLabel();
    field->setToolTip(label.isEmpty() ? QString() : Shown(replay_.FilePath()));
    if (label.isEmpty())
        return false;
    const QFontMetrics metrics = field->fontMetrics();
    field->setText(metrics.elidedText(label, Qt::ElideMiddle,
                                      field->contentsRect().width() -
                                          metrics.horizontalAdvance(QLatin1Char('x'))));
    return true;
}

void RecordingMenu::Refresh() {
    const bool replaying = Replaying();
    if (bar_->isHidden() == replaying)
        bar_->setVisible(replaying);
    // The bar's own timer moves it between the main timer's ticks while it is shown.
    if (replaying && !barTimer_->isActive())
        barTimer_->start();
    else if (!replaying)
        barTimer_->stop();
    if (replaying) {
        bar_->Refresh();
        FollowGaps();
    }
}

// A stretch the recording shows the car away in is played as such: the session ends as it
// begins and comes back as it ends, at the moment the recording says, and the replaying
// controller is silent in step with it (an exchange under way at the edge keeps its answer).
void RecordingMenu::FollowGaps() {
    ReplayTimeline* timeline = replay_.Timeline();
    const qint64 now = timeline->PositionMs();
    const RecordedGap* gap = replay_.GapAt(now);
    replay_.HoldGap(gap != nullptr);
    form_.Supervisor().ReplayGap(gap != nullptr, gap ? gap->reason : QString());
    const qint64 edge = replay_.NextGapEdgeAfter(now);
    if (edge < 0 || !timeline->IsPlaying()) {
        gapTimer_->stop();
        return;
    }
    gapTimer_->start(int((edge - now) / std::max(timeline->Speed(), 1)) + 1);
}

// ---- export ------------------------------------------------------------------------------------

Task<RecordingMenu::Chosen> RecordingMenu::ChooseRecording() {
    const QString path = prompts_.OpenFileName(kFilter, lastFolder_);
    if (path.isEmpty())
        co_return Chosen();
    const std::weak_ptr<const int> alive = alive_;
    std::shared_ptr<SessionRecording> recording = co_await Read(path);
    if (alive.expired() || !recording)
        co_return Chosen();
    lastFolder_ = QFileInfo(path).absolutePath();
    WarnOfSkippedLines(path, recording->Warning());
    co_return Chosen{std::move(recording), path};
}

// The export's file offered: named after the recording, in the folder of the last export.
QString RecordingMenu::ExportOffer(const QString& recordingPath, const char* suffix) const {
    return exportFolder_ + QLatin1Char('/') + QFileInfo(recordingPath).completeBaseName() +
           QLatin1String(suffix);
}

// A workbook where the user says (the Kelvo folder in the documents unless told otherwise),
// opened in the spreadsheet program.
Task<void> RecordingMenu::dxBarFileExportRecordingClick() {
    const std::shared_ptr<int> busy = running_;
    const std::weak_ptr<const int> alive = alive_;
    const Chosen chosen = co_await ChooseRecording();
    if (alive.expired() || !chosen.recording)
        co_return;
    const QString book = prompts_.SaveFileName(kXlsxFilter, ExportOffer(chosen.path, ".xlsx"));
    if (book.isEmpty())
        co_return;
    exportFolder_ = QFileInfo(book).absolutePath();
    QDir().mkpath(exportFolder_); // the Kelvo folder offered may not be there yet
    // Written beside the book and put in its place when whole: the book the user had stays
    // until then, and stays if the export is given up or fails.
    auto file = std::make_shared<ReplacingFile>(book);
    if (QString why; !file->Create(&why)) {
        prompts_.Error(QStringLiteral("Не удалось записать книгу ") + why);
        co_return;
    }
    auto result = std::make_shared<RecordingExport::Result>();
    BackgroundJob::Work work = [recording = chosen.recording, file,
                                result](const BackgroundJob::Progress& progress) {
        *result = RecordingExport::WriteXlsx(*recording, *file, progress);
    };
    const QString label = QStringLiteral("Экспорт записи в ") + QFileInfo(book).fileName();
    const Export exported{book, result};
    const std::function<void()> discard = [file] { file->Discard(); };
    const bool completed = co_await RunJob(std::move(work), label, true, exported, discard);
    if (alive.expired() || !completed || result->cancelled)
        co_return;
    if (!result->ok) {
        prompts_.Error(result->error);
        co_return;
    }
    if (!openWorkbook_ || !openWorkbook_(book))
        log_.LogEvent(QStringLiteral("ExportRecording"),
                      QStringLiteral("Книга ") + Shown(book) +
                          QStringLiteral(" записана, но не открыта|Нет программы для файлов "
                                         ".xlsx|"),
                      ekWarning);
}

// Where the user says; one file per table, all of them or none. Every file that would be
// replaced is named in one question first.
Task<void> RecordingMenu::dxBarFileExportRecordingCsvClick() {
    const std::shared_ptr<int> busy = running_;
    const std::weak_ptr<const int> alive = alive_;
    const Chosen chosen = co_await ChooseRecording();
    if (alive.expired() || !chosen.recording)
        co_return;
    const QString target = prompts_.SaveFileName(kCsvFilter, ExportOffer(chosen.path, ".csv"));
    if (target.isEmpty())
        co_return;
    exportFolder_ = QFileInfo(target).absolutePath();
    QDir().mkpath(exportFolder_);
    QStringList existing;
    for (const QString& file : RecordingExport::CsvFiles(target))
        if (QFileInfo::exists(file))
            existing << Shown(file);
    if (!existing.isEmpty() &&
        !prompts_.Confirm(QStringLiteral("Эти файлы уже есть и будут заменены:\n") +
                          existing.join(QLatin1Char('\n')) + QStringLiteral("\nЗаменить их?")))
        co_return;
    auto result = std::make_shared<RecordingExport::Result>();
    BackgroundJob::Work work = [recording = chosen.recording, target,
                                result](const BackgroundJob::Progress& progress) {
        *result = RecordingExport::WriteCsv(*recording, target, progress);
    };
    const QString label = QStringLiteral("Экспорт записи в ") + QFileInfo(target).fileName();
    const Export exported{target, result};
    const std::function<void()> nothingLeft;
    const bool completed = co_await RunJob(std::move(work), label, true, exported, nothingLeft);
    if (alive.expired() || !completed || result->cancelled)
        co_return;
    if (!result->ok) {
        prompts_.Error(result->error);
        co_return;
    }
    QStringList shown;
    for (const QString& f : result->files)
        shown << Shown(f);
    prompts_.Information(QStringLiteral("Записаны файлы:\n") + shown.join(QLatin1Char('\n')));
}
