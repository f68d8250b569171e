#pragma once

#include "link/protocol/ExchangeObserver.h"
#include "recording/RecordingFormat.h"

#include <QString>
#include <QStringList>

// An exchange line taken apart, its bytes in place.
struct ExchangeLineParts {
    qint64 timeMs = 0; // as written: from its segment's start
    ExchangeRecord::Outcome outcome = ExchangeRecord::Outcome::NoAnswer;
    int requestSize = 0;
    int answerSize = 0;
    char request[RecordingFormat::kMaxBytes];
    char answer[RecordingFormat::kMaxBytes];
};

// The one reader of a session recording's lines (docs/recording-format.md), used by the
// recording's reader (replay, exports) and the workbench's loader alike, so every part of the
// program reads a file the same way: which lines are bad, where a joined recording starts on
// the timeline, and which joined recordings are refused (a format newer than this program's;
// one message names each).
//
// Lines are given in file order. A line is bad when it cannot be read, when a time is out of
// range (more than kMaxTimeMs, a sign, anything but digits) or when it lacks its line end (a
// crash cut it short); bad lines are counted and the first is named.
class RecordingLineReader {
public:
    // The latest time a line may carry: twelve digits, more than 30 years in milliseconds.
    static constexpr qint64 kMaxTimeMs = 999'999'999'999;
    // The latest moment of the timeline a joined recording may start at: sums of times stay far
    // from the end of a 64-bit integer whatever the file holds.
    static constexpr qint64 kMaxTimelineMs = qint64(1) << 52;

    enum class Line {
        Header,   // the first line, or the header of a recording joined to the file
        Exchange, // Exchange() and TimeMs()
        Event,    // Event() and TimeMs()
        Other,    // blank, a note, or a line skipped (counted)
        Refused,  // the first line is no recording's header: ErrorText() says why
    };

    // The next line: its content without the line end (a CR before the LF may stay), and
    // whether the line end was there.
    Line Read(const char* begin, const char* end, bool terminated);
    // A line far too long to be one, passed over without being read.
    void ReadLongLine();
    // The caller cannot keep the line just read (it has no room for it): counted as bad.
    void SkipLastLine() { BadLine(); }

    QString ErrorText() const { return error_; }
    int Lines() const { return number_; }

    // The header of the recording the last line belongs to, its index among those read (0
    // the first), and where it starts on the timeline.
    const RecordingHeader& Header() const { return header_; }
    int Segment() const { return segment_; }
    qint64 SegmentStartMs() const { return segmentStartMs_; }
    // The latest time of the current segment's lines, from its own start.
    qint64 SegmentLatestMs() const { return latestMs_; }

    const ExchangeLineParts& Exchange() const { return exchange_; }
    const EventFields& Event() const { return event_; }
    // The exchange's or event's moment on the timeline.
    qint64 TimeMs() const { return timeMs_; }

    int SkippedLines() const { return skipped_; }
    int FirstBadLine() const { return firstBad_; } // 1-based; 0 when none
    // One message per joined recording refused.
    const QStringList& Refusals() const { return refusals_; }
    // "Пропущено строк: N, первая — строка M", then each refusal on a line of its own; empty
    // when every line was read.
    QString Warning() const;

    // An exchange line, "<ms> <request> > <answer>" or "<ms> <request> ! <failure> [<bytes>]".
    static bool ParseExchange(const char* begin, const char* end, ExchangeLineParts& out);
    // A time: decimal digits only, at most kMaxTimeMs.
    static bool ParseTime(const char* begin, const char* end, qint64& ms);

private:
    Line First(const char* begin, const char* end);
    Line Joined(const char* begin, const char* end);
    void BadLine();

    int number_ = 0;
    QString error_;
    RecordingHeader header_;
    int segment_ = -1;
    int headers_ = 0; // every header read, refused ones too: how the user counts the parts
    qint64 segmentStartMs_ = 0;
    qint64 latestMs_ = 0;
    bool skipping_ = false; // in a joined recording that was refused
    ExchangeLineParts exchange_;
    EventFields event_;
    qint64 timeMs_ = 0;
    int skipped_ = 0;
    int firstBad_ = 0;
    QStringList refusals_;
};
