#pragma once

#include "async/Resume.h"
#include "async/Task.h"
#include "link/lines/PortBackend.h"
#include "link/protocol/ExchangeObserver.h"
#include "link/protocol/LinkTurn.h"
#include "link/protocol/RowsOnce.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <vector>

class AdapterProtocol;
class TCommPortDriver;
class IClock;
class IEventLog;
class ITrafficHistory;
struct LinkState;

// ISO 14230 frames over the K-line adapter: one request out, its echo and the controller's
// answer back. Every failure becomes one session-log row; nothing is thrown.
//
// The waits of an exchange (the interval, each byte) do not hold the window's thread: the
// calls are coroutines, resumed from the event loop when there is something to go on with.
// Who runs exchanges takes the link's turn first, so that no two sequences of exchanges mix.
class KwpTransport {
public:
    KwpTransport(TCommPortDriver& port, IClock& clock, LinkState& state, IEventLog& log,
                 ITrafficHistory& history);

    // The pause between sending a request and reading the answer, read afresh every exchange.
    void SetIntervalSource(std::function<double()> intervalMs) {
        interval_ = std::move(intervalMs);
    }

    Task<void> WaitMs(int ms);
    void SendFrame(const QByteArray& data);
    // One frame; its first byte is waited for firstByteMs (the port's read time-out when not
    // given), every later one the read time-out.
    Task<QByteArray> ReceiveFrame(int firstByteMs = -1);
    Task<QByteArray> KwpQuery(QByteArray request);
    // The same with the request written out: KwpQuery(0x21, 0x01). (Bytes, not a braced list:
    // the compiler mishandles a braced list's array inside a coroutine.)
    template <class... More> Task<QByteArray> KwpQuery(quint8 first, More... more) {
        QByteArray bytes(1, char(first));
        (bytes.append(char(quint8(more))), ...);
        return KwpQuery(std::move(bytes));
    }
    // An exchange is under way (it refuses to start another).
    bool Exchanging() const { return exchanging_; }

    // The link's turn. TryTake takes it when nobody holds it (a poll that finds the link
    // busy does nothing); Take waits for it, in the order asked. While the program closes,
    // Take gives an empty turn to everyone still waiting and to every new asker.
    bool TurnHeld() const { return turnHeld_; }
    bool TryTake(LinkTurn& turn);
    struct TurnAwaiter {
        KwpTransport& link;
        bool evenWhenClosing;
        bool handed = false; // the turn is this waiter's
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiting) {
            link.waiters_.push_back({waiting, this});
        }
        LinkTurn await_resume();
    };
    TurnAwaiter Take(bool evenWhenClosing = false) { return TurnAwaiter{*this, evenWhenClosing}; }
    // Called whenever the turn comes free with nobody waiting for it.
    void SetTurnFreeHandler(std::function<void()> handler) { turnFree_ = std::move(handler); }
    // The program is closing: whoever waits for the turn now, or asks for it later, gets an
    // empty one, except the one who closes (Take(true)). A waiter already handed the turn
    // passes it on when it finds the program closing.
    void Close();
    bool Closing() const { return closing_; }

    // The adapter frames requests itself (an ELM327); nullptr, the default, is the plain K-line
    // adapter whose frames this class writes and reads.
    void SetAdapter(AdapterProtocol* adapter) { adapter_ = adapter; }
    AdapterProtocol* Adapter() const { return adapter_; }

    // What the last exchange came to.
    const ExchangeRecord& LastExchange() const { return last_; }

    // Told of every exchange, in the order added.
    void AddObserver(IExchangeObserver* observer) { observers_.push_back(observer); }
    void RemoveObserver(IExchangeObserver* observer);
    // Tells the observers of an event of the link, stamped with the link's clock; a session's
    // event without its port or layout gets the link's own.
    void NotifyEvent(const LinkEvent& event);

    TCommPortDriver& Port() { return port_; }
    IClock& Clock() { return clock_; }
    LinkState& State() { return state_; }
    IEventLog& Log() { return log_; }
    // While on, each distinct session-log row of the link is written once (see RowsOnce).
    void RowsOnceOnly(bool on) { on ? log_.Begin() : log_.End(); }
    ITrafficHistory& History() { return history_; }
    // The pause between a request and its answer now, in milliseconds.
    double IntervalMs() const { return interval_(); }

    // `count` received bytes, each within the read time-out of the one before, waited for
    // without holding the thread; fewer when they did not come. The waiter goes on from the
    // event loop, never from inside the port's own notification. (The awaiter holds nothing
    // that needs destroying: the compiler may destroy a co_await's temporary twice.)
    struct ReadAwaiter {
        KwpTransport& link;
        int count;
        int byteTimeoutMs;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> h);
        QByteArray await_resume() { return std::move(link.readResult_); }
    };
    // byteTimeoutMs < 0: the port's read time-out.
    ReadAwaiter Read(int count, int byteTimeoutMs = -1) {
        return ReadAwaiter{*this, count, byteTimeoutMs};
    }
    // Reads and throws away what comes until the line has been quiet for quietMs, for at most
    // boundMs: what a late or broken answer left behind belongs to no request. Returns the
    // bytes thrown away.
    Task<QByteArray> Drain(int quietMs, int boundMs);
    // Received bytes up to and including `terminator` (an adapter's prompt), at most maxCount,
    // each within byteTimeoutMs of the one before; what came when they stopped short. Goes on
    // from the event loop like Read, and holds nothing that needs destroying either.
    struct ReadUntilAwaiter {
        KwpTransport& link;
        char terminator;
        int maxCount;
        int byteTimeoutMs;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> h);
        QByteArray await_resume() { return std::move(link.readResult_); }
    };
    ReadUntilAwaiter ReadUntil(char terminator, int maxCount, int byteTimeoutMs) {
        return ReadUntilAwaiter{*this, terminator, maxCount, byteTimeoutMs};
    }

    // ISO 14230 P3min: the line quiet this long is in step for the next request.
    static constexpr int kP3MinMs = 55;
    // A drain gives up after this long on a line that never goes quiet.
    static constexpr int kDrainBoundMs = 1000;

private:
    friend class LinkTurn;
    void ReleaseTurn();

    // How far the last ReceiveFrame got.
    enum class FrameEnd { Nothing, Cut, BadChecksum, Whole };

    void Report(const char* source, const QString& message);
    // The K-line's part of an exchange: the request frame out, the interval, the adapter's echo
    // and the controller's answer back.
    Task<QByteArray> ExchangeFrames(const QByteArray& request, bool& echoFailed, bool& silent);
    // The controller's answer to `request` after the echo: frames that answer another request
    // are strays, a "response pending" extends the wait (up to P2*). Empty, with stray set,
    // when what came belongs to no request of ours.
    // alreadyRead: the frame just read (frameData_) is the first candidate.
    Task<QByteArray> ReceiveAnswer(const QByteArray& request, bool& stray, bool alreadyRead);
    // A frame that answers no request of ours: one row, and the exchange goes unanswered.
    void ReportStray(const QByteArray& request, const QByteArray& frameData);
    void Notify(const ExchangeRecord& record);
    // How the K-line exchange just read came to an end, for the observers.
    ExchangeRecord::Outcome FrameOutcome(bool echoFailed) const;

    TCommPortDriver& port_;
    IClock& clock_;
    LinkState& state_;
    RowsOnce log_;
    ITrafficHistory& history_;
    std::function<double()> interval_;
    AdapterProtocol* adapter_ = nullptr;
    std::vector<IExchangeObserver*> observers_;
    FrameEnd frameEnd_ = FrameEnd::Nothing;
    QByteArray frameData_;             // the data bytes of the last frame, as far as they arrived
    bool frameFromController_ = false; // the last frame's addresses: controller to tester
    bool deferReports_ = false;        // rows of a look ahead wait until it is understood
    QList<QPair<QString, QString>> deferred_;
    bool exchanging_ = false;
    QByteArray readResult_; // what the last Read came to, until its waiter takes it
    ExchangeRecord last_;
    bool turnHeld_ = false;
    bool closing_ = false;
    struct Waiter {
        std::coroutine_handle<> handle;
        TurnAwaiter* awaiter;
    };
    std::deque<Waiter> waiters_;
    std::function<void()> turnFree_;
    // Resumes posted to the event loop are dropped once the link is gone.
    Lifetime lifetime_;
};
