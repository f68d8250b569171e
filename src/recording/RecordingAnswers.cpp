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

std::optional<bool> RecordingAnswers::Russia83At(qint64 timeMs) const {
    static const QByteArray kEngineRecord = QByteArray::fromHex("2101");
    // A long failed stretch is not read through from end to end for one answer.
    constexpr int kLookAt = 4096;
    auto layoutOf = [this](qint64 index) -> std::optional<bool> {
        const ExchangeRecord e = recording_->Exchange(index).exchange;
        if (e.outcome != ExchangeRecord::Outcome::Answer || e.answer.size() < 2 ||
            quint8(e.answer.at(0)) != 0x61)
            return std::nullopt;
        return e.answer.size() - 1 != 35;
    };
    const qint64 at = ExchangeAt(kEngineRecord, timeMs);
    if (at < 0)
        return std::nullopt;
    int looked = 0;
    for (qint64 i = at; i >= 0 && looked < kLookAt;
         i = recording_->EarlierOfSameRequest(i), ++looked)
        if (const auto layout = layoutOf(i))
            return layout;
    for (qint64 i = recording_->LaterOfSameRequest(at); i >= 0 && looked < 2 * kLookAt;
         i = recording_->LaterOfSameRequest(i), ++looked)
        if (const auto layout = layoutOf(i))
            return layout;
    return std::nullopt;
}
