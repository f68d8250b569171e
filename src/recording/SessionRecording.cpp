#include "recording/SessionRecording.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cstring>

namespace {

using Outcome = ExchangeRecord::Outcome;

const QString kNotARecording = QStringLiteral("Файл не является записью сеанса Kelvo");

// The longest time a line may carry: 12 digits are more than 30 years in milliseconds.
constexpr int kMaxTimeDigits = 12;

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

private:
    const char* p_;
    const char* end_;
};

bool Is(const char* word, int length, const char* text) {
    return int(std::strlen(text)) == length && std::memcmp(word, text, size_t(length)) == 0;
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

// Requests repeat all through a recording: one shared copy of each keeps a long recording
// small and quick to read.
class RequestPool {
public:
    QByteArray Get(const char* bytes, int count) {
        const QByteArray key = QByteArray::fromRawData(bytes, count);
        const auto it = pool_.constFind(key);
        if (it != pool_.constEnd())
            return *it;
        const QByteArray copy(bytes, count);
        pool_.insert(copy, copy);
        return copy;
    }

private:
    QHash<QByteArray, QByteArray> pool_;
};

bool ParseExchange(const char* begin, const char* end, RequestPool& requests,
                   RecordedExchange& out) {
    Words words(begin, end);
    const char* word = nullptr;
    int length = 0;
    if (!words.Next(word, length) || length > kMaxTimeDigits)
        return false;
    qint64 time = 0;
    for (int i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        time = time * 10 + (word[i] - '0');
    }

    char buffer[RecordingFormat::kMaxBytes];
    int count = 0;
    bool marked = false;
    while (words.Next(word, length)) {
        if (Is(word, length, ">") || Is(word, length, "!")) {
            marked = true;
            break;
        }
        if (count == RecordingFormat::kMaxBytes || !ParseByte(word, length, buffer[count]))
            return false;
        ++count;
    }
    if (!marked || count == 0)
        return false;
    out.timeMs = time;
    out.exchange.request = requests.Get(buffer, count);

    if (*word == '>') {
        out.exchange.outcome = Outcome::Answer;
    } else {
        if (!words.Next(word, length))
            return false;
        if (Is(word, length, "no-answer"))
            out.exchange.outcome = Outcome::NoAnswer;
        else if (Is(word, length, "no-echo"))
            out.exchange.outcome = Outcome::NoEcho;
        else if (Is(word, length, "cut"))
            out.exchange.outcome = Outcome::Cut;
        else if (Is(word, length, "bad-checksum"))
            out.exchange.outcome = Outcome::BadChecksum;
        else
            return false;
        if (out.exchange.outcome == Outcome::NoAnswer || out.exchange.outcome == Outcome::NoEcho) {
            out.exchange.answer.clear();
            return !words.Next(word, length);
        }
    }
    if (!ParseBytes(words, buffer, count))
        return false;
    out.exchange.answer = QByteArray(buffer, count);
    return true;
}

// "Kelvo session recording 1; version 1.0.1; port ...; standard ...; started ...". Fields
// other than the format may be missing; unknown ones are passed over.
bool ParseHeader(const QByteArray& line, RecordingHeader& header, QString& error) {
    const QByteArray magic(RecordingFormat::kMagic);
    if (!line.startsWith(magic)) {
        error = kNotARecording;
        return false;
    }
    qsizetype i = magic.size();
    int format = 0;
    int digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6) {
        format = format * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    if (format == 0 || (i < line.size() && line[i] != ';')) {
        error = kNotARecording;
        return false;
    }
    if (format > RecordingFormat::kVersion) {
        error = QStringLiteral("Запись сделана в формате %1, а эта версия Kelvo читает только "
                               "формат %2")
                    .arg(format)
                    .arg(RecordingFormat::kVersion);
        return false;
    }
    header.format = format;
    for (const QByteArray& part : line.mid(i).split(';')) {
        const QString field = QString::fromUtf8(part).trimmed();
        const qsizetype space = field.indexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        const QString key = field.left(space);
        const QString value = field.mid(space + 1).trimmed();
        if (key == QLatin1String("version"))
            header.programVersion = value;
        else if (key == QLatin1String("port"))
            header.port = value;
        else if (key == QLatin1String("standard"))
            header.standard = value;
        else if (key == QLatin1String("started"))
            header.started =
                QDateTime::fromString(value, QLatin1String(RecordingFormat::kStartedFormat));
    }
    return true;
}

} // namespace

void SessionRecording::Clear() {
    header_ = RecordingHeader();
    exchanges_.clear();
    error_.clear();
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

bool SessionRecording::Load(const QString& path) {
    Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error_ = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString();
        return false;
    }
    return Parse(text);
}

bool SessionRecording::Parse(const QByteArray& text) {
    Clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    // A line's end: the LF, or the end of the text for a last line without one. A CR before
    // the LF (the file went through a Windows editor) is not part of the line.
    auto lineEnd = [end](const char* from, bool& terminated) {
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
        terminated = lf != nullptr;
        return lf ? lf : end;
    };
    auto contentEnd = [](const char* from, const char* to) {
        return to > from && to[-1] == '\r' ? to - 1 : to;
    };

    if (text.isEmpty()) {
        error_ = QStringLiteral("Файл пуст — это не запись сеанса Kelvo");
        return false;
    }
    bool terminated = false;
    const char* eol = lineEnd(p, terminated);
    const char* first = p;
    if (end - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0)
        first += 3; // a byte-order mark left by an editor
    if (!ParseHeader(QByteArray(first, contentEnd(first, eol) - first), header_, error_)) {
        header_ = RecordingHeader();
        return false;
    }
    p = terminated ? eol + 1 : end;

    exchanges_.reserve(size_t(text.size() / 64));
    RequestPool requests;
    RecordedExchange exchange;
    bool ordered = true;
    for (int number = 2; p < end; ++number) {
        eol = lineEnd(p, terminated);
        const char* content = p;
        const char* contentStop = contentEnd(p, eol);
        p = terminated ? eol + 1 : end;
        while (content < contentStop && IsBlank(*content))
            ++content;
        if (content == contentStop || *content == '#')
            continue; // blank lines and notes are no exchanges
        // Every line is written with its LF: one without it was cut short by a crash.
        if (!terminated || !ParseExchange(content, contentStop, requests, exchange)) {
            BadLine(number);
            continue;
        }
        if (!exchanges_.empty() && exchange.timeMs < exchanges_.back().timeMs)
            ordered = false;
        exchanges_.push_back(exchange);
    }
    if (!ordered)
        std::stable_sort(exchanges_.begin(), exchanges_.end(),
                         [](const RecordedExchange& a, const RecordedExchange& b) {
                             return a.timeMs < b.timeMs;
                         });
    return true;
}
