/*
 * Runs the KWP2000 session services over KwpTransport: each service sends one request through
 * KwpQuery, checks the returned payload's length and bytes, and logs one session-log row when they
 * differ from what is expected. Connect opens the port, readies any framing adapter, then repeats
 * StartSessionOnce for up to kConnectRetryMs, switching to alternating wake-up tries once
 * StartCommunication has gone unanswered, and probes the engine record's layout on success.
 * connecting_ and cancelled_ are shared by Connect and CancelConnect; the cancel flag is looked at
 * after each try. Both Disconnect and a Connect given up after success close the session through
 * StopServices before the port.
 */
#include "link/protocol/KwpSession.h"

#include "common/Clock.h"
#include "link/diagnosis/PortFailure.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/AdapterProtocol.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

namespace {
QString Num(int n) {
    return QString::number(n);
}
} // namespace

KwpSession::KwpSession(KwpTransport& link)
    : link_(link), speedText_([] { return QStringLiteral("10400"); }) {}

// Any other text gives 0x00; for example "38400" gives 0x26, the third byte of the 0x10 0x81
// request.
quint8 KwpSession::SpeedByte(const QString& speedText) {
    if (speedText == QLatin1String("10400"))
        return 0x0A;
    if (speedText == QLatin1String("38400"))
        return 0x26;
    if (speedText == QLatin1String("57600"))
        return 0x39;
    return 0x00;
}

// An adapter that frames requests itself does its own wake-up; on the plain line the break
// condition holds the line low between the idle and high waits.
Task<void> KwpSession::WakeUp() {
    if (AdapterProtocol* adapter = link_.Adapter()) {
        co_await adapter->WakeUp();
        co_return;
    }
    TCommPortDriver& port = link_.Port();
    co_await link_.WaitMs(kWakeUpIdleMs);
    port.SetBreak(true);
    co_await link_.WaitMs(kWakeUpLowMs);
    port.SetBreak(false);
    co_await link_.WaitMs(kWakeUpHighMs);
}

Task<bool> KwpSession::StartCommunicationAfterWakeUp() {
    co_await WakeUp();
    co_return co_await StartCommunication();
}

// The flush also drops the adapter's echo of a wake-up's low line.
Task<bool> KwpSession::StartCommunication() {
    if (!link_.Port().FlushBuffers())
        link_.Log().LogEvent(QStringLiteral("Query"),
                             QStringLiteral("FlushBuffers: Ошибка очистки RX/TX|"), ekError);
    // KwpQuery returns a positive answer without its service identifier, so p holds just the two
    // bytes after it, and is empty for silence or a refusal.
    const QByteArray p = co_await link_.KwpQuery(0x81);
    {
        using Outcome = ExchangeRecord::Outcome;
        // An empty payload does not tell silence from a refusal, so the outcome of the exchange
        // just done decides; Connect reads unanswered_ to start alternating with the wake-up.
        const Outcome outcome = link_.LastExchange().outcome;
        unanswered_ = outcome == Outcome::NoAnswer || outcome == Outcome::NoEcho;
    }
    if (p.size() != 2) {
        link_.Log().LogEvent(QStringLiteral("Startcommunication"),
                             QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 2|"),
                             ekError);
        co_return false;
    }
    // Any other pair is logged with both bytes in decimal.
    if (quint8(p[0]) == 0x6B && quint8(p[1]) == 0x8F)
        co_return true;
    link_.Log().LogEvent(
        QStringLiteral("Startcommunication"),
        QStringLiteral("Неподдерживаемые тип заголовка и временный параметр обмена: ") +
            Num(quint8(p[0])) + QLatin1Char(' ') + Num(quint8(p[1])) +
            QStringLiteral("|Должно быть: 6B 8F|"),
        ekError);
    co_return false;
}

Task<bool> KwpSession::StartDiagnosticSession() {
    const QByteArray p = co_await link_.KwpQuery(0x10, 0x81, SpeedByte(speedText_()));
    // The positive payload is the echoed 0x81 alone; only then is DiagSessionActive set, which
    // StopDiagnosticSession and ProbeRecordLayout rely on.
    if (p.size() == 1 && quint8(p[0]) == 0x81) {
        link_.State().DiagSessionActive = true;
        co_return true;
    }
    // A payload of length zero, as for no answer or a refusal, falls to the length row.
    if (p.size() == 1)
        link_.Log().LogEvent(QStringLiteral("StartDiagnosticSession"),
                             QStringLiteral("неверный ответ: ") + Num(quint8(p[0])) +
                                 QStringLiteral("|Должно быть: 81|"),
                             ekError);
    else
        link_.Log().LogEvent(QStringLiteral("StartDiagnosticSession"),
                             QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 1|"),
                             ekError);
    co_return false;
}

Task<bool> KwpSession::TesterPresent() {
    const QByteArray p = co_await link_.KwpQuery(0x3E, 0x01);
    // KwpQuery also returns an empty payload for a missing or negative answer, so those give true
    // here as well.
    if (p.isEmpty())
        co_return true;
    link_.Log().LogEvent(QStringLiteral("TesterPresents"),
                         QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                             QStringLiteral("|Должно быть: 0|"),
                         ekError);
    co_return false;
}

Task<void> KwpSession::StopDiagnosticSession() {
    // No 0x20 goes out when no session was started, as after a failed connection attempt.
    if (!link_.State().DiagSessionActive)
        co_return;
    const QByteArray p = co_await link_.KwpQuery(0x20);
    if (p.isEmpty()) {
        // The flag is cleared only on an empty payload; any other reply leaves it set.
        link_.State().DiagSessionActive = false;
        co_return;
    }
    link_.Log().LogEvent(QStringLiteral("StopDiagnosticSession"),
                         QStringLiteral("Неверная длина ответа: ") + Num(p.size()) +
                             QStringLiteral("|Должно быть: 0|"),
                         ekError);
}

Task<void> KwpSession::StopCommunication() {
    const QByteArray p = co_await link_.KwpQuery(0x82);
    if (!p.isEmpty())
        link_.Log().LogEvent(QStringLiteral("StopCommunication"),
                             QStringLiteral("Неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 0|"),
                             ekError);
}

bool KwpSession::OpenPort() {
    TCommPortDriver& port = link_.Port();
    // An already open port is used as it is, without the failure lookup.
    if (port.Connected())
        return true;
    if (port.Connect())
        return true;
    // Once per try by hand: a few milliseconds to name who holds the device.
    port.LookCloserAtFailure();
    link_.Log().LogEvent(QStringLiteral("Port"), PortFailureText(port.Failure()), ekError);
    return false;
}

Task<bool> KwpSession::StartSessionOnce(bool wakeUp) {
    // One co_await a statement: the compiler mishandles them inside || and ?:.
    bool started = false;
    if (wakeUp)
        started = co_await StartCommunicationAfterWakeUp();
    else
        started = co_await StartCommunication();
    if (!started)
        co_return false;
    const bool session = co_await StartDiagnosticSession();
    if (!session)
        co_return false;
    link_.State().ConnectStartTime = link_.Clock().TimeOfDay();
    // Its result is not used: the session counts as up once StartDiagnosticSession succeeded.
    co_await TesterPresent();
    co_return true;
}

Task<void> KwpSession::ProbeRecordLayout() {
    LinkState& s = link_.State();
    // QueryBusy is set by KwpQuery for the exchange in progress; the probe then does nothing and
    // the layout flag keeps its value.
    if (!s.DiagSessionActive || s.QueryBusy)
        co_return;
    const QByteArray payload = co_await link_.KwpQuery(0x21, 0x01);
    const std::optional<bool> known = layoutSource_ ? layoutSource_() : std::nullopt;
    // Without a source, any length but 35 means Россия-83: no answer gives an empty payload, size
    // 0, so IsRussia83 becomes true.
    s.IsRussia83 = known ? *known : payload.size() != 35;
}

Task<bool> KwpSession::Connect(std::function<void()> applySettings,
                               std::function<void(bool)> aroundProbe) {
    TCommPortDriver& port = link_.Port();
    // Reset on each call so a CancelConnect from an earlier attempt does not stop this one.
    cancelled_ = false;
    connecting_ = true;
    if (!port.Connected() && applySettings)
        applySettings();
    if (!OpenPort()) {
        connecting_ = false;
        co_return false;
    }
    const bool ready = co_await PrepareAdapter();
    if (!ready) {
        connecting_ = false;
        // An adapter that fails to start leaves the port closed again.
        port.Disconnect();
        co_return false;
    }
    IClock& clock = link_.Clock();
    const qint64 t0 = clock.TickMs();
    bool success = false;
    // The first try is plain; once the controller has left one unanswered, the tries
    // alternate with the wake-up, for a controller that answers only after it.
    bool wakeUp = false;
    bool alternate = false;
    // Ten seconds of a controller that refuses the same way are one row of each kind.
    struct RowsOnceWhileTrying {
        KwpTransport& link;
        // The guard turns row repetition back on at every way out of the block, the break
        // included.
        explicit RowsOnceWhileTrying(KwpTransport& l) : link(l) { link.RowsOnceOnly(true); }
        ~RowsOnceWhileTrying() { link.RowsOnceOnly(false); }
    };
    {
        const RowsOnceWhileTrying once(link_);
        do {
            const qint64 tryStart = clock.TickMs();
            success = co_await StartSessionOnce(wakeUp);
            // Once set, alternate stays set; traced: try 1 plain and unanswered, then try 2 with
            // wake-up, try 3 plain, try 4 with wake-up, and so on.
            alternate = alternate || unanswered_;
            wakeUp = alternate && !wakeUp;
            // A line that went away (unplugged, failing) cannot come back within the tries.
            if (clock.TickMs() - t0 > kConnectRetryMs || cancelled_ || port.LineLost())
                break;
            // Tries come no closer than the query interval: a dongle answers a refusal at
            // once, and the controller should not be hammered.
            const qint64 leftMs = qint64(link_.IntervalMs()) - (clock.TickMs() - tryStart);
            // For example, an interval of 220 ms and a try that took 150 ms give a 70 ms wait
            // before the next try.
            if (!success && leftMs > 0)
                co_await link_.WaitMs(int(leftMs));
        } while (!success && !cancelled_);
    }

    if (success && !cancelled_) {
        if (aroundProbe)
            aroundProbe(false);
        co_await ProbeRecordLayout();
        if (aroundProbe)
            aroundProbe(true);
    }
    connecting_ = false;
    if (success && !cancelled_)
        co_return true;
    // A session that came up just as the user gave up is closed as a disconnection closes it:
    // the controller must not be left in a session nobody keeps alive.
    if (success)
        co_await StopServices();
    // Cleared here even when StopDiagnosticSession could not clear it, since the port is closed
    // next.
    link_.State().DiagSessionActive = false;
    port.Disconnect();
    co_return false;
}

void KwpSession::CancelConnect() {
    // Ignored when no connection is under way, so a later Connect is not cancelled by it.
    if (connecting_)
        cancelled_ = true;
}

Task<void> KwpSession::StopServices() {
    co_await StopDiagnosticSession();
    co_await StopCommunication();
}

Task<void> KwpSession::Disconnect() {
    // A closed port sends nothing and reports no Disconnected event.
    if (!link_.Port().Connected())
        co_return;
    co_await StopServices();
    link_.Port().Disconnect();
    // Observers learn of the disconnection only after the port is closed.
    link_.NotifyEvent({LinkEvent::Kind::Disconnected});
}

Task<bool> KwpSession::PrepareAdapter() {
    if (!link_.Adapter())
        co_return true;
    co_return co_await link_.Adapter()->Start();
}

Task<int> KwpSession::AdapterCheck() {
    TCommPortDriver& port = link_.Port();
    if (port.Connected())
        co_return -1;
    if (!OpenPort())
        co_return 0;
    if (AdapterProtocol* adapter = link_.Adapter()) {
        const bool answered = co_await adapter->Check();
        port.Disconnect();
        co_return answered ? 1 : 0;
    }
    port.SendByte(0xFF);
    // Resumed from the event loop, so closing the port here never runs inside its own signal.
    const QByteArray echo = co_await link_.Read(1);
    port.Disconnect();
    // An empty read or a zero byte counts as no adapter.
    co_return !echo.isEmpty() && echo.at(0) != 0 ? 1 : 0;
}
