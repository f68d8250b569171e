// The session recording's reader on files of any content: it refuses or reads, never crashes;
// what it reads is in time order, writes back to the same exchanges, answers every request by
// the replay's rule, and exports without touching anything past a record's end.

#include "recording/RecordingAnswers.h"
#include "recording/RecordingExport.h"
#include "recording/RecordingFormat.h"
#include "recording/SessionRecording.h"

#include <QSet>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <variant>
#include <vector>

namespace {

using Outcome = ExchangeRecord::Outcome;

void Require(bool ok) {
    if (!ok)
        std::abort();
}

// The replay's rule the slow way: the latest exchange of the request at or before t, else its
// first one.
int Expected(const std::vector<RecordedExchange>& all, const QByteArray& request, qint64 t) {
    int first = -1, latest = -1;
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[size_t(i)].exchange.request != request)
            continue;
        if (first < 0)
            first = i;
        if (all[size_t(i)].timeMs <= t)
            latest = i;
    }
    return latest >= 0 ? latest : first;
}

int EngineRecords(const std::vector<RecordedExchange>& all, char identifier) {
    int n = 0;
    for (const RecordedExchange& e : all) {
        const ExchangeRecord& x = e.exchange;
        n += x.outcome == Outcome::Answer && x.request == QByteArray::fromHex("21") + identifier &&
             x.answer.size() >= 2 && x.answer.at(0) == char(0x61);
    }
    return n;
}

void CheckSheet(const RecordingExport::Sheet& sheet, int rows) {
    Require(int(sheet.rows.size()) == rows);
    for (const auto& row : sheet.rows)
        Require(int(row.size()) == sheet.captions.size() && std::holds_alternative<double>(row[1]));
    const QByteArray csv = RecordingExport::CsvText(sheet);
    Require(csv.count('\n') == rows + 1);
}

// Written back on one timeline, the exchanges and events read the same, with no line skipped
// (joined recordings may add up to more time than one line may carry).
void CheckWrittenBack(const SessionRecording& recording, const std::vector<RecordedExchange>& all) {
    if (recording.DurationMs() >= 1'000'000'000'000)
        return;
    QByteArray again = RecordingFormat::HeaderLine(recording.Header());
    for (const RecordedExchange& e : all)
        again += RecordingFormat::ExchangeLine(e.timeMs, e.exchange);
    for (const RecordedEvent& e : recording.Events())
        again += RecordingFormat::EventLine(e.timeMs, e.event);
    SessionRecording reread;
    Require(reread.Parse(again) && reread.SkippedLines() == 0);
    const std::vector<RecordedExchange> back = reread.DecodeAll();
    Require(back.size() == all.size());
    for (size_t i = 0; i < all.size(); ++i)
        Require(back[i].timeMs == all[i].timeMs && back[i].exchange == all[i].exchange);
    Require(reread.Events().size() == recording.Events().size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    auto recording = std::make_shared<SessionRecording>();
    const bool read = recording->Parse(text);
    const std::vector<RecordedExchange> all = recording->DecodeAll();
    if (!read) {
        Require(!recording->ErrorText().isEmpty() && all.empty());
        return 0;
    }
    Require(recording->ErrorText().isEmpty());
    Require(recording->Header().format == RecordingFormat::kVersion);
    Require((recording->SkippedLines() == 0) == recording->Warning().isEmpty());
    Require((recording->SkippedLines() == 0) == (recording->FirstBadLine() == 0));
    Require(recording->SkippedLines() == 0 || recording->FirstBadLine() >= 2);

    for (size_t i = 0; i < all.size(); ++i) {
        const ExchangeRecord& x = all[i].exchange;
        Require(all[i].timeMs >= 0 && (i == 0 || all[i - 1].timeMs <= all[i].timeMs));
        Require(!x.request.isEmpty() && x.request.size() <= RecordingFormat::kMaxBytes);
        Require(x.answer.size() <= RecordingFormat::kMaxBytes);
        if (x.outcome == Outcome::NoAnswer || x.outcome == Outcome::NoEcho)
            Require(x.answer.isEmpty());
    }
    qint64 last = all.empty() ? 0 : all.back().timeMs;
    for (const RecordedEvent& e : recording->Events())
        last = std::max(last, e.timeMs);
    Require(recording->DurationMs() == last);
    for (size_t i = 1; i < recording->Events().size(); ++i)
        Require(recording->Events()[i - 1].timeMs <= recording->Events()[i].timeMs);

    CheckWrittenBack(*recording, all);

    // The replay's answers against the rule worked out the slow way (on the first exchanges of
    // a long file only, to keep each run short).
    const RecordingAnswers answers(recording);
    QSet<QByteArray> requests;
    for (size_t i = 0; i < all.size() && requests.size() < 8; ++i)
        requests.insert(all[i].exchange.request);
    requests.insert(QByteArray("\x21\x7F", 2)); // most likely never recorded
    for (const QByteArray& request : requests) {
        std::vector<qint64> moments = {-1, 0, recording->DurationMs() + 1};
        for (size_t i = 0; i < all.size() && i < 64; ++i) {
            moments.push_back(all[i].timeMs);
            moments.push_back(all[i].timeMs - 1);
        }
        for (qint64 t : moments) {
            const qint64 index = answers.ExchangeAt(request, t);
            Require(index == Expected(all, request, t));
            const std::optional<QByteArray> a = answers.AnswerAt(request, t);
            Require(a.has_value() == (index >= 0));
            if (a) {
                const ExchangeRecord& x = all[size_t(index)].exchange;
                Require(*a == (x.outcome == Outcome::Answer ? x.answer : QByteArray()));
            }
        }
    }

    const int events = int(recording->Events().size());
    CheckSheet(RecordingExport::EngineSheet(*recording), EngineRecords(all, 0x01) + events);
    CheckSheet(RecordingExport::AdcSheet(*recording), EngineRecords(all, 0x03) + events);
    return 0;
}
