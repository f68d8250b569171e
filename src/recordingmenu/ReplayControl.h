#pragma once

#include "async/TaskFwd.h"
#include "link/lines/PortBackend.h"
#include "recording/ReplayPort.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class BackgroundRun;
class DiagnosticLink;
class IClock;
class IUserPrompts;
class LinkConnection;
class QLabel;
class QMainWindow;
class QTimer;
class ReplayBar;
class ReplayTimeline;
class SessionRecording;

// "Воспроизвести сеанс…": a recording played as a controller of its own on a line of its own,
// with the replay bar under the pages. The replay's line is offered among the ports; choosing
// it and connecting is what starts the replay.
class ReplayControl : public QObject {
    Q_OBJECT
public:
    // running: held while a replay's reading and start runs (the menu is busy); lastFolder:
    // where recordings are chosen from, shared with the exports.
    ReplayControl(DiagnosticLink& link, LinkConnection& connection, BackgroundRun& run,
                  IClock& clock, IUserPrompts& prompts, std::weak_ptr<int> running,
                  QString& lastFolder, QMainWindow* window);
    ~ReplayControl() override;

    // How the connection is made once the replay's port is chosen (the window's procedure,
    // with its progress and its box on failure); the connection object's own when not set.
    void SetConnect(std::function<Task<void>()> connect) { connect_ = std::move(connect); }

    Task<void> dxBarFileReplayClick();
    // Reads the recording in the background, its progress shown and the window going on;
    // OfferReplay(path) then takes it. A long recording's first part is read first and
    // offered at once; the whole of it follows in the background and takes its place. False
    // when it is not a recording (error box), the reading was given up, or another reading or
    // export is under way.
    Task<bool> LoadReplay(QString path);
    void SetFirstViewBytes(qint64 bytes) { firstViewBytes_ = bytes; }
    // Reads (unless LoadReplay did), offers it among the ports, then disconnects from whatever
    // the link is on and connects to the replay, its timeline playing from the start. False
    // when the file is not a recording (error box, nothing changed) or the connection failed.
    Task<bool> Replay(QString path);
    // The recording read and offered among the ports (false when refused).
    bool OfferReplay(const QString& path);
    // The link's present connection ended first, the replay's port chosen and connected to,
    // its timeline playing.
    Task<bool> ConnectReplay();
    // The link is up on the replay's line.
    bool Replaying() const;
    // What the status bar's connection field shows while replaying; empty otherwise.
    QString ConnectionLabel() const;
    // Names the recording in the connection field while replaying (the full path as its
    // tooltip) and returns true; otherwise leaves the field's text to the caller.
    bool ShowReplayIn(QLabel* field) const;
    // path is being replayed, read for a replay, or waiting to be offered.
    bool Holds(const std::function<bool(const QString&)>& same) const;

    // The port lines with the replay's own among them.
    PortBackendFactory Lines(PortBackendFactory others) const { return replay_.Lines(others); }
    QString FilePath() const { return replay_.FilePath(); }
    ReplayTimeline* Timeline() const { return replay_.Timeline(); }
    ReplayBar* Bar() const { return bar_; }
    void SetOptions(const EcuEmulator::Options& options) { replay_.SetOptions(options); }

    // The replay bar shown while replaying and moved with the timeline.
    void Refresh();

signals:
    // The user moved the replay to another point of the recording.
    void Moved();

private:
    // Reads the whole of a recording whose first part is being replayed, and puts it in its
    // place.
    Task<void> ReadTheRest(QString path);
    void FollowGaps();

    DiagnosticLink& link_;
    LinkConnection& connection_;
    BackgroundRun& run_;
    IUserPrompts& prompts_;
    std::weak_ptr<int> running_; // the menu's: held while the work runs
    PortBackendFactory others_;  // the lines without the replay's
    ReplayPort replay_;
    std::function<Task<void>()> connect_;
    QString& lastFolder_;
    // A recording read by LoadReplay for OfferReplay.
    std::shared_ptr<const SessionRecording> preloaded_;
    QString preloadedPath_;
    qint64 firstViewBytes_ = ReplayPort::kFirstViewBytes;
    ReplayBar* bar_ = nullptr;
    QTimer* barTimer_ = nullptr;
    QTimer* gapTimer_ = nullptr; // the next edge of a recorded gap
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
