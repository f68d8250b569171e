/*
 * Reads a session recording one line at a time, in file order, and sorts each line into a header,
 * an exchange, an event or something else, while keeping where each joined recording sits on the
 * timeline. Read takes every line: the first goes to First, a later header to Joined, and exchange
 * and event lines are parsed in place by Words-based helpers into exchange_ and event_. A line's
 * time is counted from its segment's start, so segmentStartMs_ is added to it, and latestMs_
 * tracks the segment's latest time so the next joined recording can start after it. Lines that
 * cannot be used go through BadLine, which counts them and remembers the first; Warning reports
 * that count together with one message per refused recording.
 */
#include "recording/RecordingLineReader.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

using Outcome = ExchangeRecord::Outcome;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Gives the digit's value for either letter case and -1 for anything else, so callers only test
// for a negative result.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The length check comes first, so memcmp never reads past the line's end.
bool StartsWith(const char* begin, const char* end, const char* text) {
    const size_t n = std::strlen(text);
    return size_t(end - begin) >= n && std::memcmp(begin, text, n) == 0;
}

// The blank-separated words of one line, read in place: nothing is copied and nothing past
// the line's end is touched.
class Words {
public:
    Words(const char* begin, const char* end) : p_(begin), end_(end) {}

    // Skips blanks, then takes the run of characters up to the next blank or the end; when only
    // blanks are left it returns false and leaves word and length as they were.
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
    // Points just after the last word returned, where the next search would start.
    const char* Rest() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

// The whole word must match, so ">>" or "cutx" are not taken for ">" or "cut".
bool Is(const char* word, int length, const char* text) {
    return int(std::strlen(text)) == length && std::memcmp(word, text, size_t(length)) == 0;
}

// Takes exactly two hex digits, e.g. "AB" gives 10*16+11 = 171.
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

// Every remaining word of the line as a byte; at most kMaxBytes of them.
bool ParseBytes(Words& words, char* buffer, int& count) {
    count = 0;
    const char* word = nullptr;
    int length = 0;
    while (words.Next(word, length)) {
        // The count is checked before anything is stored, so buffer is never written past its end;
        // a 256th byte word makes the whole line fail.
        if (count == RecordingFormat::kMaxBytes || !ParseByte(word, length, buffer[count]))
            return false;
        ++count;
    }
    return true;
}

// "<ms> <name>[; <key> <value>]...": begin is past "#event".
bool ParseEvent(const char* begin, const char* end, qint64& time, EventFields& event) {
    Words words(begin, end);
    const char* word = nullptr;
    int length = 0;
    if (!words.Next(word, length) || !RecordingLineReader::ParseTime(word, word + length, time))
        return false;
    // What follows the time is split on ';': the first part is the event's name, each later part
    // one field.
    const QList<QByteArray> parts = QByteArray(words.Rest(), end - words.Rest()).split(';');
    event.name = QString::fromUtf8(parts.first()).trimmed();
    // The name must be a single non-empty word.
    if (event.name.isEmpty() || event.name.contains(QLatin1Char(' ')) ||
        event.name.contains(QLatin1Char('\t')))
        return false;
    // event_ is reused from line to line, so the previous event's fields are dropped first.
    event.fields.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString field = QString::fromUtf8(parts[i]).trimmed();
        // Empty parts, e.g. from "a; ; b", add no field.
        if (field.isEmpty())
            continue;
        // The key runs up to the first space and the rest, trimmed, is the value; "reason Адаптер
        // пропал" gives the key "reason" and the value "Адаптер пропал", and a part with no space
        // is a key with an empty value.
        const qsizetype space = field.indexOf(QLatin1Char(' '));
        event.fields << qMakePair(space < 0 ? field : field.left(space),
                                  space < 0 ? QString() : field.mid(space + 1).trimmed());
    }
    return true;
}

} // namespace

bool RecordingLineReader::ParseTime(const char* begin, const char* end, qint64& ms) {
    // Twelve digits cannot pass kMaxTimeMs; more are refused before they are summed.
    if (begin == end || end - begin > 12)
        return false;
    qint64 value = 0;
    // Digits are summed left to right: "1502" goes 1, 15, 150, 1502.
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
    }
    if (value > kMaxTimeMs)
        return false;
    ms = value;
    return true;
}

// "1502 21 01 > 61 01 AB" gives timeMs 1502, a request of two bytes, the outcome Answer and an
// answer of three bytes.
bool RecordingLineReader::ParseExchange(const char* begin, const char* end,
                                        ExchangeLineParts& out) {
    Words words(begin, end);
    const char* word = nullptr;
    int length = 0;
    if (!words.Next(word, length) || !ParseTime(word, word + length, out.timeMs))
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
    // A line without '>' or '!', or with no request byte before it, is not an exchange.
    if (!marked || out.requestSize == 0)
        return false;

    out.answerSize = 0;
    // After the loop breaks, word still points at the mark that stopped it.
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
        // These two outcomes carry nothing more: any word after them makes the line bad.
        if (out.outcome == Outcome::NoAnswer || out.outcome == Outcome::NoEcho)
            return !words.Next(word, length);
    }
    // Cut and bad-checksum may be followed by bytes, and so may '>'; with none after them,
    // answerSize stays 0 and the line is still read.
    return ParseBytes(words, out.answer, out.answerSize);
}

RecordingLineReader::Line RecordingLineReader::Read(const char* begin, const char* end,
                                                    bool terminated) {
    // Every line takes a number, blank and bad ones too, so number_ is the 1-based line number
    // that messages give.
    ++number_;
    if (end > begin && end[-1] == '\r')
        --end; // a Windows editor's line end
    // The first line is read as the header without trimming blanks; if it is not one, the whole
    // file is refused.
    if (number_ == 1)
        return First(begin, end);
    while (begin < end && IsBlank(*begin))
        ++begin;
    if (begin == end)
        return Line::Other;
    // Headers are looked for before the skipping test, so a later header can end the skipping of a
    // refused recording.
    if (StartsWith(begin, end, RecordingFormat::kMagic))
        return Joined(begin, end);
    // Every line of a refused recording counts as bad.
    if (skipping_) {
        BadLine();
        return Line::Other;
    }
    if (*begin == '#') {
        const char* const mark = begin + std::strlen(RecordingFormat::kEventMark);
        // "#event" must be followed by a blank or the line's end, so "#events" is taken as a note.
        if (!StartsWith(begin, end, RecordingFormat::kEventMark) || (mark < end && !IsBlank(*mark)))
            return Line::Other; // any other line starting with '#' is a note
        qint64 ms = 0;
        if (!terminated || !ParseEvent(mark, end, ms, event_)) {
            BadLine();
            return Line::Other;
        }
        // The greatest time is kept rather than the last one, so a joined recording starts after
        // every line of the one before it, even when their times are out of order.
        latestMs_ = std::max(latestMs_, ms);
        // For example, a segment starting at 20001 with a line at 1502 puts that line at 21503.
        timeMs_ = segmentStartMs_ + ms;
        return Line::Event;
    }
    // Every line is written with its LF: one without it was cut short by a crash.
    if (!terminated || !ParseExchange(begin, end, exchange_)) {
        BadLine();
        return Line::Other;
    }
    latestMs_ = std::max(latestMs_, exchange_.timeMs);
    timeMs_ = segmentStartMs_ + exchange_.timeMs;
    return Line::Exchange;
}

// The line still takes a number, so later line numbers stay right; it is counted as bad only when
// it is not the first line.
void RecordingLineReader::ReadLongLine() {
    ++number_;
    if (number_ > 1)
        BadLine();
}

// On success the segment index restarts at 0 and one header has been counted; on failure error_
// holds the reason for ErrorText.
RecordingLineReader::Line RecordingLineReader::First(const char* begin, const char* end) {
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3; // a byte-order mark left by an editor
    if (!RecordingFormat::ParseHeaderLine(QByteArray(begin, end - begin), header_, error_))
        return Line::Refused;
    segment_ = 0;
    headers_ = 1;
    return Line::Header;
}

// A header later in the file: the recording joined to this one starts 1 ms after the last line
// of the one before. One this program cannot read is refused with its lines.
RecordingLineReader::Line RecordingLineReader::Joined(const char* begin, const char* end) {
    // The header is read into a local, so a refused one leaves header_ as it was.
    RecordingHeader header;
    QString error;
    const bool read =
        RecordingFormat::ParseHeaderLine(QByteArray(begin, end - begin), header, error);
    // Text that merely starts like a header is a single bad line: no part is counted and the
    // skipping state stays as it was.
    if (!read && error == RecordingFormat::NotARecording()) {
        BadLine(); // text that only starts like a header
        return Line::Other;
    }
    ++headers_;
    // For example, a segment that started at 0 and whose latest line is at 20000 puts the next
    // start at 20001.
    const qint64 start = segmentStartMs_ + latestMs_ + 1;
    // A refused recording leaves segmentStartMs_ and latestMs_ unchanged, and its lines do not
    // move latestMs_, so the next accepted header gets the same start it would have had without
    // it.
    if (!read || start > kMaxTimelineMs) {
        if (read)
            error = QStringLiteral("Она начинается позже, чем Kelvo может показать");
        // The part number counts refused headers too, and number_ is the header line's own number.
        refusals_ << QStringLiteral("Часть %1 записи (со строки %2) пропущена. ")
                             .arg(headers_)
                             .arg(number_) +
                         error;
        BadLine();
        skipping_ = true;
        return Line::Other;
    }
    // An accepted header ends any skipping and restarts the latest time, so the segment's own
    // times begin at 0.
    skipping_ = false;
    header_ = header;
    ++segment_;
    segmentStartMs_ = start;
    latestMs_ = 0;
    return Line::Header;
}

void RecordingLineReader::BadLine() {
    // The first bad line is remembered only while none has been counted.
    if (skipped_ == 0)
        firstBad_ = number_;
    ++skipped_;
}

// The result is empty when no line was skipped and no recording was refused.
QString RecordingLineReader::Warning() const {
    QStringList parts;
    if (skipped_ > 0)
        parts << QStringLiteral("Пропущено строк: %1, первая — строка %2")
                     .arg(skipped_)
                     .arg(firstBad_);
    parts << refusals_;
    return parts.join(QLatin1Char('\n'));
}
