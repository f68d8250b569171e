#pragma once

#include "async/TaskFwd.h"
#include "link/lines/PortBackend.h"
#include "link/protocol/ExchangeObserver.h"
#include "logs/SpreadsheetExport.h"
#include "recording/LinkRecording.h"
#include "recording/ReplayPort.h"
#include "recordingmenu/BackgroundRun.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DiagnosticLink;
class IClock;
class IEventLog;
class IUserPrompts;
class LinkConnection;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QStatusBar;
class RecordingExports;
class ReplayBar;
class ReplayControl;
class ReplayTimeline;

// The recording items of the "Файл" menu: "Записывать сеанс" with its status-bar field, the
// replay of a recording (ReplayControl) and the export of a recording's decoded records
// (RecordingExports), their long work in the background one at a time (BackgroundRun). It talks
// to the link object, the connection and the session log; the window only places it.
class RecordingMenu : public QObject, private IExchangeObserver {
    Q_OBJECT
public:
    static inline const QString& kFilter = BackgroundRun::kRecordingFilter;
    static constexpr int kQuitRecordingMs = 1000;

    RecordingMenu(DiagnosticLink& link, LinkConnection& connection, IClock& clock,
                  IUserPrompts& prompts, QMainWindow* window);
    ~RecordingMenu() override;

    // The port lines with the replay's own among them.
    PortBackendFactory Lines(PortBackendFactory others) const;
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
    bool IsRecording() const { return recording_.IsOn(); }
    // An event line of the program's own (an alarm) into the running recording, if any.
    void WriteEvent(const EventFields& event) { recording_.WriteEvent(event); }
    QString RecordingFile() const { return recording_.FilePath(); }
    LinkRecording& Recorder() { return recording_; }

    // The replay (see ReplayControl).
    Task<bool> LoadReplay(QString path);
    void SetFirstViewBytes(qint64 bytes);
    Task<bool> Replay(QString path);
    bool OfferReplay(const QString& path);
    Task<bool> ConnectReplay();
    bool Replaying() const;
    QString ConnectionLabel() const;
    bool ShowReplayIn(QLabel* field) const;
    QString ReplayFile() const;
    ReplayTimeline* Timeline() const;
    ReplayBar* Bar() const;
    // The replay bar follows the timeline; the main timer and the bar's own timer call it.
    void Refresh();
    // How the replay's connection is made (the window's procedure, with its progress and box).
    void SetConnect(std::function<Task<void>()> connect);
    void SetReplayOptions(const EcuEmulator::Options& options);
    void SetWorkbookOpener(WorkbookOpener open);

    // A replay's reading and start, or an export, is under way.
    bool Busy() const { return running_.use_count() > 1; }
    // Expires when the menu is taken down: a coroutine that awaited its work looks at it
    // before going on.
    std::weak_ptr<const int> Lifetime() const { return alive_; }

signals:
    // A new session, or the replay moved to another point: the lambda table starts afresh.
    void SessionAfresh();

private:
    void ExchangeDone(const ExchangeRecord&) override {}
    void LinkEventHappened(const LinkEvent& event) override;

    void ShowRecordingState();
    // The recording stopped writing: the field's warning, then one box.
    void RecordingStopped();
    // Why path may not be recorded onto by this program now; empty when it may.
    QString RecordingRefusal(const QString& path, const QString& replayAsked) const;

    DiagnosticLink& link_;
    IUserPrompts& prompts_;
    // Rows straight into the session log: a reconnection try holds back the link's rows and
    // keeps only its own, and these are no part of it.
    IEventLog& log_;
    LinkRecording recording_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Held by every replay's start and export while it runs.
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    BackgroundRun* run_ = nullptr;
    RecordingExports* exports_ = nullptr;
    ReplayControl* replay_ = nullptr;
    QAction* record_ = nullptr;
    QLabel* recordStatus_ = nullptr;
};
