#pragma once

#include <QByteArray>
#include <QString>

// What one exchange on the link came to, as the controller's side of it was received.
struct ExchangeRecord {
    enum class Outcome {
        Answer,      // a whole answer frame with a good checksum, positive or negative (7F)
        NoEcho,      // the adapter's echo was missing or wrong, and no answer followed
        NoAnswer,    // the echo came back, the controller did not answer
        Cut,         // the answer stopped short
        BadChecksum, // the answer arrived whole but its checksum is wrong
    };

    QByteArray request;
    Outcome outcome = Outcome::NoAnswer;
    // The controller's data bytes as received, service identifier first; for Cut and
    // BadChecksum the bytes that did arrive.
    QByteArray answer;
    // Not one byte came back, not even the echo: the adapter has lost the car (or its power).
    bool silent = false;
    // When the request went out, on the link's clock; -1 when not known. A recording dates
    // each exchange by it, so a replay at the recorded pace asks for each answer at the moment
    // it was asked for. Not part of what the exchange came to, so not compared.
    qint64 sentUs = -1;
    // The adapter said the exchange failed on its side ("BUS BUSY", "FB ERROR" from an
    // ELM327): a failed exchange, as silence is, though bytes came back. Not recorded.
    bool adapterError = false;

    bool operator==(const ExchangeRecord& o) const {
        return request == o.request && outcome == o.outcome && answer == o.answer &&
               silent == o.silent;
    }
};

// Something that happened to the link as a whole, beside its exchanges: a session came up or
// was ended, the adapter or the controller went away, the session came back by itself.
struct LinkEvent {
    enum class Kind { Connected, Disconnected, AdapterLost, ControllerLost, Reconnected };

    LinkEvent(Kind k, QString why = QString()) : kind(k), reason(std::move(why)) {}

    Kind kind;
    // Connected and Reconnected: the port as the status bar names it and the engine record's
    // layout, "Евро-II" or "Россия-83". KwpTransport::NotifyEvent fills them in when empty.
    QString port;
    QString standard;
    // AdapterLost and ControllerLost: why, as the session log was told.
    QString reason;
    // When, on the link's clock; -1 until NotifyEvent stamps it.
    qint64 atUs = -1;
};

// Told of every exchange the transport completes (recording, the link supervisor), on the
// thread that ran it; an observer must not start another exchange.
class IExchangeObserver {
public:
    virtual ~IExchangeObserver() = default;
    virtual void ExchangeDone(const ExchangeRecord& exchange) = 0;
    // Told of the link's events in the order they happen; most observers need none of them.
    virtual void LinkEventHappened(const LinkEvent&) {}
};
