#include "recovery/LinkSupervisor.h"

#include "async/Task.h"

#include "common/Clock.h"
#include "link/EventLogGate.h"
#include "link/KwpSession.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/PortFailure.h"
#include "link/TCommPortDriver.h"

namespace {

enum class Miss { None, Silent, NoSession };

// The controller is silent while the adapter echoes (ignition off), or nothing at all comes
// back (the adapter's plug is out of the car). A controller that restarted has forgotten the
// session and refuses the data services: conditions not correct (0x22), or not supported in
// the active session (0x80). Noise and broken frames show a controller that is there.
Miss MissOf(const ExchangeRecord& e) {
    using Outcome = ExchangeRecord::Outcome;
    if (e.outcome == Outcome::NoAnswer || e.silent)
        return Miss::Silent;
    if (e.outcome == Outcome::Answer && e.answer.size() >= 3 && quint8(e.answer.at(0)) == 0x7F) {
        const quint8 code = quint8(e.answer.at(2));
        if (code == 0x22 || code == 0x80)
            return Miss::NoSession;
    }
    return Miss::None;
}

const QString kComesBack =
    QStringLiteral("Kelvo восстановит сессию сам, когда контроллер ответит|");

} // namespace

LinkSupervisor::LinkSupervisor(KwpTransport& link, KwpSession& session, EventLogGate& log,
                               QObject* parent)
    : QObject(parent), link_(link), session_(session), log_(log) {
    link_.AddObserver(this);
}

LinkSupervisor::~LinkSupervisor() {
    Stop();
    link_.RemoveObserver(this);
}

qint64 LinkSupervisor::NowMs() const {
    return link_.Clock().TickMs();
}

void LinkSupervisor::SessionStarted() {
    Stop();
    phase_ = Phase::Watching;
}

void LinkSupervisor::Stop() {
    // A try under way ends after its exchange in progress, quietly.
    ++generation_;
    attemptRunning_ = false;
    phase_ = Phase::Idle;
    misses_ = 0;
    lastAttemptFailure_.clear();
}

void LinkSupervisor::ExchangeDone(const ExchangeRecord& exchange) {
    // A try judges its own exchanges; outside a watched session there is nothing to judge.
    if (AttemptRunning() || phase_ != Phase::Watching)
        return;
    if (link_.Port().LineLost()) {
        LoseAdapter();
        return;
    }
    if (!link_.State().DiagSessionActive) {
        misses_ = 0;
        return;
    }
    const Miss miss = MissOf(exchange);
    if (miss == Miss::None) {
        misses_ = 0;
        return;
    }
    if (++misses_ < kMissesForLoss)
        return;
    LoseController(miss == Miss::Silent
                       ? QStringLiteral("Контроллер не ответил на ") + QString::number(misses_) +
                             QStringLiteral(" запроса подряд (зажигание выключено?)|")
                       : QStringLiteral("Контроллер отвечает отказом: сессия закрыта "
                                        "(контроллер перезапущен?)|"));
}

void LinkSupervisor::LoseAdapter() {
    phase_ = Phase::AdapterLost;
    misses_ = 0;
    lastAttemptFailure_.clear();
    link_.State().DiagSessionActive = false;
    log_.LogEvent(QStringLiteral("Adapter"),
                  PortFailureText(link_.Port().Failure()) +
                      QStringLiteral("|Kelvo подключится снова сам, когда адаптер появится|"),
                  ekError);
    link_.NotifyEvent({LinkEvent::Kind::AdapterLost, PortFailureText(link_.Port().Failure())});
}

void LinkSupervisor::LoseController(const QString& why) {
    phase_ = Phase::ControllerLost;
    misses_ = 0;
    lastAttemptFailure_.clear();
    lastAttemptMs_ = NowMs();
    link_.State().DiagSessionActive = false;
    log_.LogEvent(QStringLiteral("Controller"), why + kComesBack, ekError);
    link_.NotifyEvent({LinkEvent::Kind::ControllerLost, why});
}

void LinkSupervisor::Tick() {
    TCommPortDriver& port = link_.Port();
    switch (phase_) {
    case Phase::Idle:
        return;
    case Phase::Watching:
        if (port.LineLost())
            LoseAdapter();
        else if (!port.Connected())
            phase_ = Phase::Idle; // closed by the user on the test page
        return;
    case Phase::AdapterLost:
        // One short open a tick: a missing device fails at once, without a row.
        if (AttemptRunning() || (!port.Connected() && !port.Connect()))
            return;
        StartAttempt();
        return;
    case Phase::ControllerLost:
        if (AttemptRunning() || NowMs() - lastAttemptMs_ < kAttemptEveryMs)
            return;
        StartAttempt();
        return;
    }
}

void LinkSupervisor::StartAttempt() {
    lastAttemptMs_ = NowMs();
    Attempt();
}

// The usual connection procedure, run while the window goes on. Its failed steps' rows are held
// back; the try as a whole adds at most one.
Task<void> LinkSupervisor::Attempt() {
    const quint64 generation = generation_;
    attemptRunning_ = true;
    LinkTurn turn = co_await link_.Take();
    // Stopped by the user, or the program is closing.
    const bool closing = !turn;
    auto abandoned = [&] { return generation != generation_ || closing; };
    if (abandoned())
        co_return;
    log_.Hold();
    auto goOn = [&](bool ok) { return ok && !abandoned() && !link_.Port().LineLost(); };
    // An adapter that frames requests itself is set up again on a port opened again.
    bool ok = goOn(co_await session_.PrepareAdapter());
    if (ok)
        ok = goOn(co_await session_.StartCommunication());
    if (ok)
        ok = goOn(co_await session_.StartDiagnosticSession());
    if (ok) {
        link_.State().ConnectStartTime = link_.Clock().TimeOfDay();
        co_await session_.TesterPresent();
        ok = goOn(true);
    }
    if (ok) {
        if (probeHook_)
            probeHook_(false);
        co_await session_.ProbeRecordLayout();
        ok = goOn(true);
        if (probeHook_)
            probeHook_(true);
    }
    const QStringList held = log_.Release();
    turn.Release();
    if (!abandoned())
        EndAttempt(ok, held);
}

void LinkSupervisor::EndAttempt(bool success, const QStringList& held) {
    attemptRunning_ = false;
    if (success && !link_.Port().LineLost()) {
        phase_ = Phase::Watching;
        misses_ = 0;
        lastAttemptFailure_.clear();
        link_.NotifyEvent({LinkEvent::Kind::Reconnected});
        return;
    }
    link_.State().DiagSessionActive = false;
    if (link_.Port().LineLost()) {
        if (phase_ != Phase::AdapterLost)
            LoseAdapter();
        return;
    }
    phase_ = Phase::ControllerLost;
    // Each failed try adds at most one row, and only when it failed otherwise than the last.
    const QString failure = held.isEmpty() ? QString() : held.first();
    if (failure != lastAttemptFailure_) {
        lastAttemptFailure_ = failure;
        log_.LogEvent(QStringLiteral("Reconnect"),
                      QStringLiteral("Сессия пока не восстановлена: ") + failure, ekWarning);
    }
}
