#pragma once

#include "link/protocol/ExchangeObserver.h"
#include "recording/RecordingFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct RecordedExchange {
    qint64 timeMs = 0; // on the recording's timeline
    ExchangeRecord exchange;
};

struct RecordedEvent {
    qint64 timeMs = 0; // on the recording's timeline
    int segment = 0;   // the segment it was written in
    EventFields event;
};

// A part of a recording with a header of its own: a whole recording, or one of several joined
// into one file. On the timeline each follows the one before.
struct RecordingSegment {
    RecordingHeader header;
    qint64 startMs = 0; // where its time 0 lies on the timeline
    qint64 endMs = 0;   // its last line on the timeline (its start when it has none)

    // The wall-clock time of a moment of the timeline: the segment's start plus the time since;
    // invalid when its header gives no start. Local (offset unknown) when the header has only
    // "started".
    QDateTime WallClock(qint64 timeMs) const;
};

// A session recording read back (its lines read by RecordingLineReader). A file without a valid
// first line is refused; a bad line after it is skipped and counted, and one warning names the
// first of them and every joined recording refused.
//
// The recording is kept as an index of its lines (time, request, where the line is), about
// 20 bytes per exchange; the answers stay in the file and are read back when asked for, so a
// recording of gigabytes takes the memory of its index only. Lines are put on one timeline:
// a header found later in the file starts a segment that follows the one before it; within a
// segment, lines out of time order are put in order. Reading is for one thread at a time.
class SessionRecording {
public:
    SessionRecording();
    ~SessionRecording();
    SessionRecording(SessionRecording&&) noexcept;
    SessionRecording& operator=(SessionRecording&&) noexcept;

    // How far a reading is, 0 to 1; returning false gives it up.
    using Progress = std::function<bool(double fraction)>;

    // Reads the file's index; the file stays open (shared, so no other program's recording can
    // replace it meanwhile) for the exchanges to be read back. False with ErrorText() when it
    // cannot be read, is not a recording, or the reading was given up (Cancelled()). With
    // firstBytes, only the lines within the file's first bytes are read (a long recording's
    // first view); Partial() tells whether there was more.
    bool Load(const QString& path, const Progress& progress = {}, qint64 firstBytes = -1);
    // The same on a file's bytes, kept in memory.
    bool Parse(const QByteArray& text);

    QString ErrorText() const { return error_; }
    bool Cancelled() const { return cancelled_; }
    bool Partial() const { return partial_; }
    // "Пропущено строк: N, первая — строка M", then one line per joined recording refused
    // (a newer format); empty when every line was read.
    QString Warning() const { return warning_; }
    int SkippedLines() const { return skipped_; }
    int FirstBadLine() const { return firstBadLine_; } // 1-based; 0 when none

    // The first segment's header.
    const RecordingHeader& Header() const;
    const std::vector<RecordingSegment>& Segments() const { return segments_; }
    // In time order.
    const std::vector<RecordedEvent>& Events() const { return events_; }

    // Exchanges in time order, counted from 0.
    qint64 ExchangeCount() const { return qint64(entries_.size()); }
    qint64 TimeMs(qint64 index) const { return entries_[size_t(index)].timeMs; }
    const QByteArray& Request(qint64 index) const;
    // Read back from the file. A line that no longer reads as it did (the file was changed
    // since) comes back as an exchange without an answer.
    RecordedExchange Exchange(qint64 index) const;
    // Every exchange read back: for small recordings and tests.
    std::vector<RecordedExchange> DecodeAll() const;

    // The exchange of request recorded latest at or before timeMs (before its first, the first
    // one); -1 when the recording never saw the request.
    qint64 ExchangeAt(const QByteArray& request, qint64 timeMs) const;

    // The exchange of the same request recorded just before, or just after, exchange index;
    // -1 when there is none.
    qint64 EarlierOfSameRequest(qint64 index) const;
    qint64 LaterOfSameRequest(qint64 index) const;
    // The time of the last line, exchange or event; 0 without any.
    qint64 DurationMs() const { return durationMs_; }
    // The segment a moment of the timeline lies in; nullptr before the file was read.
    const RecordingSegment* SegmentAt(qint64 timeMs) const;
    QDateTime WallClockAt(qint64 timeMs) const;

    class LineSource; // where the lines are read back from: the file, or bytes in memory

private:
    struct Entry {
        qint64 timeMs;
        quint64 place; // the line's offset in the text (upper 40 bits), its request (lower 24)
    };
    class Scanner;
    friend class Scanner;

    void Clear();
    bool Refuse();
    // Puts the index in time order and builds the per-request lists.
    void Finish();

    std::unique_ptr<LineSource> source_;
    std::vector<RecordingSegment> segments_;
    std::vector<RecordedEvent> events_;
    // A deque: growing it never copies the whole index, so reading needs no more than it.
    std::deque<Entry> entries_;
    std::vector<QByteArray> requests_; // each distinct request once, by its number
    QHash<QByteArray, quint32> requestNumbers_;
    // Per request, the indexes of its exchanges in time order: those of request r are
    // byRequest_[requestStart_[r]] up to byRequest_[requestStart_[r + 1]].
    std::vector<quint32> byRequest_;
    std::vector<qint64> requestStart_;
    qint64 durationMs_ = 0;
    QString error_;
    bool cancelled_ = false;
    bool partial_ = false;
    int skipped_ = 0;
    int firstBadLine_ = 0;
    QString warning_;
};
