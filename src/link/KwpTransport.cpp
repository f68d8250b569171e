#include "link/KwpTransport.h"

#include "common/Clock.h"
#include "common/Cp1251.h"
#include "link/EventLog.h"
#include "link/LinkState.h"
#include "link/TCommPortDriver.h"
#include "link/TrafficHistory.h"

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

// Sleeps rather than spins: the exchange must take at least the interval, but burning a
// core for it helps nobody. No events are processed meanwhile.
void KwpTransport::WaitMs(int ms) {
    if (ms <= 0)
        return;
    const qint64 until = clock_.NowUs() + qint64(ms) * 1000;
    for (qint64 left = until - clock_.NowUs(); left > 0; left = until - clock_.NowUs())
        clock_.SleepUs(left);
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

QByteArray KwpTransport::ReceiveFrame() {
    history_.AddReceive(QStringLiteral("- start recieving -"));
    state_.ReceiveFailed = true;
    frameEnd_ = FrameEnd::Nothing;
    frameData_.clear();
    QByteArray result;

    quint8 format = 0;
    if (!port_.ReadByte(format)) {
        Report("ReadByte", QStringLiteral("Ошибка получения длины сообщения|"));
        return result;
    }
    frameEnd_ = FrameEnd::Cut;
    int length = format & 0x3F;
    quint8 sum = format;
    quint8 b = 0;
    if (!port_.ReadByte(b)) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса приемника|"));
        return result;
    }
    sum = quint8(sum + b);
    if (!port_.ReadByte(b)) {
        Report("ReadByte", QStringLiteral("Ошибка получения адреса источника|"));
        return result;
    }
    sum = quint8(sum + b);
    if (length == 0) {
        history_.AddReceive(QStringLiteral("len=0, 4byte zagolovok"));
        if (!port_.ReadByte(b)) {
            Report("ReadByte", QStringLiteral("Ошибка получения длины заголовка (4-х байтный)|"));
            return result;
        }
        length = b;
        history_.AddReceive(QStringLiteral("len: ") + Cp1251::Char(b));
        sum = quint8(sum + b);
    }
    QByteArray& data = frameData_;
    data.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (!port_.ReadByte(b)) {
            Report("ReadByte", QStringLiteral("Ошибка получения очередого байта данных|"));
            return result;
        }
        data.append(char(b));
        sum = quint8(sum + b);
    }
    result = data;
    if (!port_.ReadByte(b)) {
        Report("ReadByte", QStringLiteral("Ошибка получения контрольной суммы данных|"));
        return result;
    }
    if (b == sum) {
        state_.ReceiveFailed = false;
        frameEnd_ = FrameEnd::Whole;
        history_.AddReceive(QStringLiteral("- stop recieving -"));
    } else {
        frameEnd_ = FrameEnd::BadChecksum;
        Report("ReadBlock", QStringLiteral("CheckSum ERROR: cs <> b|"));
    }
    return result;
}

QByteArray KwpTransport::KwpQuery(const QByteArray& request) {
    state_.QueryBusy = true;
    const qint64 sentUs = clock_.NowUs();
    SendFrame(request);
    WaitMs(int(interval_()));
    const QByteArray echo = ReceiveFrame();
    const bool echoHeard = frameEnd_ != FrameEnd::Nothing;
    const bool echoFailed = state_.ReceiveFailed || echo != request;
    if (echoFailed)
        Report("Query", QStringLiteral("Нет ответа от адаптера|Проверьте подключение адаптера|."));
    const QByteArray response = ReceiveFrame();
    // Frames are read by their length fields alone, so after a stray byte or a broken frame the
    // rest would be taken for the next echo, and every exchange after it would be off by the
    // same bytes. Whatever is still waiting now belongs to no request.
    if (echoFailed || state_.ReceiveFailed)
        port_.FlushBuffers();
    state_.QueryBusy = false;
    Notify(request, sentUs, echoFailed, !echoHeard && frameEnd_ == FrameEnd::Nothing, response);

    if (response.isEmpty() || request.isEmpty())
        return {};
    const quint8 first = quint8(response.at(0));
    if (first == (quint8(request.at(0)) | 0x40))
        return response.mid(1);
    if (first == 0x7F)
        return {};
    history_.AddError(QStringLiteral("Несоответствие первого байта"));
    return {};
}
