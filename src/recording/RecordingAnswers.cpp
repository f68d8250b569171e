#include "recording/RecordingAnswers.h"

#include "recording/SessionRecording.h"

#include <algorithm>

RecordingAnswers::RecordingAnswers(std::shared_ptr<const SessionRecording> recording)
    : recording_(std::move(recording)) {
    const std::vector<RecordedExchange>& all = recording_->Exchanges();
    for (int i = 0; i < int(all.size()); ++i)
        byRequest_[all[size_t(i)].exchange.request].push_back(i);
}

int RecordingAnswers::ExchangeAt(const QByteArray& request, qint64 timeMs) const {
    const auto it = byRequest_.constFind(request);
    if (it == byRequest_.constEnd())
        return -1;
    const std::vector<int>& indexes = *it;
    const std::vector<RecordedExchange>& all = recording_->Exchanges();
    // The first exchange recorded after timeMs; the one before it is the answer.
    const auto after =
        std::upper_bound(indexes.begin(), indexes.end(), timeMs,
                         [&all](qint64 t, int index) { return t < all[size_t(index)].timeMs; });
    return after == indexes.begin() ? indexes.front() : *(after - 1);
}

std::optional<QByteArray> RecordingAnswers::AnswerAt(const QByteArray& request,
                                                     qint64 timeMs) const {
    const int index = ExchangeAt(request, timeMs);
    if (index < 0)
        return std::nullopt;
    const ExchangeRecord& e = recording_->Exchanges()[size_t(index)].exchange;
    if (e.outcome != ExchangeRecord::Outcome::Answer)
        return QByteArray();
    return e.answer;
}
