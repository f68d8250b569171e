#include "link/KwpTransport.h"

#include "common/Clock.h"
#include "common/Cp1251.h"
#include "link/EventLog.h"
#include "link/LinkState.h"
#include "link/TCommPortDriver.h"
#include "link/TrafficHistory.h"

#include <QTimer>

#include <algorithm>

namespace {
constexpr quint8 kEcuAddress = 0x10;
constexpr quint8 kTesterAddress = 0xF1;
constexpr int kDefaultIntervalMs = 220;
} // namespace

KwpTransport::KwpTransport(TCommPortDriver& port, IClock& clock, LinkState& state, IEventLog& log,
                           ITrafficHistory& history)
    : port_(port), clock_(clock), state_(state), log_(log), history_(history),
      interval_([] { return double(kDefaultIntervalMs); }) {}

void KwpTransport::Report(const char* source, const QString& message) {
    // Once the adapter has gone, every further step fails the same way; whoever watches the
    // line reports the loss itself, once.
    if (port_.LineLost())
        return;
    log_.LogEvent(QString::fromLatin1(source), message, ekError);
}

void KwpTransport::RemoveObserver(IExchangeObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void KwpTransport::NotifyEvent(const LinkEvent& event) {
    if (observers_.empty())
        return;
    LinkEvent e = event;
    if (e.atUs < 0)
        e.atUs = clock_.NowUs();
    const bool session =
        e.kind == LinkEvent::Kind::Connected || e.kind == LinkEvent::Kind::Reconnected;
    if (session && e.port.isEmpty())
        e.port = PortLabel(port_.PortName());
    if (session && e.standard.isEmpty())
        e.standard = state_.IsRussia83 ? QStringLiteral("Россия-83") : QStringLiteral("Евро-II");
    const auto observers = observers_;
    for (IExchangeObserver* o : observers)
        o->LinkEventHappened(e);
}

void KwpTransport::Notify(const QByteArray& request, qint64 sentUs, bool echoFailed, bool silent,
                          const QByteArray& response) {
    if (observers_.empty())
        return;
    using Outcome = ExchangeRecord::Outcome;
    ExchangeRecord r{request, Outcome::Answer, response, silent, sentUs};
    switch (frameEnd_) {
    case FrameEnd::Whole:
        break;
    case FrameEnd::Nothing:
        r.outcome = echoFailed ? Outcome::NoEcho : Outcome::NoAnswer;
        break;
    case FrameEnd::Cut:
        r.outcome = Outcome::Cut;
        r.answer = frameData_;
        break;
    case FrameEnd::BadChecksum:
        r.outcome = Outcome::BadChecksum;
        break;
    }
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    for (IExchangeObserver* o : observers)
        o->ExchangeDone(r);
}

// ---- the link's turn -------------------------------------------------------------------------

void LinkTurn::Release() {
    if (KwpTransport* link = std::exchange(link_, nullptr))
        link->ReleaseTurn();
}

bool KwpTransport::TryTake(LinkTurn& turn) {
    if (turnHeld_ || closing_)
        return false;
    turnHeld_ = true;
    turn = LinkTurn(this);
    return true;
}

bool KwpTransport::TurnAwaiter::await_ready() {
    if (link.closing_ && !evenWhenClosing)
        return true;
    if (link.turnHeld_)
        return false;
    link.turnHeld_ = true;
    return true;
}

LinkTurn KwpTransport::TurnAwaiter::await_resume() {
    return link.closing_ && !evenWhenClosing ? LinkTurn() : LinkTurn(&link);
}

// The next in line gets the turn straight away, so no poll slips in between; it goes on from
// the event loop, so a long line of commands does not pile up on one stack.
void KwpTransport::ReleaseTurn() {
    if (waiters_.empty()) {
        turnHeld_ = false;
        if (turnFree_ && !closing_)
            turnFree_();
        return;
    }
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

void KwpTransport::Close() {
    closing_ = true;
    while (!waiters_.empty()) {
        const std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        next.resume();
    }
}

// ---- exchanges --------------------------------------------------------------------------

namespace {
struct Sleep {
    IClock& clock;
    qint64 us;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
        return !clock.SleepAsync(us, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

// The exchange must take at least the interval; the window goes on meanwhile.
Task<void> KwpTransport::WaitMs(int ms) {
    if (ms <= 0)
        co_return;
    const qint64 until = clock_.NowUs() + qint64(ms) * 1000;
    for (qint64 left = until - clock_.NowUs(); left > 0; left = until - clock_.NowUs())
        co_await Sleep{clock_, left};
}

bool KwpTransport::ByteAwaiter::await_suspend(std::coroutine_handle<> h) {
    const std::optional<ByteRead> now = port.ReadByteAsync([this, h](ByteRead r) {
        result = r;
        h.resume();
    });
    if (!now)
        return true;
    result = *now;
    return false;
}

void KwpTransport::SendFrame(const QByteArray& data) {
    history_.AddTransmit(QStringLiteral("- start transmiting - "));
    const quint8 format = quint8(0x80 + data.size());
    if (!port_.SendByte(format)) {
        Report("SendByte", QStringLiteral("Ошибка передачи блока данных формата сообщения|"));
        return;
    }
    if (!port_.SendByte(kEcuAddress)) {
        Report("SendByte", QStringLiteral("Ошибка передачи блока данных байта адреса приемника|"));
        return;
    }
    if (!port_.SendByte(kTesterAddress)) {
        Report("SendByte", QStringLiteral("Ошибка передачи блока данных байта адреса источника|"));
        return;
    }
    quint8 sum = quint8(format + kEcuAddress + kTesterAddress);
    history_.AddTransmit(QStringLiteral("sent(cs): ") + Cp1251::Char(sum));
    for (char c : data) {
        const quint8 b = quint8(c);
        if (!port_.SendByte(b)) {
            Report("SendByte", QStringLiteral("Ошибка передачи очередного байта данных|,"));
            return;
        }
        sum = quint8(sum + b);
    }
    if (!port_.SendByte(sum)) {
        Report("SendByte", QStringLiteral("Ошибка передачи контрольной суммы|"));
        return;
    }
    history_.AddTransmit(QStringLiteral("- stop transmiting - "));
}

Task<QByteArray> KwpTransport::ReceiveFrame() {
    history_.AddReceive(QStringLiteral("- start recieving -"));
    state_.ReceiveFailed = true;
    frameEnd_ = FrameEnd::Nothing;
    frameData_.clear();
    QByteArray result;

    ByteRead r = co_await ReadByte();
    if (!r.ok) {
        Report("ReadByte", QStringLiteral("Ошибка получения длины сообщения|"));
        co_return result;
    }
    frameEnd_ = FrameEnd::Cut;
    int length = r.byte & 0x3F;
    quint8 sum = r.byte;
    r = co_await ReadByte();
    if (!r.ok) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса приемника|"));
        co_return result;
    }
    sum = quint8(sum + r.byte);
    r = co_await ReadByte();
    if (!r.ok) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса источника|"));
        co_return result;
    }
    sum = quint8(sum + r.byte);
    if (length == 0) {
        history_.AddReceive(QStringLiteral("len=0, 4byte zagolovok"));
        r = co_await ReadByte();
        if (!r.ok) {
            Report("ReadByte", QStringLiteral("Ошибка получения длины заголовка (4-х байтный)|"));
            co_return result;
        }
        length = r.byte;
        history_.AddReceive(QStringLiteral("len: ") + Cp1251::Char(r.byte));
        sum = quint8(sum + r.byte);
    }
    QByteArray& data = frameData_;
    data.reserve(length);
    for (int i = 0; i < length; ++i) {
        r = co_await ReadByte();
        if (!r.ok) {
            Report("ReadByte", QStringLiteral("Ошибка получения очередого байта данных|"));
            co_return result;
        }
        data.append(char(r.byte));
        sum = quint8(sum + r.byte);
    }
    result = data;
    r = co_await ReadByte();
    if (!r.ok) {
        Report("ReadByte", QStringLiteral("Ошибка получения контрольной суммы данных|"));
        co_return result;
    }
    if (r.byte == sum) {
        state_.ReceiveFailed = false;
        frameEnd_ = FrameEnd::Whole;
        history_.AddReceive(QStringLiteral("- stop recieving -"));
    } else {
        frameEnd_ = FrameEnd::BadChecksum;
        Report("ReadBlock", QStringLiteral("CheckSum ERROR: cs <> b|"));
    }
    co_return result;
}

Task<QByteArray> KwpTransport::KwpQuery(QByteArray request) {
    // Two exchanges at once would mix their frames on the wire: whoever runs exchanges holds
    // the link's turn, so this never happens; if it did, the second sends nothing.
    Q_ASSERT(!exchanging_);
    if (exchanging_)
        co_return QByteArray();
    exchanging_ = true;
    state_.QueryBusy = true;
    const qint64 sentUs = clock_.NowUs();
    SendFrame(request);
    co_await WaitMs(int(interval_()));
    const QByteArray echo = co_await ReceiveFrame();
    const bool echoHeard = frameEnd_ != FrameEnd::Nothing;
    const bool echoFailed = state_.ReceiveFailed || echo != request;
    if (echoFailed)
        Report("Query", QStringLiteral("Нет ответа от адаптера|Проверьте подключение адаптера|."));
    const QByteArray response = co_await ReceiveFrame();
    // Frames are read by their length fields alone, so after a stray byte or a broken frame the
    // rest would be taken for the next echo, and every exchange after it would be off by the
    // same bytes. Whatever is still waiting now belongs to no request.
    if (echoFailed || state_.ReceiveFailed)
        port_.FlushBuffers();
    state_.QueryBusy = false;
    exchanging_ = false;
    Notify(request, sentUs, echoFailed, !echoHeard && frameEnd_ == FrameEnd::Nothing, response);

    if (response.isEmpty() || request.isEmpty())
        co_return QByteArray();
    const quint8 first = quint8(response.at(0));
    if (first == (quint8(request.at(0)) | 0x40))
        co_return response.mid(1);
    if (first != 0x7F)
        history_.AddError(QStringLiteral("Несоответствие первого байта"));
    co_return QByteArray();
}
