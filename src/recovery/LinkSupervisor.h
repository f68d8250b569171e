#pragma once

#include "async/TaskFwd.h"
#include "link/ExchangeObserver.h"

#include <QObject>
#include <QString>
#include <functional>

class EventLogGate;
class KwpSession;
class KwpTransport;

// Carries a session through the everyday troubles of a garage: the adapter pulled out (or its
// USB connection dropping) and the controller going away with the ignition. Either ends the
// session at once with one row in the session log, so no page polls into the void; then the
// supervisor watches for the adapter (one short open per main-timer tick) and tries to reopen
// the session every few seconds, while the window goes on, until the controller answers and
// polling resumes by itself.
class LinkSupervisor : public QObject, public IExchangeObserver {
    Q_OBJECT
public:
    enum class Phase {
        Idle,           // no session of ours to look after
        Watching,       // a session is up; its exchanges are watched
        AdapterLost,    // the port went away; waiting for the device to come back
        ControllerLost, // the port is open, the controller does not answer or has no session
    };

    // Exchanges in a row without an answer, or refused for want of a session, before the
    // controller counts as gone.
    static constexpr int kMissesForLoss = 3;
    static constexpr int kAttemptEveryMs = 2000;

    LinkSupervisor(KwpTransport& link, KwpSession& session, EventLogGate& log,
                   QObject* parent = nullptr);
    ~LinkSupervisor() override;

    // Called with false before a reconnection's probe and true after it, as the connection
    // does around its own (the main timer's period starts afresh with the session).
    void SetProbeHook(std::function<void(bool)> hook) { probeHook_ = std::move(hook); }

    // A session has come up by hand: watch it.
    void SessionStarted();
    // The user connects or disconnects by hand: no more watching, and a try under way ends.
    void Stop();
    // Once per main-timer tick.
    void Tick();

    void ExchangeDone(const ExchangeRecord& exchange) override;

    Phase GetPhase() const { return phase_; }
    bool Recovering() const {
        return phase_ == Phase::AdapterLost || phase_ == Phase::ControllerLost;
    }
    bool AttemptRunning() const { return attemptRunning_; }

private:
    void LoseAdapter();
    void LoseController(const QString& why);
    void StartAttempt();
    Task<void> Attempt();
    void EndAttempt(bool success, const QStringList& held);
    qint64 NowMs() const;

    KwpTransport& link_;
    KwpSession& session_;
    EventLogGate& log_;
    Phase phase_ = Phase::Idle;
    int misses_ = 0;
    bool attemptRunning_ = false;
    quint64 generation_ = 0; // a try started before the last Stop is abandoned
    qint64 lastAttemptMs_ = 0;
    QString lastAttemptFailure_;
    std::function<void(bool)> probeHook_;
};
