#include "app/RecordingMenu.h"

#include "app/ReplayBar.h"
#include "app/TMainForm.h"
#include "link/TCParams.h"
#include "link/TFConnectionLog.h"
#include "common/UserPrompts.h"
#include "logs/ListExport.h"
#include "recording/RecordingExport.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

const QString RecordingMenu::kFilter =
    QStringLiteral("Записи сеанса Kelvo (*.txt)|*.txt|Все файлы|*.*");

namespace {
const QString kCsvFilter = QStringLiteral("Файлы CSV (*.csv)|*.csv|Все файлы|*.*");
constexpr int kBarRefreshMs = 250;

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}
} // namespace

RecordingMenu::RecordingMenu(TMainForm& form, IClock& clock, IUserPrompts& prompts)
    : form_(form), prompts_(prompts), log_(form), recording_(form.Link(), log_), replay_(clock),
      openWorkbook_(OpenWithDesktop),
      lastFolder_(
          QFileInfo(SessionRecorder::DefaultPath(QDateTime::currentDateTime())).absolutePath()) {
    recording_.SetStoppedHandler([this] { ShowRecordingState(); });

    bar_ = new ReplayBar(&form);
    form.addToolBar(Qt::BottomToolBarArea, bar_);
    bar_->hide();
    barTimer_ = new QTimer(this);
    barTimer_->setObjectName(QStringLiteral("TimerReplayBar"));
    barTimer_->setInterval(kBarRefreshMs);
    connect(barTimer_, &QTimer::timeout, this, &RecordingMenu::Refresh);
}

RecordingMenu::~RecordingMenu() = default;

void RecordingMenu::SessionLog::LogEvent(const QString& source, const QString& message, int kind) {
    if (TFConnectionLog* log = form_.ConnectionLog())
        log->LogEvent(source, message, kind);
}

void RecordingMenu::AddMenuItems(QMenu* file) {
    auto action = [this, file](const char* name, const QString& text,
                               void (RecordingMenu::*handler)()) {
        QAction* a = file->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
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
void RecordingMenu::ShowRecordingState() {
    const bool on = recording_.IsOn();
    if (record_)
        record_->setChecked(on);
    if (!recordStatus_)
        return;
    recordStatus_->setVisible(on);
    recordStatus_->setText(
        on ? QStringLiteral("REC: ") + QFileInfo(recording_.FilePath()).fileName() : QString());
    recordStatus_->setToolTip(on ? Shown(recording_.FilePath()) : QString());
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

bool RecordingMenu::StartRecording(const QString& path) {
    const bool started = recording_.Start(path);
    ShowRecordingState();
    if (!started)
        prompts_.Error(QStringLiteral("Запись сеанса не начата.\n") + recording_.ErrorText());
    return started;
}

void RecordingMenu::StopRecording() {
    recording_.Stop();
    ShowRecordingState();
}

void RecordingMenu::Refuse(const QString& path, const QString& reason) {
    prompts_.Error(Shown(path) + QLatin1Char('\n') + reason);
}

void RecordingMenu::WarnOfSkippedLines(const QString& path, const QString& warning) {
    if (!warning.isEmpty())
        prompts_.Warning(Shown(path) + QLatin1Char('\n') + warning);
}

void RecordingMenu::dxBarFileReplayClick() {
    const QString path = prompts_.OpenFileName(kFilter, lastFolder_);
    if (!path.isEmpty())
        Replay(path);
}

bool RecordingMenu::Replay(const QString& path) {
    return OfferReplay(path) && ConnectReplay();
}

bool RecordingMenu::OfferReplay(const QString& path) {
    TCParams* params = form_.Params();
    if (!params)
        return false;
    if (!replay_.Load(path)) {
        Refuse(path, replay_.ErrorText());
        return false;
    }
    bar_->SetTimeline(replay_.Timeline());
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

    if (form_.CPDrv().Connected())
        form_.dxBarDisconnectClick();
    params->PortComboBox()->setCurrentText(replay_.PortName());
    params->ButtonOkClick();
    return true;
}

bool RecordingMenu::ConnectReplay() {
    if (!replay_.IsLoaded())
        return false;
    // Playing from the start as the connection begins, so the replay keeps the recorded pace
    // when the recording began as its connection did.
    ReplayTimeline* timeline = replay_.Timeline();
    timeline->Rewind();
    timeline->Play();
    form_.dxBarConnectClick();
    const bool connected = Replaying();
    if (!connected) {
        timeline->Pause();
        timeline->Rewind();
    }
    Refresh();
    return connected;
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
    if (replaying)
        bar_->Refresh();
}

bool RecordingMenu::ChooseRecording(SessionRecording& recording, QString& path) {
    path = prompts_.OpenFileName(kFilter, lastFolder_);
    if (path.isEmpty())
        return false;
    if (!recording.Load(path)) {
        Refuse(path, recording.ErrorText());
        return false;
    }
    lastFolder_ = QFileInfo(path).absolutePath();
    WarnOfSkippedLines(path, recording.Warning());
    return true;
}

// Into a new workbook beside the other exports, opened in the spreadsheet program.
void RecordingMenu::dxBarFileExportRecordingClick() {
    SessionRecording recording;
    QString path;
    if (!ChooseRecording(recording, path))
        return;
    QString reason;
    const QString book = NewWorkbookPath(QFileInfo(path).completeBaseName(), &reason);
    if (book.isEmpty()) {
        prompts_.Error(QStringLiteral("Не удалось создать книгу для записи ") + Shown(path) +
                       QLatin1Char('\n') + reason);
        return;
    }
    const RecordingExport::Result written = RecordingExport::WriteXlsx(recording, book);
    if (!written.ok) {
        prompts_.Error(written.error);
        return;
    }
    if (!openWorkbook_ || !openWorkbook_(book))
        log_.LogEvent(QStringLiteral("ExportRecording"),
                      QStringLiteral("Книга ") + Shown(book) +
                          QStringLiteral(" записана, но не открыта|Нет программы для файлов "
                                         ".xlsx|"),
                      ekWarning);
}

// Beside the recording unless the user says otherwise; one file per sheet.
void RecordingMenu::dxBarFileExportRecordingCsvClick() {
    SessionRecording recording;
    QString path;
    if (!ChooseRecording(recording, path))
        return;
    const QFileInfo source(path);
    const QString target =
        prompts_.SaveFileName(kCsvFilter, source.absolutePath() + QLatin1Char('/') +
                                              source.completeBaseName() + QStringLiteral(".csv"));
    if (target.isEmpty())
        return;
    const RecordingExport::Result written = RecordingExport::WriteCsv(recording, target);
    if (!written.ok) {
        prompts_.Error(written.error);
        return;
    }
    QStringList shown;
    for (const QString& f : written.files)
        shown << Shown(f);
    prompts_.Information(QStringLiteral("Записаны файлы:\n") + shown.join(QLatin1Char('\n')));
}
