/*
 * Wraps one DiagnosticLink so that each session step runs only while holding the transport's turn
 * (a LinkTurn), which keeps connecting, disconnecting, the adapter check, closing and the periodic
 * TesterPresent from interleaving on the line. Connect, Disconnect and Close stop the supervisor
 * first; a successful Connect hands the session to it before releasing the turn. The text helpers
 * add the port's own failure to the error boxes.
 */
#include "recovery/LinkConnection.h"

#include "async/Task.h"
#include "link/protocol/DiagnosticLink.h"
#include "recovery/LinkSupervisor.h"

LinkConnection::LinkConnection(DiagnosticLink& link, QObject* parent)
    : QObject(parent), link_(link),
      supervisor_(std::make_unique<LinkSupervisor>(link.Transport(), link.Session(),
                                                   link.LinkRows(), link.SessionLog())) {
    // probeHook_ is read at each call, so a hook set or cleared after construction still reaches
    // the supervisor's tries.
    supervisor_->SetProbeHook([this](bool on) {
        if (probeHook_)
            probeHook_(on);
    });
}

// The supervisor stops watching before the link it watches goes.
LinkConnection::~LinkConnection() = default;

void LinkConnection::SetProbeHook(std::function<void(bool)> hook) {
    probeHook_ = std::move(hook);
}

bool LinkConnection::Connecting() const {
    return link_.Session().Connecting();
}

bool LinkConnection::Closing() const {
    return link_.Transport().Closing();
}

bool LinkConnection::SessionUp() const {
    return link_.Port().Connected() && link_.State().DiagSessionActive;
}

Task<LinkConnection::Outcome> LinkConnection::Connect(std::function<void()> started) {
    // Stopping bumps the supervisor's generation, so a reconnection try under way ends after its
    // exchange without reporting.
    supervisor_->Stop();
    // Busy is returned before cancelled_ is reset, so a CancelConnect aimed at the running
    // connection is not undone.
    if (Connecting())
        co_return Outcome::Busy;
    // A CancelConnect made before this call does not affect this connection.
    cancelled_ = false;
    if (started)
        started();
    KwpTransport& transport = link_.Transport();
    KwpSession& session = link_.Session();
    // With an empty turn the session is never tried, and the outcome checks below choose between
    // Cancelled and Failed.
    LinkTurn turn = co_await transport.Take();
    bool ok = false;
    if (turn && !cancelled_)
        ok = co_await session.Connect([this] { link_.ApplyToPort(); },
                                      [this](bool on) {
                                          if (probeHook_)
                                              probeHook_(on);
                                      });
    // Watching starts with the session up, before anyone else gets the link.
    if (ok) {
        transport.NotifyEvent({LinkEvent::Kind::Connected});
        supervisor_->SessionStarted();
    }
    turn.Release();
    if (ok)
        co_return Outcome::Connected;
    // Closing or any cancellation outranks Failed, so no error box follows a connection that was
    // given up.
    if (Closing() || cancelled_ || session.ConnectCancelled())
        co_return Outcome::Cancelled;
    co_return Outcome::Failed;
}

void LinkConnection::CancelConnect() {
    // The flag covers the wait for the turn, before the session's own connect starts; the
    // session's cancel covers its exchange in progress.
    cancelled_ = true;
    link_.Session().CancelConnect();
}

Task<void> LinkConnection::Disconnect() {
    supervisor_->Stop();
    LinkTurn turn = co_await link_.Transport().Take();
    if (turn)
        co_await link_.Session().Disconnect();
}

Task<LinkConnection::AdapterCheckResult> LinkConnection::AdapterCheck() {
    LinkTurn turn = co_await link_.Transport().Take();
    if (!turn)
        co_return AdapterCheckResult{};
    // found is expected to be 1 or 0; any other value yields the default result (-1, no message).
    const int found = co_await link_.Session().AdapterCheck();
    turn.Release();
    // An adapter that names itself (an ELM327) says so, or why it did not answer, below; a
    // port that did not open says why itself.
    const QString detail = link_.Adapter() ? link_.Adapter()->CheckDetail() : QString();
    const QString below = detail.isEmpty() ? QString() : QLatin1Char('\n') + detail;
    const QString failed = QStringLiteral("Ошибка при обнаружении адаптера.");
    // For example, found 0 with no port failure and the detail "X" gives "Ошибка при обнаружении
    // адаптера.\nX"; if the port failed, the port's reason replaces the detail.
    if (found == 1)
        co_return AdapterCheckResult{1, QStringLiteral("Адаптер обнаружен.") + below};
    if (found == 0)
        co_return AdapterCheckResult{0, link_.Port().Failure().IsFailure() || below.isEmpty()
                                            ? WithPortReason(failed)
                                            : failed + below};
    co_return AdapterCheckResult{};
}

Task<void> LinkConnection::Close() {
    supervisor_->Stop();
    CancelConnect();
    // Commands still waiting for the link are dropped; the exchange under way ends first.
    KwpTransport& transport = link_.Transport();
    // Closing before taking the turn drops the queued commands; evenWhenClosing lets the final
    // disconnect still get the link.
    transport.Close();
    LinkTurn turn = co_await transport.Take(/*evenWhenClosing=*/true);
    if (turn)
        co_await link_.Session().Disconnect();
}

// The tick sees the link as the exchange under way left it (the caller waits for a held turn).
Task<void> LinkConnection::Tick(bool othersIdle) {
    supervisor_->Tick();
    if (!SessionUp())
        co_return;
    LinkState& state = link_.State();
    state.OtherTimersIdle = othersIdle;
    LinkTurn turn;
    // TryTake does not wait: when the link is held, this tick's TesterPresent is skipped.
    if (!state.QueryBusy && othersIdle && link_.Transport().TryTake(turn))
        co_await link_.Session().TesterPresent();
}

QString LinkConnection::ConnectFailureText() const {
    return WithPortReason(
        QStringLiteral("Ошибка установки связи с контроллером. Проверьте адаптер, его подключение "
                       "и отсутствие программ, работающих с портом ") +
        link_.Port().PortName() + QLatin1Char('.'));
}

QString LinkConnection::WithPortReason(const QString& text) const {
    const PortFailure failure = link_.Port().Failure();
    return failure.IsFailure() ? text + QLatin1Char('\n') + PortFailureText(failure) : text;
}
