#pragma once

#include "async/TaskFwd.h"
#include "link/diagnosis/AdapterIdentity.h"
#include "link/diagnosis/PortFailure.h"
#include "link/protocol/ExchangeObserver.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class BackgroundLook;
class EventLogGate;
class IEventLog;
class KwpSession;
class KwpTransport;
class SystemView;

// Carries a session through the everyday troubles of a garage: the adapter pulled out (or its
// USB connection dropping) and the controller going away with the ignition. Either ends the
// session at once with one row in the session log, so no page polls into the void; then the
// supervisor watches for the adapter (one short open per main-timer tick) and tries to reopen
// the session every few seconds, while the window goes on, until the controller answers and
// polling resumes by itself.
//
// A refusal is an answer: a controller that refuses a request (7F) is there. Refusals end a
// session only when they refuse what this session has seen answered (a controller that fell
// out of its session refuses exactly that); silence ends it only once a TesterPresent sent to
// confirm goes unanswered too.
class LinkSupervisor : public QObject, public IExchangeObserver {
    Q_OBJECT
public:
    enum class Phase {
        Idle,           // no session of ours to look after
        Watching,       // a session is up; its exchanges are watched
        AdapterLost,    // the port went away; waiting for the device to come back
        ControllerLost, // the port is open, the controller does not answer or has no session
    };

    // Exchanges in a row without an answer, or refusing what was answered before, before the
    // controller counts as gone (silence also needs the confirming TesterPresent unanswered).
    static constexpr int kMissesForLoss = 3;
    static constexpr int kAttemptEveryMs = 2000;
    static constexpr int kTickSlackMs = 250;

    // linkLog: the link's own rows, held back while a reconnection try runs; log: the
    // supervisor's own rows, which are never held.
    LinkSupervisor(KwpTransport& link, KwpSession& session, EventLogGate& linkLog, IEventLog& log,
                   QObject* parent = nullptr);
    ~LinkSupervisor() override;

    // Called with false before a reconnection's probe and true after it, as the connection
    // does around its own (the main timer's period starts afresh with the session).
    void SetProbeHook(std::function<void(bool)> hook) { probeHook_ = std::move(hook); }
    // Where adapters are looked up by their identity, and what a failed open is diagnosed
    // against (the system's own unless a test says otherwise).
    void SetAdapterRoots(const AdapterRoots& roots) { roots_ = roots; }
    void SetSystemView(const SystemView& system);

    // A session has come up by hand: watch it, and remember which adapter it is on.
    void SessionStarted();
    // The user connects or disconnects by hand: no more watching, and a try under way ends.
    void Stop();
    // Once per main-timer tick.
    void Tick();
    // A replay is in a stretch its recording shows the car away (why: what its session log
    // said), or out of it again. In one the session ends with one row and no try is made to
    // bring it back, as the recording has none to answer; out of it the session comes back at
    // the next tick.
    void ReplayGap(bool inGap, const QString& why = {});
    bool InReplayGap() const { return replayGap_; }

    void ExchangeDone(const ExchangeRecord& exchange) override;

    Phase GetPhase() const { return phase_; }
    bool Recovering() const {
        return phase_ == Phase::AdapterLost || phase_ == Phase::ControllerLost;
    }
    // A reconnection try, or a TesterPresent confirming a silence, is under way.
    bool AttemptRunning() const { return attemptRunning_ || confirming_; }
    // The adapter the session is on, as found at its start; empty for a port without one.
    const AdapterIdentity& Identity() const { return identity_; }

private:
    void LoseAdapter();
    void LoseController(const QString& why);
    // A silence long enough to doubt the controller: one TesterPresent tells.
    void StartConfirm();
    Task<void> Confirm();
    // Opens the adapter again: the same adapter under whatever name it has now, never another
    // device on its old name. False while it is not there or will not open.
    bool Reopen();
    void ReportOpenFailure(const PortFailure& failure);
    void StartAttempt();
    Task<void> Attempt();
    void EndAttempt(bool success, const QStringList& held);
    void NewSession();
    qint64 NowMs() const;

    KwpTransport& link_;
    KwpSession& session_;
    EventLogGate& linkLog_;
    IEventLog& log_;
    Phase phase_ = Phase::Idle;
    int silent_ = 0;   // exchanges in a row with nothing heard from the controller
    int refusals_ = 0; // refusals in a row of requests answered before
    // Requests this session has seen answered positively.
    QSet<QByteArray> answered_;
    bool attemptRunning_ = false;
    bool confirming_ = false;
    bool replayGap_ = false;
    quint64 generation_ = 0; // a try started before the last Stop is abandoned
    qint64 lastAttemptMs_ = 0;
    QString lastAttemptFailure_;
    // Tries after an unanswered StartCommunication alternate with the wake-up.
    bool alternate_ = false;
    bool wakeUpNext_ = false;
    std::function<void(bool)> probeHook_;
    AdapterRoots roots_;
    AdapterIdentity identity_;
    QString portName_;        // the port name the session was started on
    PortFailure openFailure_; // why the returning device last failed to open
    std::unique_ptr<BackgroundLook> look_;
};
