#include "link/protocol/KwpTransport.h"

#include "common/Clock.h"
#include "common/Cp1251.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/AdapterProtocol.h"
#include "link/protocol/AnswerMatch.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"

#include <algorithm>
#include <utility>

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
    if (deferReports_) {
        deferred_.append({QString::fromLatin1(source), message});
        return;
    }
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

ExchangeRecord::Outcome KwpTransport::FrameOutcome(bool echoFailed) const {
    using Outcome = ExchangeRecord::Outcome;
    switch (frameEnd_) {
    case FrameEnd::Whole:
        return Outcome::Answer;
    case FrameEnd::Nothing:
        return echoFailed ? Outcome::NoEcho : Outcome::NoAnswer;
    case FrameEnd::Cut:
        return Outcome::Cut;
    case FrameEnd::BadChecksum:
        return Outcome::BadChecksum;
    }
    return Outcome::NoAnswer;
}

void KwpTransport::Notify(const ExchangeRecord& record) {
    last_ = record;
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    for (IExchangeObserver* o : observers)
        o->ExchangeDone(record);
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
    handed = true;
    return true;
}

LinkTurn KwpTransport::TurnAwaiter::await_resume() {
    if (!handed)
        return LinkTurn();
    if (link.closing_ && !evenWhenClosing) {
        // Handed the turn just before the program began to close: the one who closes waits
        // for it.
        link.ReleaseTurn();
        return LinkTurn();
    }
    return LinkTurn(&link);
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
    const Waiter next = waiters_.front();
    waiters_.pop_front();
    next.awaiter->handed = true;
    ResumeFromEventLoop(lifetime_.Token(), next.handle);
}

void KwpTransport::Close() {
    closing_ = true;
    std::deque<Waiter> keep;
    for (const Waiter& w : std::exchange(waiters_, {})) {
        if (w.awaiter->evenWhenClosing)
            keep.push_back(w);
        else
            ResumeFromEventLoop(lifetime_.Token(), w.handle);
    }
    waiters_ = std::move(keep);
}

// ---- exchanges --------------------------------------------------------------------------

namespace {
// The clock wakes the sleeper from a timer of its own, which nothing the sleeper goes on to do
// can destroy.
struct Sleep {
    IClock& clock;
    qint64 us;
    const Lifetime& owner;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
        return !clock.SleepAsync(us, [h, alive = owner.Token()] {
            if (!alive.expired())
                h.resume();
        });
    }
    void await_resume() const noexcept {}
};
} // namespace

// The exchange must take at least the interval; the window goes on meanwhile. The event
// loop's timers count whole milliseconds and may wake nearly one late, so the wait's last
// millisecond is slept through: the exchange then takes the interval, not a millisecond more.
Task<void> KwpTransport::WaitMs(int ms) {
    if (ms <= 0)
        co_return;
    constexpr qint64 kLastPartUs = 1000;
    const qint64 until = clock_.NowUs() + qint64(ms) * 1000;
    for (qint64 left = until - clock_.NowUs(); left > kLastPartUs; left = until - clock_.NowUs())
        co_await Sleep{clock_, left - kLastPartUs, lifetime_};
    clock_.SleepUs(until - clock_.NowUs());
}

bool KwpTransport::ReadAwaiter::await_suspend(std::coroutine_handle<> h) {
    KwpTransport* self = &link;
    const int timeoutMs = byteTimeoutMs < 0 ? TCommPortDriver::kReadTimeoutMs : byteTimeoutMs;
    std::optional<QByteArray> now = link.port_.ReadAsync(
        count, timeoutMs, [self, h, alive = link.lifetime_.Token()](QByteArray got) {
            if (alive.expired())
                return;
            self->readResult_ = std::move(got);
            ResumeFromEventLoop(alive, h);
        });
    if (!now)
        return true;
    link.readResult_ = std::move(*now);
    return false;
}

bool KwpTransport::ReadUntilAwaiter::await_suspend(std::coroutine_handle<> h) {
    KwpTransport* self = &link;
    std::optional<QByteArray> now =
        link.port_.ReadUntilAsync(terminator, maxCount, byteTimeoutMs,
                                  [self, h, alive = link.lifetime_.Token()](QByteArray got) {
                                      if (alive.expired())
                                          return;
                                      self->readResult_ = std::move(got);
                                      ResumeFromEventLoop(alive, h);
                                  });
    if (!now)
        return true;
    link.readResult_ = std::move(*now);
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

// The frame is read by its length fields: the header, the length byte when the header has
// none, then the data and the checksum, each part as one wait.
Task<QByteArray> KwpTransport::ReceiveFrame(int firstByteMs) {
    history_.AddReceive(QStringLiteral("- start recieving -"));
    state_.ReceiveFailed = true;
    frameEnd_ = FrameEnd::Nothing;
    frameData_.clear();
    frameFromController_ = false;
    QByteArray result;

    QByteArray header;
    if (firstByteMs < 0) {
        header = co_await Read(3);
    } else {
        header = co_await Read(1, firstByteMs);
        if (!header.isEmpty())
            header += co_await Read(2);
    }
    if (header.isEmpty()) {
        Report("ReadByte", QStringLiteral("Ошибка получения длины сообщения|"));
        co_return result;
    }
    frameEnd_ = FrameEnd::Cut;
    if (header.size() < 2) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса приемника|"));
        co_return result;
    }
    if (header.size() < 3) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса источника|"));
        co_return result;
    }
    frameFromController_ =
        quint8(header.at(1)) == kTesterAddress && quint8(header.at(2)) == kEcuAddress;
    int length = quint8(header.at(0)) & 0x3F;
    quint8 sum = quint8(quint8(header.at(0)) + quint8(header.at(1)) + quint8(header.at(2)));
    if (length == 0) {
        history_.AddReceive(QStringLiteral("len=0, 4byte zagolovok"));
        const QByteArray lengthByte = co_await Read(1);
        if (lengthByte.isEmpty()) {
            Report("ReadByte", QStringLiteral("Ошибка получения длины заголовка (4-х байтный)|"));
            co_return result;
        }
        length = quint8(lengthByte.at(0));
        history_.AddReceive(QStringLiteral("len: ") + Cp1251::Char(quint8(length)));
        sum = quint8(sum + length);
    }
    const QByteArray rest = co_await Read(length + 1);
    frameData_ = rest.left(length);
    for (char c : frameData_)
        sum = quint8(sum + quint8(c));
    if (frameData_.size() < length) {
        Report("ReadByte", QStringLiteral("Ошибка получения очередого байта данных|"));
        co_return result;
    }
    result = frameData_;
    if (rest.size() < length + 1) {
        Report("ReadByte", QStringLiteral("Ошибка получения контрольной суммы данных|"));
        co_return result;
    }
    if (quint8(rest.at(length)) == sum) {
        state_.ReceiveFailed = false;
        frameEnd_ = FrameEnd::Whole;
        history_.AddReceive(QStringLiteral("- stop recieving -"));
    } else {
        frameEnd_ = FrameEnd::BadChecksum;
        Report("ReadBlock", QStringLiteral("CheckSum ERROR: cs <> b|"));
    }
    co_return result;
}

void KwpTransport::ReportStray(const QByteArray& request, const QByteArray& frameData) {
    history_.AddError(QStringLiteral("Несоответствие первого байта"));
    Report("Query", QStringLiteral("Ответ не на этот запрос отброшен: запрос ") +
                        AnswerHead(request) + QStringLiteral(", ответ ") + AnswerHead(frameData) +
                        QStringLiteral("|"));
}

Task<QByteArray> KwpTransport::Drain(int quietMs, int boundMs) {
    constexpr int kChunk = 64;
    const qint64 until = clock_.TickMs() + boundMs;
    QByteArray dropped;
    for (;;) {
        const QByteArray got = co_await Read(kChunk, quietMs);
        dropped += got;
        if (got.size() < kChunk || clock_.TickMs() >= until || !port_.Connected())
            break;
    }
    co_return dropped;
}

Task<QByteArray> KwpTransport::ReceiveAnswer(const QByteArray& request, bool& stray,
                                             bool alreadyRead) {
    stray = false;
    // (One co_await a statement, outside ?: and ||: the compiler mishandles them there.)
    QByteArray response;
    if (alreadyRead) {
        if (frameEnd_ != FrameEnd::Cut) // a frame cut short carries no payload
            response = frameData_;
    } else {
        response = co_await ReceiveFrame();
    }
    qint64 pendingUntilMs = -1;
    for (;;) {
        const bool whole = frameEnd_ == FrameEnd::Whole || frameEnd_ == FrameEnd::BadChecksum;
        if (!whole)
            co_return response;
        const AnswerFit fit = FitOfAnswer(request, response);
        if (fit == AnswerFit::Positive || fit == AnswerFit::Negative)
            co_return response;
        if (fit == AnswerFit::Stray) {
            ReportStray(request, response);
            stray = true;
            co_return QByteArray();
        }
        // "Response pending": the controller is at it; its real answer may take up to P2*.
        history_.AddReceive(QStringLiteral("response pending"));
        if (pendingUntilMs < 0)
            pendingUntilMs = clock_.TickMs() + kResponsePendingMaxMs;
        const qint64 leftMs = pendingUntilMs - clock_.TickMs();
        if (leftMs <= 0) {
            frameEnd_ = FrameEnd::Nothing;
            co_return QByteArray();
        }
        response = co_await ReceiveFrame(int(leftMs));
    }
}

Task<QByteArray> KwpTransport::ExchangeFrames(const QByteArray& request, bool& echoFailed,
                                              bool& silent) {
    SendFrame(request);
    co_await WaitMs(int(interval_()));
    // A controller's frame before the echo is a late answer to an earlier request.
    constexpr int kMaxStraysBeforeEcho = 4;
    QByteArray echo = co_await ReceiveFrame();
    bool strayBefore = false;
    auto fromControllerWhole = [this] {
        return frameEnd_ == FrameEnd::Whole && frameFromController_;
    };
    for (int i = 0; i < kMaxStraysBeforeEcho && fromControllerWhole() &&
                    FitOfAnswer(request, echo) == AnswerFit::Stray;
         ++i) {
        ReportStray(request, echo);
        strayBefore = true;
        echo = co_await ReceiveFrame();
    }
    // An answer to this very request where the echo should be: a late answer to the same
    // request asked before, if this request's echo follows it; else the adapter did not echo.
    // (The look at the next frame reports its failures only once it is known to be the
    // answer, after the echo's row, as the answer's read would.)
    bool responseRead = false;
    if (fromControllerWhole()) {
        const QByteArray held = echo;
        deferReports_ = true;
        const QByteArray next = co_await ReceiveFrame();
        deferReports_ = false;
        if (frameEnd_ == FrameEnd::Whole && !frameFromController_ && next == request) {
            ReportStray(request, held);
            strayBefore = true;
            echo = next;
        } else {
            responseRead = true;
            state_.ReceiveFailed = true; // the echo was not the request's
        }
    }
    const bool echoHeard = responseRead || frameEnd_ != FrameEnd::Nothing;
    echoFailed = responseRead || state_.ReceiveFailed || echo != request;
    if (echoFailed)
        Report("Query", QStringLiteral("Нет ответа от адаптера|Проверьте подключение адаптера|."));
    for (const auto& [source, message] : std::exchange(deferred_, {}))
        Report(source.toLatin1().constData(), message);
    bool stray = false;
    QByteArray response = co_await ReceiveAnswer(request, stray, responseRead);
    silent = !echoHeard && !strayBefore && frameEnd_ == FrameEnd::Nothing;
    // Frames are read by their length fields alone: after a stray, a broken frame or a
    // time-out, whatever is still on its way would be read as the next request's echo or
    // answer. The line is brought back in step (quiet for P3min) before anything else is sent.
    if (stray || strayBefore || echoFailed || state_.ReceiveFailed) {
        const QByteArray dropped = co_await Drain(kP3MinMs, kDrainBoundMs);
        if (!dropped.isEmpty())
            history_.AddReceive(QStringLiteral("dropped: ") + AnswerHead(dropped));
    }
    if (stray) {
        frameEnd_ = FrameEnd::Nothing;
        frameData_.clear();
    }
    co_return response;
}

Task<QByteArray> KwpTransport::KwpQuery(QByteArray request) {
    // Two exchanges at once would mix their frames on the wire: whoever runs exchanges holds
    // the link's turn, so this never happens; if it did, the second sends nothing.
    Q_ASSERT(!exchanging_);
    if (exchanging_)
        co_return QByteArray();
    exchanging_ = true;
    state_.QueryBusy = true;
    using Outcome = ExchangeRecord::Outcome;
    ExchangeRecord record{request, Outcome::NoAnswer, {}, false, clock_.NowUs()};
    QByteArray response; // what the payload is taken from
    if (adapter_) {
        AdapterProtocol::Reply reply = co_await adapter_->Exchange(request);
        record.outcome = reply.outcome;
        record.silent = reply.silent;
        record.adapterError = reply.adapterError;
        record.answer = reply.response;
        // An answer cut short carries no payload.
        if (reply.outcome == Outcome::Answer || reply.outcome == Outcome::BadChecksum)
            response = std::move(reply.response);
    } else {
        bool echoFailed = false;
        response = co_await ExchangeFrames(request, echoFailed, record.silent);
        record.outcome = FrameOutcome(echoFailed);
        record.answer = record.outcome == Outcome::Cut ? frameData_ : response;
    }
    // Whatever the adapter, nothing passes for this request's answer unless it is one: the
    // exchange then went unanswered, and neither a page nor a recording gets the stray.
    const bool whole = record.outcome == Outcome::Answer || record.outcome == Outcome::BadChecksum;
    if (whole && FitOfAnswer(request, response) == AnswerFit::Stray) {
        if (adapter_)
            ReportStray(request, response);
        response.clear();
        record.outcome = Outcome::NoAnswer;
        record.answer.clear();
    } else if (record.outcome == Outcome::Cut && !CouldBeAnswerTo(request, record.answer)) {
        record.outcome = Outcome::NoAnswer;
        record.answer.clear();
    }
    state_.QueryBusy = false;
    exchanging_ = false;
    Notify(record);

    if (response.isEmpty() || request.isEmpty())
        co_return QByteArray();
    if (FitOfAnswer(request, response) == AnswerFit::Positive)
        co_return response.mid(1);
    co_return QByteArray();
}
