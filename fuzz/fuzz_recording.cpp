// The session recording's reader on files of any content: it refuses or reads, never crashes;
// what it reads is in time order, writes back to the same exchanges, answers every request by
// the replay's rule, and exports without touching anything past a record's end.

#include "recording/RecordingAnswers.h"
#include "recording/RecordingExport.h"
#include "recording/RecordingFormat.h"
#include "recording/SessionRecording.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

int EngineRecords(const SessionRecording& r, char identifier) {
    int n = 0;
    for (const RecordedExchange& e : r.Exchanges()) {
        const ExchangeRecord& x = e.exchange;
        n += x.outcome == Outcome::Answer && x.request == QByteArray::fromHex("21") + identifier &&
             x.answer.size() >= 2 && x.answer.at(0) == char(0x61);
    }
    return n;
}

void CheckSheet(const RecordingExport::Sheet& sheet, int rows) {
    Require(int(sheet.rows.size()) == rows);
    for (const auto& row : sheet.rows)
        Require(int(row.size()) == sheet.captions.size() && row[0].has_value());
    const QByteArray csv = RecordingExport::CsvText(sheet);
    Require(csv.count('\n') == rows + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    auto recording = std::make_shared<SessionRecording>();
    const bool read = recording->Parse(text);
    const std::vector<RecordedExchange>& all = recording->Exchanges();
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
    Require(recording->DurationMs() == (all.empty() ? 0 : all.back().timeMs));

    // Written back, the exchanges read the same, with no line skipped.
    QByteArray again = RecordingFormat::HeaderLine(recording->Header());
    for (const RecordedExchange& e : all)
        again += RecordingFormat::ExchangeLine(e.timeMs, e.exchange);
    SessionRecording reread;
    Require(reread.Parse(again) && reread.SkippedLines() == 0);
    Require(reread.Exchanges().size() == all.size());
    for (size_t i = 0; i < all.size(); ++i)
        Require(reread.Exchanges()[i].timeMs == all[i].timeMs &&
                reread.Exchanges()[i].exchange == all[i].exchange);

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
            const int index = answers.ExchangeAt(request, t);
            Require(index == Expected(all, request, t));
            const std::optional<QByteArray> a = answers.AnswerAt(request, t);
            Require(a.has_value() == (index >= 0));
            if (a) {
                const ExchangeRecord& x = all[size_t(index)].exchange;
                Require(*a == (x.outcome == Outcome::Answer ? x.answer : QByteArray()));
            }
        }
    }

    CheckSheet(RecordingExport::EngineSheet(*recording), EngineRecords(*recording, 0x01));
    CheckSheet(RecordingExport::AdcSheet(*recording), EngineRecords(*recording, 0x03));
    return 0;
}
