#pragma once

#include <QByteArray>

// One finished exchange as the line saw it, before any decoding: what was asked and what came
// back. The session recording keeps exactly this.
struct ExchangeRecord {
    enum class Outcome {
        Answer,      // a whole response frame with a good checksum, positive or negative (7F)
        NoEcho,      // the adapter's echo was missing or wrong, and no response frame followed
        NoAnswer,    // the echo was right, the controller stayed silent
        Cut,         // a response frame began but broke off before its checksum
        BadChecksum, // a whole response frame whose checksum was wrong
    };

    QByteArray request; // the data bytes sent, service identifier first
    Outcome outcome = Outcome::NoAnswer;
    // The controller's data bytes as received, service identifier first (no header, no
    // checksum). For Cut and BadChecksum the data bytes that did arrive; empty otherwise.
    QByteArray answer;

    bool operator==(const ExchangeRecord& o) const {
        return request == o.request && outcome == o.outcome && answer == o.answer;
    }
};

// Told about every exchange once it is over, whatever its outcome. Called on the thread that
// ran the exchange; it must not start another one.
class IExchangeObserver {
public:
    virtual ~IExchangeObserver() = default;
    virtual void ExchangeDone(const ExchangeRecord& exchange) = 0;
};
