#pragma once

#include "async/TaskFwd.h"
#include "link/lines/PortBackend.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/ExchangeObserver.h"
#include "logs/SpreadsheetExport.h"
#include "recording/BackgroundJob.h"
#include "recording/LinkRecording.h"
#include "recording/RecordingExport.h"
#include "recording/ReplayPort.h"

#include <QObject>
#include <QString>
#include <memory>

class IClock;
class IUserPrompts;
class QAction;
class QLabel;
class QMenu;
class QProgressDialog;
class QStatusBar;
class QTimer;
class ReplayBar;
class SessionRecording;
class TMainForm;

// Session recording in the main window: "Записывать сеанс" with its status-bar field, the
// replay of a recording as a port line of its own with the replay bar, and the export of a
// recording's decoded records. The main window owns it and hands it its menu and status bar.
//
// Long work (reading a recording, exporting one) runs on a thread of its own with its progress
// shown, the window going on meanwhile; one such work at a time. The menu also listens to the
// link's events: a new session, like a jump of the replay, starts the lambda table afresh.
class RecordingMenu : public QObject, private IExchangeObserver {
    Q_OBJECT
public:
    static const QString kFilter;

    RecordingMenu(TMainForm& form, IClock& clock, IUserPrompts& prompts);
    ~RecordingMenu() override;

    // The port lines with the replay's own among them.
    PortBackendFactory Lines(PortBackendFactory others) const { return replay_.Lines(others); }
    void AddMenuItems(QMenu* file);
    void AddStatusField(QStatusBar* bar);

    void dxBarFileRecordClick(bool on);
    Task<void> dxBarFileReplayClick();
    Task<void> dxBarFileExportRecordingClick();
    Task<void> dxBarFileExportRecordingCsvClick();

    // Recording into path without asking (the command line); false, with an error box saying
    // why, when the file cannot be had (it is being replayed, or is replayAsked, the file the
    // command line asked to replay; another recording holds it; it cannot be written).
    bool StartRecording(const QString& path, const QString& replayAsked = QString());
    // Turns recording off; the file is finished by the recorder's own threads. Waits at most
    // 1 s for the lines so far to be in the file; when they are not by then, a session-log row
    // says the file is still being written.
    void StopRecording();
    // The program is quitting: an export or reading under way is given up (waited for at most
    // 1 s, then left to end on its own, its temporary file removed), and the recording is
    // stopped and waited for at most kQuitRecordingMs. What was cut short, one text each.
    QStringList FinishForQuit();
    static constexpr int kQuitRecordingMs = 1000;
    bool IsRecording() const { return recording_.IsOn(); }
    // An event line of the program's own (an alarm) into the running recording, if any.
    void WriteEvent(const EventFields& event) { recording_.WriteEvent(event); }
    QString RecordingFile() const { return recording_.FilePath(); }
    LinkRecording& Recorder() { return recording_; }

    // Reads the recording on a thread of its own, its progress shown and the window going on;
    // OfferReplay(path) then takes it. A long recording's first part is read first and
    // offered at once; the whole of it follows in the background and takes its place. False
    // when it is not a recording (error box), the reading was given up, or another reading or
    // export is under way.
    Task<bool> LoadReplay(QString path);
    // How much of a long recording is read first (tests).
    void SetFirstViewBytes(qint64 bytes) { firstViewBytes_ = bytes; }
    // Reads (unless LoadReplay did), offers it among the ports, then disconnects from whatever
    // the link is on and connects to the replay, its timeline playing from the start. False
    // when the file is not a recording (error box, nothing changed) or the connection failed.
    Task<bool> Replay(QString path);
    // The two halves of that: the recording read and offered among the ports (false when
    // refused); then, the link's present connection ended first, the replay's port chosen and
    // connected to, its timeline playing.
    bool OfferReplay(const QString& path);
    Task<bool> ConnectReplay();
    // The link is up on the replay's line.
    bool Replaying() const;
    // What the status bar's connection field shows while replaying; empty otherwise.
    QString ConnectionLabel() const;
    // Names the recording in the connection field while replaying (the full path as its
    // tooltip) and returns true; otherwise leaves the field's text to the caller.
    bool ShowReplayIn(QLabel* field) const;
    QString ReplayFile() const { return replay_.FilePath(); }
    ReplayTimeline* Timeline() const { return replay_.Timeline(); }
    ReplayBar* Bar() const { return bar_; }

    // The replay bar shown while replaying and moved with the timeline; the main timer and
    // the bar's own timer call it.
    void Refresh();

    // A replay's reading and start, or an export, is under way.
    bool Busy() const { return running_.use_count() > 1; }
    // Expires when the menu is taken down: a coroutine that awaited its work looks at it
    // before going on.
    std::weak_ptr<const int> Lifetime() const { return alive_; }

    void SetWorkbookOpener(WorkbookOpener open) { openWorkbook_ = std::move(open); }
    // How the replaying controller times its answers (the real line's timing unless told).
    void SetReplayOptions(const EcuEmulator::Options& options) { replay_.SetOptions(options); }

private:
    // Rows straight into the session log window once it is there: a reconnection try holds
    // back the link's rows and keeps only its own, and these are no part of it.
    class SessionLog : public IEventLog {
    public:
        explicit SessionLog(TMainForm& form) : form_(form) {}
        void LogEvent(const QString& source, const QString& message, int kind) override;

    private:
        TMainForm& form_;
    };

    void ExchangeDone(const ExchangeRecord&) override {}
    void LinkEventHappened(const LinkEvent& event) override;

    bool JobRunning() const;
    void ShowRecordingState();
    void FollowGaps();
    // The recording stopped writing: the field's warning, then one box.
    void RecordingStopped();
    // Why path may not be recorded onto by this program now; empty when it may.
    QString RecordingRefusal(const QString& path, const QString& replayAsked) const;
    // Runs work in the background with a progress box saying label (or, without one, its
    // progress in the replay bar); true when it ran to its end. False at once, with a box,
    // while other work is under way.
    // What an export in the background writes, and its result once it has one.
    struct Export {
        QString file;
        std::shared_ptr<const RecordingExport::Result> result;
    };
    Task<bool> RunInBackground(BackgroundJob::Work work, QString label, bool withBox = true);
    // The same for an export: `exported` says what it writes (given up at quitting, it is named
    // to the user); `onAbandon` removes what work left to end on its own would leave behind.
    // Callers in coroutines pass named objects (see async/Task.h).
    Task<bool> RunJob(BackgroundJob::Work work, QString label, bool withBox, Export exported,
                      std::function<void()> onAbandon);
    // Reads path (its first bytes only, unless -1) in the background; nullptr when refused
    // (error box) or given up.
    Task<std::shared_ptr<SessionRecording>> Read(QString path, qint64 firstBytes = -1);
    // Reads the whole of a recording whose first part is being replayed, and puts it in its
    // place.
    Task<void> ReadTheRest(QString path);
    // Asks for a recording and reads it; no recording when cancelled or refused.
    struct Chosen {
        std::shared_ptr<SessionRecording> recording;
        QString path;
    };
    Task<Chosen> ChooseRecording();
    QString ExportOffer(const QString& recordingPath, const char* suffix) const;
    void StartLambdaAfresh();
    // The error box for a file that could not be read as a recording.
    void Refuse(const QString& path, const QString& reason);
    void WarnOfSkippedLines(const QString& path, const QString& warning);

    TMainForm& form_;
    IUserPrompts& prompts_;
    SessionLog log_;
    LinkRecording recording_;
    ReplayPort replay_;
    WorkbookOpener openWorkbook_;
    QString lastFolder_;
    QString exportFolder_;

    // The work in the background and its progress box; one at a time.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Held by every replay's start and export while it runs.
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    std::unique_ptr<BackgroundJob> job_;
    Export jobExports_; // what the job under way exports, if it is an export
    std::unique_ptr<QProgressDialog> progress_;
    // A recording read by LoadReplay for OfferReplay, and one being read.
    std::shared_ptr<const SessionRecording> preloaded_;
    QString preloadedPath_;
    QString readingPath_;
    qint64 firstViewBytes_ = ReplayPort::kFirstViewBytes;

    QAction* record_ = nullptr;
    QLabel* recordStatus_ = nullptr;
    ReplayBar* bar_ = nullptr;
    QTimer* barTimer_ = nullptr;
    QTimer* gapTimer_ = nullptr; // the next edge of a recorded gap
};
