#include "recording/SessionRecording.h"

#include "common/FileReason.h"
#include "recording/RecordingLineReader.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace {

const QString kNotARecording = RecordingFormat::NotARecording();

// Where a line is: its offset in the upper 40 bits (a terabyte), its request's number in the
// lower 24 (sixteen million different requests).
constexpr int kRequestBits = 24;
constexpr quint64 kRequestMask = (quint64(1) << kRequestBits) - 1;
constexpr quint64 kMaxOffset = (quint64(1) << (64 - kRequestBits)) - 1;
// A file is read this much at a time.
constexpr qint64 kBlockBytes = 4 << 20;
// Longer than any line the format allows (a time, two runs of 255 bytes, the marks); a longer
// one is skipped without being kept whole in memory.
constexpr int kLongestLine = 2048;
// How much of the file a read-back fetches at once: a run of exchanges read in order (an
// export) fetches each part of the file once.
constexpr qint64 kWindowBytes = 64 << 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A line's content: what is before its LF, without a CR left by a Windows editor.
const char* ContentEnd(const char* from, const char* to) {
    return to > from && to[-1] == '\r' ? to - 1 : to;
}

// Requests repeat all through a recording: they are numbered, and each is kept once.
quint32 RequestNumber(QHash<QByteArray, quint32>& numbers, std::vector<QByteArray>& requests,
                      const char* bytes, int count) {
    const QByteArray key = QByteArray::fromRawData(bytes, count);
    const auto it = numbers.constFind(key);
    if (it != numbers.constEnd())
        return *it;
    const QByteArray copy(bytes, count);
    const auto number = quint32(requests.size());
    requests.push_back(copy);
    numbers.insert(copy, number);
    return number;
}

} // namespace

// ---- where the lines are read back from --------------------------------------------------------

class SessionRecording::LineSource {
public:
    virtual ~LineSource() = default;
    // The line that starts at offset, up to its LF (a CR before it left out); false when no
    // whole line is there.
    virtual bool Line(quint64 offset, const char*& begin, const char*& end) = 0;
};

namespace {

class MemorySource : public SessionRecording::LineSource {
public:
    explicit MemorySource(QByteArray text) : text_(std::move(text)) {}
    bool Line(quint64 offset, const char*& begin, const char*& end) override {
        if (offset >= quint64(text_.size()))
            return false;
        begin = text_.constData() + offset;
        const char* const stop = text_.constData() + text_.size();
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', size_t(stop - begin)));
        if (!lf)
            return false;
        end = ContentEnd(begin, lf);
        return true;
    }

private:
    QByteArray text_;
};

// The file, kept open. A shared lock on it (where the system has them) keeps another program's
// recording from replacing it while it is read.
class FileSource : public SessionRecording::LineSource {
public:
    explicit FileSource(const QString& path) : file_(path) {}
    bool Open() {
        if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
#ifdef Q_OS_UNIX
        // Held when nobody writes it; a recording still being written is read without it.
        ::flock(file_.handle(), LOCK_SH | LOCK_NB);
#endif
        return true;
    }
    QFile& File() {
        return file_;
    }

    bool Line(quint64 offset, const char*& begin, const char*& end) override {
        if (!Find(offset, begin, end)) {
            if (!file_.seek(qint64(offset)))
                return false;
            window_ = file_.read(kWindowBytes);
            windowStart_ = offset;
            if (!Find(offset, begin, end))
                return false;
        }
        return true;
    }

private:
    bool Find(quint64 offset, const char*& begin, const char*& end) const {
        if (offset < windowStart_ || offset >= windowStart_ + quint64(window_.size()))
            return false;
        begin = window_.constData() + (offset - windowStart_);
        const char* const stop = window_.constData() + window_.size();
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', size_t(stop - begin)));
        if (!lf)
            return false;
        end = ContentEnd(begin, lf);
        return true;
    }

    QFile file_;
    QByteArray window_;
    quint64 windowStart_ = 0;
};

} // namespace

// ---- reading the lines into the index ----------------------------------------------------------

class SessionRecording::Scanner {
public:
    explicit Scanner(SessionRecording& r) : r_(r) {}

    // One line: what is before its LF (a CR there is the reader's to drop), whether it had its
    // LF, where it starts. False when it is the first line and refuses the file.
    bool Line(const char* begin, const char* end, bool terminated, quint64 offset) {
        using Kind = RecordingLineReader::Line;
        switch (reader_.Read(begin, end, terminated)) {
        case Kind::Refused:
            r_.error_ = reader_.ErrorText();
            return false;
        case Kind::Header:
            Segment();
            return true;
        case Kind::Event:
            Event();
            return true;
        case Kind::Exchange:
            Exchange(offset);
            return true;
        case Kind::Other:
            return true;
        }
        return true;
    }

    // A line far too long to be one: skipped, its bytes not kept.
    void LongLine() { reader_.ReadLongLine(); }

    // Closes the last segment and puts everything in order.
    void End() {
        CloseSegment();
        if (!ordered_)
            std::sort(r_.entries_.begin(), r_.entries_.end(), [](const Entry& a, const Entry& b) {
                return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.place < b.place;
            });
        std::stable_sort(
            r_.events_.begin(), r_.events_.end(),
            [](const RecordedEvent& a, const RecordedEvent& b) { return a.timeMs < b.timeMs; });
        r_.skipped_ = reader_.SkippedLines();
        r_.firstBadLine_ = reader_.FirstBadLine();
        r_.warning_ = reader_.Warning();
    }

    int Lines() const { return reader_.Lines(); }

private:
    void Segment() {
        // The reader has started the new one 1 ms after the previous one's last line.
        if (!r_.segments_.empty())
            r_.segments_.back().endMs = reader_.SegmentStartMs() - 1;
        RecordingSegment segment;
        segment.header = reader_.Header();
        segment.startMs = reader_.SegmentStartMs();
        r_.segments_.push_back(segment);
    }

    void Exchange(quint64 offset) {
        const ExchangeLineParts& parts = reader_.Exchange();
        if (offset > kMaxOffset || (r_.requests_.size() > kRequestMask &&
                                    !r_.requestNumbers_.contains(QByteArray::fromRawData(
                                        parts.request, parts.requestSize)))) {
            reader_.SkipLastLine();
            return;
        }
        const quint32 request =
            RequestNumber(r_.requestNumbers_, r_.requests_, parts.request, parts.requestSize);
        const qint64 time = reader_.TimeMs();
        if (!r_.entries_.empty() && time < r_.entries_.back().timeMs)
            ordered_ = false;
        r_.entries_.push_back({time, (offset << kRequestBits) | request});
    }

    void Event() {
        RecordedEvent e;
        e.event = reader_.Event();
        e.timeMs = reader_.TimeMs();
        e.segment = reader_.Segment();
        r_.events_.push_back(std::move(e));
    }

    void CloseSegment() {
        RecordingSegment& last = r_.segments_.back();
        last.endMs = last.startMs + reader_.SegmentLatestMs();
    }

    SessionRecording& r_;
    RecordingLineReader reader_;
    bool ordered_ = true;
};

// ---- the recording
// -------------------------------------------------------------------------------

SessionRecording::SessionRecording() = default;
SessionRecording::~SessionRecording() = default;
SessionRecording::SessionRecording(SessionRecording&&) noexcept = default;
SessionRecording& SessionRecording::operator=(SessionRecording&&) noexcept = default;

QDateTime RecordingSegment::WallClock(qint64 timeMs) const {
    const QDateTime start = header.AbsoluteStart();
    return start.isValid() ? start.addMSecs(timeMs - startMs) : QDateTime();
}

void SessionRecording::Clear() {
    source_.reset();
    segments_.clear();
    events_.clear();
    entries_.clear();
    requests_.clear();
    requestNumbers_.clear();
    byRequest_.clear();
    requestStart_.clear();
    durationMs_ = 0;
    error_.clear();
    cancelled_ = false;
    partial_ = false;
    skipped_ = 0;
    firstBadLine_ = 0;
    warning_.clear();
}

const RecordingHeader& SessionRecording::Header() const {
    static const RecordingHeader none;
    return segments_.empty() ? none : segments_.front().header;
}

// The first line is no recording's: nothing is kept but why.
bool SessionRecording::Refuse() {
    const QString why = error_.isEmpty() ? kNotARecording : error_;
    Clear();
    error_ = why;
    return false;
}

bool SessionRecording::Parse(const QByteArray& text) {
    Clear();
    if (text.isEmpty()) {
        error_ = QStringLiteral("Файл пуст — это не запись сеанса Kelvo");
        return false;
    }
    Scanner scanner(*this);
    const char* const start = text.constData();
    const char* const stop = start + text.size();
    for (const char* p = start; p < stop;) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
        const char* const eol = lf ? lf : stop;
        if (!scanner.Line(p, eol, lf != nullptr, quint64(p - start)))
            return Refuse();
        p = lf ? lf + 1 : stop;
    }
    scanner.End();
    Finish();
    source_ = std::make_unique<MemorySource>(text);
    return true;
}

bool SessionRecording::Load(const QString& path, const Progress& progress, qint64 firstBytes) {
    Clear();
    auto file = std::make_unique<FileSource>(path);
    QFile& f = file->File();
    if (!file->Open()) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + FileReason::ForReading(path);
        return false;
    }
    const qint64 size = f.size();
    if (size == 0) {
        error_ = QStringLiteral("Файл пуст — это не запись сеанса Kelvo");
        return false;
    }
    auto readFailed = [&] {
        const QString why = FileReason::ForReading(path);
        Clear();
        error_ = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + why;
        return false;
    };

    Scanner scanner(*this);
    QByteArray buffer;
    quint64 bufferStart = 0; // the file offset of buffer's first byte
    bool longLine = false;   // in a line too long to be one, dropped as it is read
    for (;;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + kBlockBytes);
        const qint64 n = f.read(buffer.data() + kept, kBlockBytes);
        if (n < 0)
            return readFailed();
        buffer.resize(kept + qsizetype(n));
        bool atEnd = n == 0;
        // Only the lines wholly within the first bytes asked for.
        if (firstBytes >= 0 && qint64(bufferStart) + buffer.size() > firstBytes) {
            const qsizetype within =
                qsizetype(std::max<qint64>(firstBytes - qint64(bufferStart), 0));
            const qsizetype lf = within > 0 ? buffer.lastIndexOf('\n', within - 1) : -1;
            buffer.truncate(lf < 0 ? 0 : lf + 1);
            atEnd = true;
            partial_ = true;
        }

        const char* const start = buffer.constData();
        const char* const stop = start + buffer.size();
        const char* p = start;
        while (p < stop) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
            if (!lf && !atEnd)
                break;
            const char* const eol = lf ? lf : stop;
            if (longLine) {
                longLine = false; // its end; already counted
            } else if (!scanner.Line(p, eol, lf != nullptr, bufferStart + quint64(p - start))) {
                return Refuse();
            }
            p = lf ? lf + 1 : stop;
        }
        if (atEnd)
            break;
        bufferStart += quint64(p - start);
        buffer.remove(0, p - start);
        if (buffer.size() > kLongestLine) {
            if (!longLine) {
                if (scanner.Lines() == 0)
                    return Refuse();
                scanner.LongLine();
            }
            longLine = true;
            bufferStart += quint64(buffer.size());
            buffer.clear();
        }
        if (progress && !progress(double(f.pos()) / double(size))) {
            Clear();
            cancelled_ = true;
            error_ = QStringLiteral("Чтение записи отменено");
            return false;
        }
    }
    if (f.error() != QFileDevice::NoError)
        return readFailed();
    if (scanner.Lines() == 0)
        return Refuse();
    scanner.End();
    Finish();
    source_ = std::move(file);
    if (progress)
        progress(1.0);
    return true;
}

void SessionRecording::Finish() {
    durationMs_ = 0;
    if (!entries_.empty())
        durationMs_ = entries_.back().timeMs;
    if (!events_.empty())
        durationMs_ = std::max(durationMs_, events_.back().timeMs);

    // A counting sort of the exchanges by request, time order kept within each.
    requestStart_.assign(requests_.size() + 1, 0);
    for (const Entry& e : entries_)
        ++requestStart_[(e.place & kRequestMask) + 1];
    for (size_t r = 1; r < requestStart_.size(); ++r)
        requestStart_[r] += requestStart_[r - 1];
    byRequest_.resize(entries_.size());
    std::vector<qint64> next(requestStart_.begin(), requestStart_.end() - 1);
    for (size_t i = 0; i < entries_.size(); ++i)
        byRequest_[size_t(next[entries_[i].place & kRequestMask]++)] = quint32(i);
}

const QByteArray& SessionRecording::Request(qint64 index) const {
    return requests_[entries_[size_t(index)].place & kRequestMask];
}

RecordedExchange SessionRecording::Exchange(qint64 index) const {
    const Entry& entry = entries_[size_t(index)];
    RecordedExchange out;
    out.timeMs = entry.timeMs;
    out.exchange.request = requests_[entry.place & kRequestMask];
    const char* begin = nullptr;
    const char* end = nullptr;
    ExchangeLineParts parts;
    if (!source_ || !source_->Line(entry.place >> kRequestBits, begin, end))
        return out;
    while (begin < end && IsBlank(*begin))
        ++begin;
    if (!RecordingLineReader::ParseExchange(begin, end, parts) ||
        QByteArray::fromRawData(parts.request, parts.requestSize) != out.exchange.request)
        return out;
    out.exchange.outcome = parts.outcome;
    out.exchange.answer = QByteArray(parts.answer, parts.answerSize);
    return out;
}

std::vector<RecordedExchange> SessionRecording::DecodeAll() const {
    std::vector<RecordedExchange> all;
    all.reserve(entries_.size());
    for (qint64 i = 0; i < ExchangeCount(); ++i)
        all.push_back(Exchange(i));
    return all;
}

qint64 SessionRecording::ExchangeAt(const QByteArray& request, qint64 timeMs) const {
    const auto it = requestNumbers_.constFind(request);
    if (it == requestNumbers_.constEnd())
        return -1;
    const auto first = byRequest_.begin() + requestStart_[*it];
    const auto last = byRequest_.begin() + requestStart_[*it + 1];
    // The first exchange recorded after timeMs; the one before it is the answer.
    const auto after = std::upper_bound(first, last, timeMs, [this](qint64 t, quint32 index) {
        return t < entries_[index].timeMs;
    });
    return after == first ? *first : *(after - 1);
}

qint64 SessionRecording::EarlierOfSameRequest(qint64 index) const {
    const auto it = requestNumbers_.constFind(Request(index));
    if (it == requestNumbers_.constEnd())
        return -1;
    const auto first = byRequest_.begin() + requestStart_[*it];
    const auto last = byRequest_.begin() + requestStart_[*it + 1];
    const auto at =
        std::find(std::lower_bound(first, last, entries_[size_t(index)].timeMs,
                                   [this](quint32 i, qint64 t) { return entries_[i].timeMs < t; }),
                  last, quint32(index));
    return at == last || at == first ? -1 : qint64(*(at - 1));
}

qint64 SessionRecording::LaterOfSameRequest(qint64 index) const {
    const auto it = requestNumbers_.constFind(Request(index));
    if (it == requestNumbers_.constEnd())
        return -1;
    const auto first = byRequest_.begin() + requestStart_[*it];
    const auto last = byRequest_.begin() + requestStart_[*it + 1];
    const auto at =
        std::find(std::lower_bound(first, last, entries_[size_t(index)].timeMs,
                                   [this](quint32 i, qint64 t) { return entries_[i].timeMs < t; }),
                  last, quint32(index));
    return at == last || at + 1 == last ? -1 : qint64(*(at + 1));
}

const RecordingSegment* SessionRecording::SegmentAt(qint64 timeMs) const {
    if (segments_.empty())
        return nullptr;
    const auto after =
        std::upper_bound(segments_.begin(), segments_.end(), timeMs,
                         [](qint64 t, const RecordingSegment& s) { return t < s.startMs; });
    return after == segments_.begin() ? &segments_.front() : &*(after - 1);
}

QDateTime SessionRecording::WallClockAt(qint64 timeMs) const {
    const RecordingSegment* segment = SegmentAt(timeMs);
    return segment ? segment->WallClock(timeMs) : QDateTime();
}
