#include "recovery/LinkSupervisor.h"

#include "async/Task.h"

#include "common/Clock.h"
#include "link/diagnosis/BackgroundLook.h"
#include "link/diagnosis/HostSystemView.h"
#include "link/lines/SerialDevicePaths.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLogGate.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

#include <QFileInfo>

namespace {

const QString kComesBack =
    QStringLiteral("Kelvo восстановит сессию сам, когда контроллер ответит|");

bool Positive(const ExchangeRecord& e) {
    return e.outcome == ExchangeRecord::Outcome::Answer && !e.answer.isEmpty() &&
           !e.request.isEmpty() && quint8(e.answer.at(0)) == (quint8(e.request.at(0)) | 0x40);
}

bool Refused(const ExchangeRecord& e) {
    return e.outcome == ExchangeRecord::Outcome::Answer && !e.answer.isEmpty() &&
           quint8(e.answer.at(0)) == 0x7F;
}

// Nothing came back from the controller: the adapter echoed and the controller kept quiet
// (ignition off), or not even the echo came (the adapter's plug is out of the car), or a
// dongle said it could not get the answer ("BUS BUSY", "FB ERROR"). A missing echo with an
// answer behind it is the adapter's fault, not the controller's.
bool Unheard(const ExchangeRecord& e) {
    return e.outcome == ExchangeRecord::Outcome::NoAnswer || e.silent || e.adapterError;
}

} // namespace

LinkSupervisor::LinkSupervisor(KwpTransport& link, KwpSession& session, EventLogGate& linkLog,
                               IEventLog& log, QObject* parent)
    : QObject(parent), link_(link), session_(session), linkLog_(linkLog), log_(log),
      look_(std::make_unique<BackgroundLook>(HostSystemView::Instance())) {
    link_.AddObserver(this);
}

LinkSupervisor::~LinkSupervisor() {
    Stop();
    link_.RemoveObserver(this);
}

void LinkSupervisor::SetSystemView(const SystemView& system) {
    look_ = std::make_unique<BackgroundLook>(system);
}

qint64 LinkSupervisor::NowMs() const {
    return link_.Clock().TickMs();
}

void LinkSupervisor::NewSession() {
    silent_ = 0;
    refusals_ = 0;
    answered_.clear();
    lastAttemptFailure_.clear();
    openFailure_ = {};
    alternate_ = false;
    wakeUpNext_ = false;
}

void LinkSupervisor::SessionStarted() {
    Stop();
    phase_ = Phase::Watching;
    // Which adapter this is, so that only it is opened again should it go away.
    portName_ = link_.Port().PortName();
    const QString device = SerialDevicePaths::DeviceFor(portName_);
    identity_ =
        device.startsWith(QLatin1Char('/')) ? IdentifyAdapter(device, roots_) : AdapterIdentity{};
}

void LinkSupervisor::Stop() {
    // A try under way ends after its exchange in progress, quietly.
    ++generation_;
    attemptRunning_ = false;
    confirming_ = false;
    replayGap_ = false;
    phase_ = Phase::Idle;
    NewSession();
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
        silent_ = refusals_ = 0;
        return;
    }
    if (Positive(exchange)) {
        answered_.insert(exchange.request);
        silent_ = refusals_ = 0;
        return;
    }
    if (Refused(exchange)) {
        // A refusal of this request alone, unless the session answered it before.
        silent_ = 0;
        if (answered_.contains(exchange.request) && ++refusals_ >= kMissesForLoss)
            LoseController(QStringLiteral("Контроллер отвечает отказом на запросы, на которые "
                                          "отвечал: сессия закрыта (контроллер перезапущен?)|"));
        return;
    }
    if (!Unheard(exchange)) {
        silent_ = 0; // a broken answer: the controller is there
        return;
    }
    if (++silent_ >= kMissesForLoss)
        StartConfirm();
}

void LinkSupervisor::StartConfirm() {
    confirming_ = true;
    Confirm();
}

// The pages' requests went unanswered: one TesterPresent, as soon as the link is free, tells a
// controller that is gone from one that let a few requests pass.
Task<void> LinkSupervisor::Confirm() {
    const quint64 generation = generation_;
    const int silent = silent_;
    LinkTurn turn = co_await link_.Take();
    if (!turn || generation != generation_ || phase_ != Phase::Watching) {
        if (generation == generation_)
            confirming_ = false;
        co_return;
    }
    co_await session_.TesterPresent();
    const ExchangeRecord answer = link_.LastExchange();
    if (generation != generation_)
        co_return;
    confirming_ = false;
    if (link_.Port().LineLost()) {
        LoseAdapter();
    } else if (Unheard(answer)) {
        LoseController(QStringLiteral("Контроллер не ответил на ") + QString::number(silent) +
                       QStringLiteral(" запроса подряд и на проверочный TesterPresent "
                                      "(зажигание выключено?)|"));
    } else {
        silent_ = 0;
    }
}

void LinkSupervisor::LoseAdapter() {
    phase_ = Phase::AdapterLost;
    silent_ = refusals_ = 0;
    lastAttemptFailure_.clear();
    openFailure_ = {};
    alternate_ = wakeUpNext_ = false;
    link_.State().DiagSessionActive = false;
    log_.LogEvent(QStringLiteral("Adapter"),
                  PortFailureText(link_.Port().Failure()) +
                      QStringLiteral("|Kelvo подключится снова сам, когда адаптер появится|"),
                  ekError);
    link_.NotifyEvent({LinkEvent::Kind::AdapterLost, PortFailureText(link_.Port().Failure())});
}

void LinkSupervisor::LoseController(const QString& why) {
    phase_ = Phase::ControllerLost;
    silent_ = refusals_ = 0;
    lastAttemptFailure_.clear();
    alternate_ = wakeUpNext_ = false;
    lastAttemptMs_ = NowMs();
    link_.State().DiagSessionActive = false;
    log_.LogEvent(QStringLiteral("Controller"), why + kComesBack, ekError);
    link_.NotifyEvent({LinkEvent::Kind::ControllerLost, why});
}

void LinkSupervisor::ReplayGap(bool inGap, const QString& why) {
    if (inGap == replayGap_)
        return;
    if (!inGap) {
        replayGap_ = false;
        lastAttemptMs_ = NowMs() - kAttemptEveryMs; // back at the next tick
        return;
    }
    if (phase_ != Phase::Watching && phase_ != Phase::ControllerLost)
        return;
    replayGap_ = true;
    ++generation_; // a confirmation or a try under way is the gap's
    attemptRunning_ = confirming_ = false;
    if (phase_ == Phase::Watching) {
        phase_ = Phase::ControllerLost;
        silent_ = refusals_ = 0;
        lastAttemptFailure_.clear();
        link_.State().DiagSessionActive = false;
        log_.LogEvent(QStringLiteral("Replay"),
                      (why.isEmpty() ? QStringLiteral("Контроллер не отвечает") : why) +
                          QStringLiteral("|Так было в записи; сессия вернётся вместе с ней|"),
                      ekWarning);
    }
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
        // One short open a tick.
        if (AttemptRunning() || (!port.Connected() && !Reopen()))
            return;
        StartAttempt();
        return;
    case Phase::ControllerLost:
        if (AttemptRunning())
            return;
        if (port.LineLost()) {
            LoseAdapter();
            return;
        }
        if (!port.Connected()) {
            phase_ = Phase::Idle; // closed by the user on the test page: no more tries
            return;
        }
        if (replayGap_)
            return;
        // Ticks come about a second apart, a little late or early: the second one after a
        // try starts the next.
        if (NowMs() - lastAttemptMs_ >= kAttemptEveryMs - kTickSlackMs)
            StartAttempt();
        return;
    }
}

bool LinkSupervisor::Reopen() {
    TCommPortDriver& port = link_.Port();
    if (!identity_.IsEmpty()) {
        // The same adapter under whatever name it has now (a USB adapter that reset while its
        // old device was held comes back as another ttyUSB); another device that has taken the
        // old name is never opened.
        const QString found = FindAdapter(identity_, roots_);
        if (found.isEmpty())
            return false;
        const QString known =
            QFileInfo(SerialDevicePaths::DeviceFor(portName_)).canonicalFilePath();
        port.SetPortName(known == QFileInfo(found).canonicalFilePath() ? portName_ : found);
    }
    if (port.Connect()) {
        openFailure_ = {};
        return true;
    }
    ReportOpenFailure(port.Failure());
    return false;
}

// A device that is back but does not open is told of once each time the reason changes; what
// holds it is looked for off the window's thread. Missing altogether is no news.
void LinkSupervisor::ReportOpenFailure(const PortFailure& failure) {
    if (failure.SameKind(openFailure_))
        return;
    openFailure_ = failure;
    if (failure.kind == PortFailure::Kind::NotFound || failure.kind == PortFailure::Kind::None)
        return;
    const quint64 generation = generation_;
    look_->Start(failure, [this, generation](const PortFailure& full) {
        if (generation != generation_ || phase_ != Phase::AdapterLost)
            return;
        log_.LogEvent(QStringLiteral("Adapter"),
                      QStringLiteral("Адаптер снова на месте, но порт не открывается: ") +
                          PortFailureText(full) +
                          QStringLiteral("|Kelvo будет пробовать открыть его и дальше|"),
                      ekError);
    });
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
    linkLog_.Hold();
    auto goOn = [&](bool ok) { return ok && !abandoned() && !link_.Port().LineLost(); };
    // An adapter that frames requests itself is set up again on a port opened again.
    bool ok = goOn(co_await session_.PrepareAdapter());
    if (ok) {
        // A controller that has just been switched on again may answer only after the
        // wake-up: once one try went unanswered, the tries alternate with it.
        bool started = false;
        if (wakeUpNext_)
            started = co_await session_.StartCommunicationAfterWakeUp();
        else
            started = co_await session_.StartCommunication();
        alternate_ = alternate_ || session_.StartCommunicationUnanswered();
        wakeUpNext_ = alternate_ && !wakeUpNext_;
        ok = goOn(started);
    }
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
    const QStringList held = linkLog_.Release();
    turn.Release();
    if (!abandoned())
        EndAttempt(ok, held);
}

void LinkSupervisor::EndAttempt(bool success, const QStringList& held) {
    attemptRunning_ = false;
    if (success && !link_.Port().LineLost()) {
        phase_ = Phase::Watching;
        NewSession();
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
