#pragma once

#include "link/EventLog.h"
#include "link/PortBackend.h"
#include "logs/SpreadsheetExport.h"
#include "recording/LinkRecording.h"
#include "recording/ReplayPort.h"

#include <QObject>
#include <QString>

class IClock;
class IUserPrompts;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class ReplayBar;
class SessionRecording;
class TMainForm;

// Session recording in the main window: "Записывать сеанс" with its status-bar field, the
// replay of a recording as a port line of its own with the replay bar, and the export of a
// recording's decoded records. The main window owns it and hands it its menu and status bar.
class RecordingMenu : public QObject {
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
    void dxBarFileReplayClick();
    void dxBarFileExportRecordingClick();
    void dxBarFileExportRecordingCsvClick();

    // Recording into path without asking (the command line); false, with an error box, when
    // the file cannot be written.
    bool StartRecording(const QString& path);
    // Turns recording off and closes the file (also when the program closes).
    void StopRecording();
    bool IsRecording() const { return recording_.IsOn(); }
    QString RecordingFile() const { return recording_.FilePath(); }

    // Reads the recording, offers it among the ports, selects it and connects to it, its
    // timeline playing from the start. False when the file is not a recording (error box,
    // nothing changed) or the connection failed.
    bool Replay(const QString& path);
    // The two halves of that: the recording read, offered and selected as the port (false
    // when refused); then the connection to it, its timeline playing.
    bool OfferReplay(const QString& path);
    bool ConnectReplay();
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

    void ShowRecordingState();
    // Asks for a recording and reads it; false when cancelled or refused (error box shown).
    bool ChooseRecording(SessionRecording& recording, QString& path);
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

    QAction* record_ = nullptr;
    QLabel* recordStatus_ = nullptr;
    ReplayBar* bar_ = nullptr;
    QTimer* barTimer_ = nullptr;
};
