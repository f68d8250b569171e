// The recording line reader on files of any content, through both of its users: the
// recording's reader (replay, exports) and the workbench's loader must read every file alike:
// the same refusal, the same bad lines and refused joined recordings, the same segments on the
// timeline and the same engine records at the same moments. No time may leave its bounds.

#include "recording/RecordingLineReader.h"
#include "recording/SessionRecording.h"
#include "workbench/DriveLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Outcome = ExchangeRecord::Outcome;

void Require(bool ok) {
    if (!ok)
        std::abort();
}

// The reader alone, line by line: each time it gives is on the timeline within its bounds.
void ReadLines(const QByteArray& text) {
    RecordingLineReader reader;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lf = p;
        while (lf < end && *lf != '\n')
            ++lf;
        const RecordingLineReader::Line line = reader.Read(p, lf, lf < end);
        if (line == RecordingLineReader::Line::Refused) {
            Require(reader.Lines() == 1 && !reader.ErrorText().isEmpty());
            return;
        }
        if (line == RecordingLineReader::Line::Exchange) {
            const ExchangeLineParts& x = reader.Exchange();
            Require(x.timeMs >= 0 && x.timeMs <= RecordingLineReader::kMaxTimeMs);
            Require(x.requestSize > 0 && x.requestSize <= RecordingFormat::kMaxBytes);
            Require(x.answerSize >= 0 && x.answerSize <= RecordingFormat::kMaxBytes);
        }
        if (line == RecordingLineReader::Line::Exchange || line == RecordingLineReader::Line::Event)
            Require(reader.TimeMs() >= reader.SegmentStartMs() &&
                    reader.TimeMs() - reader.SegmentStartMs() <= reader.SegmentLatestMs());
        Require(reader.SegmentStartMs() <= RecordingLineReader::kMaxTimelineMs);
        Require(reader.SegmentLatestMs() <= RecordingLineReader::kMaxTimeMs);
        p = lf < end ? lf + 1 : end;
    }
    Require((reader.SkippedLines() == 0) == (reader.FirstBadLine() == 0));
    Require(reader.Refusals().size() <= reader.SkippedLines());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadLines(text);

    SessionRecording recording;
    const bool read = recording.Parse(text);
    if (!read || !text.endsWith('\n'))
        return 0; // an air-flow log, or a last line the loader waits for while it is written
    DriveLoader loader;
    Require(loader.OpenBytes(text));
    Require(loader.Warning() == recording.Warning());
    Require(loader.SkippedLines() == recording.SkippedLines());

    const Drive& drive = loader.GetDrive();
    Require(drive.segments.size() == recording.Segments().size());
    for (std::size_t s = 0; s < drive.segments.size(); ++s) {
        Require(drive.segments[s].timelineStartMs == recording.Segments()[s].startMs);
        Require(drive.segments[s].EndMs() == recording.Segments()[s].endMs);
    }
    Require(drive.EndMs() >= recording.DurationMs());

    std::vector<qint64> engine;
    for (const RecordedExchange& e : recording.DecodeAll()) {
        const ExchangeRecord& x = e.exchange;
        if (x.outcome == Outcome::Answer && x.request == QByteArray("\x21\x01", 2) &&
            x.answer.size() >= 2 && x.answer.at(0) == char(0x61))
            engine.push_back(e.timeMs);
    }
    Require(drive.engine.Times() == engine);

    Require(drive.events.size() == recording.Events().size());
    for (std::size_t i = 0; i < drive.events.size(); ++i) {
        Require(drive.events[i].timeMs == recording.Events()[i].timeMs);
        Require(drive.events[i].name == recording.Events()[i].event.name);
    }
    return 0;
}
