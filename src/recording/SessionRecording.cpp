#include "recording/SessionRecording.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace {

using Outcome = ExchangeRecord::Outcome;

const QString kNotARecording = RecordingFormat::NotARecording();

// The longest time a line may carry: 12 digits are more than 30 years in milliseconds.
constexpr int kMaxTimeDigits = 12;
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

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The blank-separated words of one line, read in place: nothing is copied and nothing past
// the line's end is touched.
class Words {
public:
    Words(const char* begin, const char* end) : p_(begin), end_(end) {}

    // The next word, or false at the end of the line.
    bool Next(const char*& word, int& length) {
        while (p_ < end_ && IsBlank(*p_))
            ++p_;
        if (p_ == end_)
            return false;
        word = p_;
        while (p_ < end_ && !IsBlank(*p_))
            ++p_;
        length = int(p_ - word);
        return true;
    }
    const char* Rest() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

bool Is(const char* word, int length, const char* text) {
    return int(std::strlen(text)) == length && std::memcmp(word, text, size_t(length)) == 0;
}

bool StartsWith(const char* begin, const char* end, const char* text) {
    const size_t n = std::strlen(text);
    return size_t(end - begin) >= n && std::memcmp(begin, text, n) == 0;
}

// A byte written as two hexadecimal digits.
bool ParseByte(const char* word, int length, char& byte) {
    if (length != 2)
        return false;
    const int hi = HexValue(word[0]);
    const int lo = HexValue(word[1]);
    if (hi < 0 || lo < 0)
        return false;
    byte = char(hi * 16 + lo);
    return true;
}

bool ParseTime(const char* word, int length, qint64& time) {
    if (length == 0 || length > kMaxTimeDigits)
        return false;
    time = 0;
    for (int i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        time = time * 10 + (word[i] - '0');
    }
    return true;
}

// Every remaining word of the line as a byte, into buffer; at most kMaxBytes of them.
bool ParseBytes(Words& words, char* buffer, int& count) {
    count = 0;
    const char* word = nullptr;
    int length = 0;
    while (words.Next(word, length)) {
        if (count == RecordingFormat::kMaxBytes || !ParseByte(word, length, buffer[count]))
            return false;
        ++count;
    }
    return true;
}

// An exchange line taken apart, its bytes in place.
struct LineParts {
    qint64 time = 0;
    Outcome outcome = Outcome::NoAnswer;
    int requestSize = 0;
    int answerSize = 0;
    char request[RecordingFormat::kMaxBytes];
    char answer[RecordingFormat::kMaxBytes];
};

bool ParseExchange(const char* begin, const char* end, LineParts& out) {
    Words words(begin, end);
    const char* word = nullptr;
    int length = 0;
    if (!words.Next(word, length) || !ParseTime(word, length, out.time))
        return false;

    out.requestSize = 0;
    bool marked = false;
    while (words.Next(word, length)) {
        if (Is(word, length, ">") || Is(word, length, "!")) {
            marked = true;
            break;
        }
        if (out.requestSize == RecordingFormat::kMaxBytes ||
            !ParseByte(word, length, out.request[out.requestSize]))
            return false;
        ++out.requestSize;
    }
    if (!marked || out.requestSize == 0)
        return false;

    out.answerSize = 0;
    if (*word == '>') {
        out.outcome = Outcome::Answer;
    } else {
        if (!words.Next(word, length))
            return false;
        if (Is(word, length, "no-answer"))
            out.outcome = Outcome::NoAnswer;
        else if (Is(word, length, "no-echo"))
            out.outcome = Outcome::NoEcho;
        else if (Is(word, length, "cut"))
            out.outcome = Outcome::Cut;
        else if (Is(word, length, "bad-checksum"))
            out.outcome = Outcome::BadChecksum;
        else
            return false;
        if (out.outcome == Outcome::NoAnswer || out.outcome == Outcome::NoEcho)
            return !words.Next(word, length);
    }
    return ParseBytes(words, out.answer, out.answerSize);
}

// "#event <ms> <name>[; <key> <value>]...": begin is past "#event" and its blank.
bool ParseEvent(const char* begin, const char* end, qint64& time, EventFields& event) {
    Words words(begin, end);
    const char* word = nullptr;
    int length = 0;
    if (!words.Next(word, length) || !ParseTime(word, length, time))
        return false;
    const QList<QByteArray> parts = QByteArray(words.Rest(), end - words.Rest()).split(';');
    event.name = QString::fromUtf8(parts.first()).trimmed();
    if (event.name.isEmpty() || event.name.contains(QLatin1Char(' ')) ||
        event.name.contains(QLatin1Char('\t')))
        return false;
    event.fields.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString field = QString::fromUtf8(parts[i]).trimmed();
        if (field.isEmpty())
            continue;
        const qsizetype space = field.indexOf(QLatin1Char(' '));
        event.fields << qMakePair(space < 0 ? field : field.left(space),
                                  space < 0 ? QString() : field.mid(space + 1).trimmed());
    }
    return true;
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

    // One line: its content up to the line end, whether it had its LF, where it starts. False
    // when it is the first line and refuses the file.
    bool Line(const char* begin, const char* end, bool terminated, quint64 offset) {
        ++number_;
        if (number_ == 1)
            return First(begin, end);
        const char* content = begin;
        while (content < end && IsBlank(*content))
            ++content;
        if (content == end)
            return true; // blank
        if (StartsWith(content, end, RecordingFormat::kMagic)) {
            Segment(content, end);
            return true;
        }
        if (skipping_) {
            r_.BadLine(number_);
            return true;
        }
        if (*content == '#') {
            const int mark = int(std::strlen(RecordingFormat::kEventMark));
            if (StartsWith(content, end, RecordingFormat::kEventMark) && end - content > mark &&
                IsBlank(content[mark]))
                Event(content + mark + 1, end, terminated);
            return true; // any other line starting with '#' is a note
        }
        // Every line is written with its LF: one without it was cut short by a crash.
        if (!terminated || offset > kMaxOffset || !ParseExchange(content, end, parts_)) {
            r_.BadLine(number_);
            return true;
        }
        if (r_.requests_.size() > kRequestMask &&
            !r_.requestNumbers_.contains(
                QByteArray::fromRawData(parts_.request, parts_.requestSize))) {
            r_.BadLine(number_);
            return true;
        }
        const quint32 request =
            RequestNumber(r_.requestNumbers_, r_.requests_, parts_.request, parts_.requestSize);
        const qint64 time = Place(parts_.time);
        if (!r_.entries_.empty() && time < r_.entries_.back().timeMs)
            ordered_ = false;
        r_.entries_.push_back({time, (offset << kRequestBits) | request});
        return true;
    }

    // A line far too long to be one: skipped, its bytes not kept.
    void LongLine() {
        ++number_;
        if (number_ > 1)
            r_.BadLine(number_);
    }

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
    }

    int Lines() const { return number_; }

private:
    bool First(const char* begin, const char* end) {
        if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            begin += 3; // a byte-order mark left by an editor
        RecordingSegment segment;
        if (!RecordingFormat::ParseHeaderLine(QByteArray(begin, end - begin), segment.header,
                                              r_.error_))
            return false;
        r_.segments_.push_back(segment);
        return true;
    }

    // A header later in the file: the recording joined to this one starts. One this program
    // cannot read is skipped with its lines.
    void Segment(const char* begin, const char* end) {
        RecordingSegment segment;
        QString error;
        if (!RecordingFormat::ParseHeaderLine(QByteArray(begin, end - begin), segment.header,
                                              error)) {
            r_.BadLine(number_);
            skipping_ = error != kNotARecording;
            return;
        }
        skipping_ = false;
        CloseSegment();
        const RecordingSegment& last = r_.segments_.back();
        segment.startMs = last.endMs + 1;
        r_.segments_.push_back(segment);
        latestMs_ = 0;
    }

    void Event(const char* begin, const char* end, bool terminated) {
        RecordedEvent e;
        qint64 time = 0;
        if (!terminated || !ParseEvent(begin, end, time, e.event)) {
            r_.BadLine(number_);
            return;
        }
        e.timeMs = Place(time);
        e.segment = int(r_.segments_.size()) - 1;
        r_.events_.push_back(std::move(e));
    }

    // A time of the current segment on the timeline.
    qint64 Place(qint64 ms) {
        latestMs_ = std::max(latestMs_, ms);
        return r_.segments_.back().startMs + ms;
    }

    void CloseSegment() {
        RecordingSegment& last = r_.segments_.back();
        last.endMs = last.startMs + latestMs_;
    }

    SessionRecording& r_;
    LineParts parts_;
    int number_ = 0;
    bool ordered_ = true;
    bool skipping_ = false; // in a segment of a format this program cannot read
    qint64 latestMs_ = 0;   // the latest time of the current segment's lines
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
}

void SessionRecording::BadLine(int number) {
    if (skipped_ == 0)
        firstBadLine_ = number;
    ++skipped_;
}

QString SessionRecording::Warning() const {
    if (skipped_ == 0)
        return QString();
    return QStringLiteral("Пропущено строк: %1, первая — строка %2")
        .arg(skipped_)
        .arg(firstBadLine_);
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
        if (!scanner.Line(p, ContentEnd(p, eol), lf != nullptr, quint64(p - start)))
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
                 QStringLiteral(": ") + f.errorString();
        return false;
    }
    const qint64 size = f.size();
    if (size == 0) {
        error_ = QStringLiteral("Файл пуст — это не запись сеанса Kelvo");
        return false;
    }
    auto readFailed = [&] {
        const QString why = f.errorString();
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
            } else if (!scanner.Line(p, ContentEnd(p, eol), lf != nullptr,
                                     bufferStart + quint64(p - start))) {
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
    LineParts parts;
    if (!source_ || !source_->Line(entry.place >> kRequestBits, begin, end))
        return out;
    while (begin < end && IsBlank(*begin))
        ++begin;
    if (!ParseExchange(begin, end, parts) ||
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
