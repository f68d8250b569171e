#include "recording/RecordingAnswers.h"

#include "recording/SessionRecording.h"

RecordingAnswers::RecordingAnswers(std::shared_ptr<const SessionRecording> recording)
    : recording_(std::move(recording)) {}

qint64 RecordingAnswers::ExchangeAt(const QByteArray& request, qint64 timeMs) const {
    return recording_->ExchangeAt(request, timeMs);
}

std::optional<QByteArray> RecordingAnswers::AnswerAt(const QByteArray& request,
                                                     qint64 timeMs) const {
    const qint64 index = ExchangeAt(request, timeMs);
    if (index < 0)
        return std::nullopt;
    const RecordedExchange e = recording_->Exchange(index);
    if (e.exchange.outcome != ExchangeRecord::Outcome::Answer)
        return QByteArray();
    return e.exchange.answer;
}
