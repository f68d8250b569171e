#pragma once

#include "link/ExchangeObserver.h"

#include <QByteArray>
#include <functional>
#include <initializer_list>
#include <vector>

class TCommPortDriver;
class IClock;
class IEventLog;
class ITrafficHistory;
struct LinkState;

// ISO 14230 frames over the K-line adapter: one request out, its echo and the controller's
// answer back. Every failure becomes one session-log row; nothing is thrown.
class KwpTransport {
public:
    KwpTransport(TCommPortDriver& port, IClock& clock, LinkState& state, IEventLog& log,
                 ITrafficHistory& history);

    // The pause between sending a request and reading the answer, read afresh every exchange.
    void SetIntervalSource(std::function<double()> intervalMs) {
        interval_ = std::move(intervalMs);
    }

    void WaitMs(int ms);
    void SendFrame(const QByteArray& data);
    QByteArray ReceiveFrame();
    QByteArray KwpQuery(const QByteArray& request);
    // The same with the request written out: KwpQuery({0x21, 0x01}).
    QByteArray KwpQuery(std::initializer_list<quint8> request) {
        QByteArray bytes;
        for (quint8 b : request)
            bytes.append(char(b));
        return KwpQuery(bytes);
    }

    // Told of every exchange, in the order added.
    void AddObserver(IExchangeObserver* observer) { observers_.push_back(observer); }
    void RemoveObserver(IExchangeObserver* observer);

    TCommPortDriver& Port() { return port_; }
    IClock& Clock() { return clock_; }
    LinkState& State() { return state_; }
    IEventLog& Log() { return log_; }

private:
    // How far the last ReceiveFrame got.
    enum class FrameEnd { Nothing, Cut, BadChecksum, Whole };

    void Report(const char* source, const QString& message);
    void Notify(const QByteArray& request, qint64 sentUs, bool echoFailed, bool silent,
                const QByteArray& response);

    TCommPortDriver& port_;
    IClock& clock_;
    LinkState& state_;
    IEventLog& log_;
    ITrafficHistory& history_;
    std::function<double()> interval_;
    std::vector<IExchangeObserver*> observers_;
    FrameEnd frameEnd_ = FrameEnd::Nothing;
    QByteArray frameData_; // the data bytes of the last frame, as far as they arrived
};
