#include "logger/EngineLogger.h"

#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "logger/LoggerLines.h"
#include "recording/LinkRecording.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"

#include <algorithm>

namespace {

// The supervisor's look at the link, as the window's main timer gives it.
constexpr qint64 kTickMs = 1000;
// The longest an idle wait goes without looking whether the logger is being stopped.
constexpr qint64 kIdleStepMs = 250;

// Waits on the clock without holding the thread (a manual clock moves at once).
struct Sleep {
    IClock& clock;
    qint64 us;
    const Lifetime& owner;
    bool await_ready() const noexcept { return us <= 0; }
    bool await_suspend(std::coroutine_handle<> h) {
        return !clock.SleepAsync(us, [h, alive = owner.Token()] {
            if (!alive.expired())
                h.resume();
        });
    }
    void await_resume() const noexcept {}
};

// Lets the event loop run between two polls: on a clock and a line that never make anyone
// wait, the loop would otherwise never give it back.
struct YieldToEventLoop {
    const Lifetime& owner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { ResumeFromEventLoop(owner.Token(), h); }
    void await_resume() const noexcept {}
};

} // namespace

EngineLogger::EngineLogger(LinkConnection& connection, LoggerLines& lines, Options options,
                           const LinkRecording* recording)
    : connection_(connection), lines_(lines), options_(options), recording_(recording),
      rowsOnce_(lines) {
    Link().SetSessionLog(&rowsOnce_);
    lookTimer_.setInterval(1000);
    QObject::connect(&lookTimer_, &QTimer::timeout, &lookTimer_, [this] { Look(); });
}

EngineLogger::~EngineLogger() {
    Link().SetSessionLog(nullptr);
}

DiagnosticLink& EngineLogger::Link() const {
    return connection_.Link();
}

IClock& EngineLogger::Clock() const {
    return connection_.Link().Clock();
}

void EngineLogger::Start() {
    if (!loopDone_ || stopping_)
        return;
    loopDone_ = false;
    nextStatusMs_ = Clock().TickMs() + options_.statusEveryMs;
    lookTimer_.start();
    run_.emplace(Run());
}

Task<void> EngineLogger::Stop() {
    if (stopping_)
        co_return;
    stopping_ = true;
    Look();
    // The connection under way is given up, commands waiting for the link are dropped, and
    // the session is ended after the exchange under way.
    co_await connection_.Close();
    co_await LoopEnd{*this};
    lookTimer_.stop();
    stopped_ = true;
    lines_.Note(QStringLiteral("сеанс закрыт; ") + StatusLine());
}

Task<void> EngineLogger::Run() {
    qint64 nextTickMs = Clock().TickMs() + kTickMs;
    while (!stopping_) {
        Look();
        if (Clock().TickMs() >= nextTickMs) {
            nextTickMs = Clock().TickMs() + kTickMs;
            // Nobody else uses the link: polling keeps the session alive by itself.
            co_await connection_.Tick(/*othersIdle=*/false);
        }
        if (stopping_)
            break;
        if (connection_.SessionUp()) {
            co_await PollOnce();
        } else if (NeedsConnecting()) {
            co_await ConnectOnce();
        } else {
            // The supervisor is bringing the session back: its next look is at the tick.
            co_await Pause(std::clamp<qint64>(nextTickMs - Clock().TickMs(), 1, kIdleStepMs));
        }
        co_await YieldToEventLoop{lifetime_};
    }
    loopDone_ = true;
    if (loopEndWaiter_)
        ResumeFromEventLoop(lifetime_.Token(), std::exchange(loopEndWaiter_, {}));
}

// The link's turn, then the records: only with the session up, as a page polls.
Task<void> EngineLogger::PollOnce() {
    KwpTransport& link = Link().Transport();
    LinkTurn turn = co_await link.Take();
    if (!turn || stopping_ || !connection_.SessionUp())
        co_return;
    const QByteArray engine = co_await link.KwpQuery(0x21, 0x01);
    ++(engine.isEmpty() ? failedPolls_ : engineRecords_);
    if (!options_.adc || stopping_ || !connection_.SessionUp())
        co_return;
    const QByteArray adc = co_await link.KwpQuery(0x21, 0x03);
    ++(adc.isEmpty() ? failedPolls_ : adcRecords_);
}

// Nobody looks after the link: no session was ever up, or the supervisor has let it go.
bool EngineLogger::NeedsConnecting() const {
    return !connection_.Connecting() &&
           connection_.Supervisor().GetPhase() == LinkSupervisor::Phase::Idle;
}

Task<void> EngineLogger::ConnectOnce() {
    // Until a session is up, each row of the tries is said once: a controller that stays
    // silent at every try would otherwise say the same every few seconds until the ignition.
    if (failedConnects_ == 0)
        rowsOnce_.Begin();
    const LinkConnection::Outcome outcome = co_await connection_.Connect();
    if (outcome == LinkConnection::Outcome::Connected) {
        rowsOnce_.End();
        failedConnects_ = 0;
        lastFailureText_.clear();
        co_return;
    }
    if (outcome != LinkConnection::Outcome::Failed || stopping_)
        co_return;
    lastPortFailure_ = Link().Port().Failure().kind;
    // The first failure is said in full; later ones only when they fail otherwise.
    ++failedConnects_;
    const QString text = connection_.ConnectFailureText();
    if (text != lastFailureText_) {
        lastFailureText_ = text;
        lines_.Note(text + QStringLiteral(" Следующая попытка через %1 с; попытки продолжатся "
                                          "до остановки программы.")
                               .arg(options_.retryMs / 1000.0));
    }
    Look();
    co_await Pause(options_.retryMs);
}

Task<void> EngineLogger::Pause(qint64 ms) {
    const qint64 until = Clock().TickMs() + ms;
    for (qint64 left = ms; left > 0 && !stopping_; left = until - Clock().TickMs())
        co_await Sleep{Clock(), std::min(left, kIdleStepMs) * 1000, lifetime_};
}

EngineLogger::State EngineLogger::GetState() const {
    if (stopped_)
        return State::Stopped;
    if (stopping_)
        return State::Stopping;
    if (connection_.SessionUp())
        return State::SessionOpen;
    switch (connection_.Supervisor().GetPhase()) {
    case LinkSupervisor::Phase::AdapterLost:
        return State::AdapterLost;
    case LinkSupervisor::Phase::ControllerLost:
        return State::ControllerLost;
    default:
        break;
    }
    if (failedConnects_ == 0)
        return State::Connecting;
    // Between the tries, what the last one found.
    if (lastPortFailure_ == PortFailure::Kind::None)
        return State::ControllerLost;
    if (lastPortFailure_ == PortFailure::Kind::NotFound ||
        lastPortFailure_ == PortFailure::Kind::Lost)
        return State::AdapterLost;
    return State::PortRefused;
}

QString EngineLogger::StateText(State state) {
    switch (state) {
    case State::Connecting:
        return QStringLiteral("подключение к контроллеру");
    case State::SessionOpen:
        return QStringLiteral("сеанс открыт");
    case State::ControllerLost:
        return QStringLiteral("нет связи с контроллером");
    case State::AdapterLost:
        return QStringLiteral("адаптер отключён");
    case State::PortRefused:
        return QStringLiteral("порт адаптера не открывается");
    case State::Stopping:
        return QStringLiteral("завершение работы");
    case State::Stopped:
        return QStringLiteral("остановлен");
    }
    return {};
}

QString EngineLogger::StatusLine() const {
    QString line = StateText(GetState()) + QStringLiteral("; записей двигателя: ") +
                   QString::number(engineRecords_);
    if (options_.adc)
        line += QStringLiteral("; записей АЦП: ") + QString::number(adcRecords_);
    line += QStringLiteral("; неудачных запросов: ") + QString::number(failedPolls_);
    if (failedConnects_ > 0)
        line +=
            QStringLiteral("; неудачных подключений подряд: ") + QString::number(failedConnects_);
    if (recording_)
        line += QStringLiteral("; обменов в файле записи: ") +
                QString::number(recording_->ExchangesWritten());
    return line;
}

void EngineLogger::Look() {
    const State state = GetState();
    if (state != toldState_) {
        toldState_ = state;
        QString text = QStringLiteral("состояние: ") + StateText(state);
        if (state == State::SessionOpen)
            text += QStringLiteral(" (порт ") + Link().Port().PortName() + QStringLiteral(", ") +
                    (Link().State().IsRussia83 ? QStringLiteral("Россия-83")
                                               : QStringLiteral("Евро-II")) +
                    QLatin1Char(')');
        lines_.Note(text);
    }
    const qint64 now = Clock().TickMs();
    if (stopped_ || now < nextStatusMs_)
        return;
    // A status line late by more than its period (the event loop held up) is not made up for.
    nextStatusMs_ += options_.statusEveryMs;
    if (nextStatusMs_ <= now)
        nextStatusMs_ = now + options_.statusEveryMs;
    lines_.Note(StatusLine());
}
