#pragma once

#include "async/TaskFwd.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DiagnosticLink;
class LinkSupervisor;

// Connecting, disconnecting, the adapter check, giving up a connection and closing, on one
// link, with the supervisor that carries a session through a pulled adapter and an ignition
// cycle. No widget: the window shows what it reports in its boxes, the headless logger prints
// it.
class LinkConnection : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Connected,
        Failed,    // no session came up; ConnectFailureText says so
        Cancelled, // given up, or the program is closing
        Busy,      // a connection was already under way
    };
    // What the adapter check found, and what to tell the user: an information when found is
    // 1, an error when 0; nothing at all when -1 (the port was open).
    struct AdapterCheckResult {
        int found = -1;
        QString message;
    };

    explicit LinkConnection(DiagnosticLink& link, QObject* parent = nullptr);
    ~LinkConnection() override;

    DiagnosticLink& Link() { return link_; }
    LinkSupervisor& Supervisor() { return *supervisor_; }

    // Called with false before a new session's record-layout probe and with true after it,
    // whether the session came up by hand or was brought back: whoever keeps it alive starts
    // its period afresh with the session.
    void SetProbeHook(std::function<void(bool)> hook);

    // The connection procedure: the settings' port applied when the port is closed, the
    // session started (retried for 10 s), the layout probed, then the session watched. Any
    // watching under way ends first. `started` runs once the procedure has begun (not when
    // another one was under way).
    Task<Outcome> Connect(std::function<void()> started = {});
    // The connection under way stops after its exchange in progress and reports Cancelled.
    void CancelConnect();
    bool Connecting() const;
    // Stops watching, then ends the session and closes the port (nothing when closed).
    Task<void> Disconnect();
    Task<AdapterCheckResult> AdapterCheck();
    // The program is ending: watching stops, a connection under way is given up, commands
    // waiting for the link are dropped, and the session is ended after the exchange under way.
    Task<void> Close();
    bool Closing() const;

    // The port is open and the controller's session is up.
    bool SessionUp() const;
    // Once a second: the supervisor's look at the link, then, when the session is up and
    // nobody else uses the link (othersIdle: no page polls), a TesterPresent keeps it alive.
    Task<void> Tick(bool othersIdle);

    // The error box's text after a connection failed, naming the port (and why it failed to
    // open, on a second line, when it did).
    QString ConnectFailureText() const;
    // text, with the port's failure on a second line when it has one.
    QString WithPortReason(const QString& text) const;

private:
    DiagnosticLink& link_;
    std::unique_ptr<LinkSupervisor> supervisor_;
    std::function<void(bool)> probeHook_;
    bool cancelled_ = false;
};
