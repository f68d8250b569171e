#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

class SessionRecording;

// What a recording says the controller answers at a moment of it: to a request, what the
// controller answered to the same request bytes at the latest exchange recorded at or before
// that moment (before the first such exchange, the first one).
class RecordingAnswers {
public:
    explicit RecordingAnswers(std::shared_ptr<const SessionRecording> recording);

    // The controller's data bytes (service identifier first) for request at timeMs; an empty
    // array when the exchange recorded there failed (silence); nothing when the recording
    // never saw the request.
    std::optional<QByteArray> AnswerAt(const QByteArray& request, qint64 timeMs) const;

    // The index into the recording's exchanges that AnswerAt takes its answer from; -1 when
    // the recording never saw the request.
    qint64 ExchangeAt(const QByteArray& request, qint64 timeMs) const;

    // The layout of the engine record as the recording shows it at timeMs, from its latest
    // engine record with data at or before it (before the first, the first after): true for
    // "Россия-83". Nothing when the recording holds no such record. Silence never decides it.
    std::optional<bool> Russia83At(qint64 timeMs) const;

    const SessionRecording& Recording() const { return *recording_; }

private:
    std::shared_ptr<const SessionRecording> recording_;
};
