#include "workbench/DriveLoader.h"

#include "common/Cp1251.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "recording/RecordingFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace {

const QString kNotADrive =
    QStringLiteral("Файл не является записью сеанса Kelvo или журналом расхода воздуха");
const QString kEmpty = QStringLiteral("Файл пуст — это не запись сеанса Kelvo");
constexpr char kAirStart[] = "Started time:";
constexpr char kAirEnd[] = "Ended time:";
constexpr char kEvent[] = "#event";
// Longer than 30 years in milliseconds: no recording's time.
constexpr int kMaxTimeDigits = 12;
// An air-flow block whose end was not written: about one poll of two exchanges per sample.
constexpr qint64 kNominalAirSampleMs = 500;
constexpr qint64 kDayMs = 24 * 3600 * 1000;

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

bool StartsWith(const char* begin, const char* end, const char* text) {
    const std::size_t n = std::strlen(text);
    return std::size_t(end - begin) >= n && std::memcmp(begin, text, n) == 0;
}

// Reads the blank-separated words of a line in place.
class Cursor {
public:
    Cursor(const char* begin, const char* end) : p_(begin), end_(end) {}
    void SkipBlanks() {
        while (p_ < end_ && IsBlank(*p_))
            ++p_;
    }
    bool AtEnd() {
        SkipBlanks();
        return p_ == end_;
    }
    // A word of exactly this text.
    bool Take(const char* word) {
        SkipBlanks();
        const std::size_t n = std::strlen(word);
        if (std::size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0 ||
            (p_ + n < end_ && !IsBlank(p_[n])))
            return false;
        p_ += n;
        return true;
    }
    bool Number(qint64& value) {
        SkipBlanks();
        int digits = 0;
        value = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && digits <= kMaxTimeDigits) {
            value = value * 10 + (*p_++ - '0');
            ++digits;
        }
        return digits > 0 && digits <= kMaxTimeDigits && (p_ == end_ || IsBlank(*p_));
    }
    // A byte written as two hexadecimal digits.
    bool Byte(unsigned char& b) {
        SkipBlanks();
        if (end_ - p_ < 2 || (end_ - p_ > 2 && !IsBlank(p_[2])))
            return false;
        const int hi = HexValue(p_[0]);
        const int lo = HexValue(p_[1]);
        if (hi < 0 || lo < 0)
            return false;
        b = static_cast<unsigned char>(hi * 16 + lo);
        p_ += 2;
        return true;
    }
    // Every remaining word as a byte.
    bool Bytes(unsigned char* out, int& count) {
        count = 0;
        while (!AtEnd()) {
            if (count == RecordingFormat::kMaxBytes || !Byte(out[count]))
                return false;
            ++count;
        }
        return true;
    }
    const char* Position() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

struct Exchange {
    qint64 ms = 0;
    unsigned char request[RecordingFormat::kMaxBytes];
    int requestSize = 0;
    bool answered = false;
    unsigned char answer[RecordingFormat::kMaxBytes];
    int answerSize = 0;
};

// "<ms> <request> > <answer>" or "<ms> <request> ! <failure> [<bytes>]".
bool ParseExchange(const char* begin, const char* end, Exchange& x) {
    Cursor c(begin, end);
    if (!c.Number(x.ms))
        return false;
    x.requestSize = 0;
    for (;;) {
        if (c.AtEnd())
            return false;
        if (c.Take(">")) {
            x.answered = true;
            break;
        }
        if (c.Take("!")) {
            x.answered = false;
            break;
        }
        if (x.requestSize == RecordingFormat::kMaxBytes || !c.Byte(x.request[x.requestSize]))
            return false;
        ++x.requestSize;
    }
    if (x.requestSize == 0)
        return false;
    if (x.answered)
        return c.Bytes(x.answer, x.answerSize);
    if (c.Take("no-answer") || c.Take("no-echo"))
        return c.AtEnd();
    if (c.Take("cut") || c.Take("bad-checksum"))
        return c.Bytes(x.answer, x.answerSize);
    return false;
}

// A recording's header line as a drive's segment.
bool ParseHeader(const QByteArray& line, DriveSegment& segment, QString& error) {
    RecordingHeader header;
    if (!RecordingFormat::ParseHeaderLine(line, header, error))
        return false;
    segment.programVersion = header.programVersion;
    segment.port = header.port;
    segment.standard = header.standard;
    // The absolute start with its offset wins; the local start of older recorders is next.
    if (header.startedAt.isValid()) {
        segment.startedAt = header.startedAt;
        segment.offsetKnown = header.startedAt.timeSpec() != Qt::LocalTime;
    } else if (header.started.isValid()) {
        segment.startedAt = header.started;
    }
    return true;
}

// "10:15:02", "9:05:07 PM": the long time format of the machine that wrote the log.
QTime ParseTimeOfDay(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,2}):(\\d{2}):(\\d{2})(?:\\s*([AaPp])\\.?[Mm]\\.?)?"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QTime();
    int h = m.captured(1).toInt();
    const QString ampm = m.captured(4).toLower();
    if (ampm == QLatin1String("p") && h < 12)
        h += 12;
    else if (ampm == QLatin1String("a") && h == 12)
        h = 0;
    return QTime(h, m.captured(2).toInt(), m.captured(3).toInt());
}

// "12,5 кг/час" or "800": the number before the unit, with either decimal separator.
std::optional<double> AirNumber(const QString& field) {
    QString number = field.trimmed();
    const qsizetype space = number.indexOf(QLatin1Char(' '));
    if (space >= 0)
        number.truncate(space);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// The channels of the engine table in column order.
const std::vector<const WorkbenchChannel*>& EngineChannels() {
    static const std::vector<const WorkbenchChannel*> channels = [] {
        std::vector<const WorkbenchChannel*> v;
        for (const WorkbenchChannel& c : WorkbenchChannels::All())
            if (c.table == WorkbenchChannel::Table::Engine)
                v.push_back(&c);
        return v;
    }();
    return channels;
}

const std::vector<const WorkbenchChannel*>& AdcChannels() {
    static const std::vector<const WorkbenchChannel*> channels = [] {
        std::vector<const WorkbenchChannel*> v;
        for (const WorkbenchChannel& c : WorkbenchChannels::All())
            if (c.table == WorkbenchChannel::Table::Adc)
                v.push_back(&c);
        return v;
    }();
    return channels;
}

int ColumnOf(const char* name) {
    return WorkbenchChannels::All()[std::size_t(WorkbenchChannels::IndexOf(QLatin1String(name)))]
        .column;
}

} // namespace

bool DriveLoader::Open(const QString& path) {
    path_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error_ = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString();
        return false;
    }
    fileModified_ = QFileInfo(path).lastModified();
    if (!Start(bytes))
        return false;
    drive_.path = path;
    return true;
}

bool DriveLoader::OpenBytes(const QByteArray& bytes, const QString& name) {
    path_.clear();
    fileModified_ = QDateTime();
    if (!Start(bytes))
        return false;
    drive_.path = name;
    return true;
}

bool DriveLoader::Start(const QByteArray& bytes) {
    drive_ = Drive();
    error_.clear();
    consumed_ = 0;
    lines_ = 0;
    skipped_ = 0;
    firstBad_ = 0;
    tailPending_ = false;
    segmentEngineRow_ = segmentAdcRow_ = segmentEvent_ = 0;
    outOfOrder_ = false;
    blockOpen_ = false;
    if (bytes.isEmpty()) {
        error_ = kEmpty;
        return false;
    }
    qsizetype lf = bytes.indexOf('\n');
    const qsizetype next = lf < 0 ? bytes.size() : lf + 1;
    QByteArray first = bytes.left(lf < 0 ? bytes.size() : lf);
    if (first.endsWith('\r'))
        first.chop(1);
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3); // a byte-order mark left by an editor
    if (first.startsWith(RecordingFormat::kMagic)) {
        drive_.kind = Drive::Kind::Recording;
        if (!StartSegment(first.constData(), first.constData() + first.size()))
            return false;
    } else if (first.startsWith(kAirStart)) {
        drive_.kind = Drive::Kind::AirLog;
        StartAirBlock(ParseTimeOfDay(QString::fromLatin1(first)));
    } else {
        error_ = kNotADrive;
        return false;
    }
    lines_ = 1;
    consumed_ = Feed(bytes, next);
    drive_.engine.ShrinkToFit();
    drive_.adc.ShrinkToFit();
    return true;
}

int DriveLoader::Update() {
    if (path_.isEmpty())
        return 0;
    if (drive_.segments.empty())
        return -1;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path_) +
                 QStringLiteral(": ") + file.errorString();
        return -1;
    }
    const std::size_t before = drive_.engine.Rows() + drive_.adc.Rows();
    if (file.size() < consumed_) {
        file.close();
        if (!Open(path_))
            return -1;
        return int(drive_.engine.Rows() + drive_.adc.Rows());
    }
    if (file.size() == consumed_)
        return 0;
    if (!file.seek(consumed_)) {
        error_ = file.errorString();
        return -1;
    }
    const QByteArray bytes = file.readAll();
    fileModified_ = QFileInfo(path_).lastModified();
    consumed_ += Feed(bytes, 0);
    return int(drive_.engine.Rows() + drive_.adc.Rows() - before);
}

QString DriveLoader::Warning() const {
    if (SkippedLines() == 0)
        return QString();
    return QStringLiteral("Пропущено строк: %1, первая — строка %2")
        .arg(SkippedLines())
        .arg(skipped_ > 0 ? firstBad_ : lines_ + 1);
}

void DriveLoader::BadLine(int number) {
    if (skipped_ == 0)
        firstBad_ = number;
    ++skipped_;
}

qsizetype DriveLoader::Feed(const QByteArray& bytes, qsizetype from) {
    const std::size_t engineFrom = drive_.engine.Rows();
    const std::size_t adcFrom = drive_.adc.Rows();
    const char* const base = bytes.constData();
    const char* p = base + from;
    const char* const end = base + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lf)
            break;
        const char* stop = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        ++lines_;
        if (drive_.kind == Drive::Kind::Recording)
            FeedRecordingLine(p, stop, lines_);
        else
            FeedAirLogLine(p, stop, lines_);
        p = lf + 1;
    }
    // A line still without its end is being written, or was cut short by a crash.
    tailPending_ = std::any_of(p, end, [](char c) { return !IsBlank(c) && c != '\r'; });
    if (drive_.kind == Drive::Kind::AirLog)
        SpreadAirSamples();
    Settle(engineFrom, adcFrom);
    return p - base;
}

void DriveLoader::FeedRecordingLine(const char* begin, const char* end, int number) {
    while (begin < end && IsBlank(*begin))
        ++begin;
    if (begin == end)
        return;
    if (*begin == '#') {
        if (StartsWith(begin, end, kEvent) &&
            (begin + std::strlen(kEvent) == end || IsBlank(begin[std::strlen(kEvent)])) &&
            !ReadEvent(begin + std::strlen(kEvent), end))
            BadLine(number);
        return; // any other note is passed over
    }
    if (StartsWith(begin, end, RecordingFormat::kMagic)) {
        if (!StartSegment(begin, end))
            BadLine(number);
        return;
    }
    Exchange x;
    if (!ParseExchange(begin, end, x)) {
        BadLine(number);
        return;
    }
    DriveSegment& segment = drive_.segments.back();
    segment.lastMs = std::max(segment.lastMs, x.ms);
    const qint64 t = segment.timelineStartMs + x.ms;
    if (!x.answered || x.requestSize != 2 || x.request[0] != 0x21 || x.answerSize < 2 ||
        x.answer[0] != 0x61)
        return;
    // The payload as the pages get it: the answer without its service identifier.
    const QByteArray payload =
        QByteArray::fromRawData(reinterpret_cast<const char*>(x.answer) + 1, x.answerSize - 1);
    RecordTable* table = nullptr;
    std::size_t segmentRow = 0;
    if (x.request[1] == 0x01) {
        table = &drive_.engine;
        segmentRow = segmentEngineRow_;
    } else if (x.request[1] == 0x03) {
        table = &drive_.adc;
        segmentRow = segmentAdcRow_;
    } else {
        return;
    }
    if (table->Rows() > segmentRow && table->Times().back() > t)
        outOfOrder_ = true;
    table->AppendTime(t);
    if (table == &drive_.engine) {
        const EngineDataRecord record(payload);
        for (const WorkbenchChannel* c : EngineChannels())
            table->AppendValue(c->column, c->Decode(record));
    } else {
        const AdcDataRecord record(payload);
        for (const WorkbenchChannel* c : AdcChannels())
            table->AppendValue(c->column, c->Decode(record));
    }
}

// "#event <ms> <name>[; <key> <value>]...".
bool DriveLoader::ReadEvent(const char* begin, const char* end) {
    const QStringList parts = QString::fromUtf8(begin, end - begin).split(QLatin1Char(';'));
    const QString first = parts.first().trimmed();
    const qsizetype space = first.indexOf(QLatin1Char(' '));
    if (space < 0)
        return false;
    bool ok = false;
    const qint64 ms = first.left(space).toLongLong(&ok);
    const QString name = first.mid(space + 1).trimmed();
    if (!ok || ms < 0 || name.isEmpty() || name.contains(QLatin1Char(' ')))
        return false;
    DriveEvent event;
    event.name = name;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString field = parts[i].trimmed();
        if (field.isEmpty())
            continue;
        const qsizetype s = field.indexOf(QLatin1Char(' '));
        if (s < 0)
            event.fields.append({field, QString()});
        else
            event.fields.append({field.left(s), field.mid(s + 1).trimmed()});
    }
    DriveSegment& segment = drive_.segments.back();
    segment.lastMs = std::max(segment.lastMs, ms);
    event.segment = int(drive_.segments.size()) - 1;
    event.timeMs = segment.timelineStartMs + ms;
    if (drive_.events.size() > segmentEvent_ && drive_.events.back().timeMs > event.timeMs)
        outOfOrder_ = true;
    drive_.events.push_back(event);
    return true;
}

bool DriveLoader::StartSegment(const char* begin, const char* end) {
    DriveSegment segment;
    QString error;
    if (!ParseHeader(QByteArray::fromRawData(begin, end - begin), segment, error)) {
        if (drive_.segments.empty())
            error_ = error;
        return false;
    }
    FinishSegment();
    segment.timelineStartMs = drive_.segments.empty() ? 0 : drive_.segments.back().EndMs() + 1;
    drive_.segments.push_back(segment);
    segmentEngineRow_ = drive_.engine.Rows();
    segmentAdcRow_ = drive_.adc.Rows();
    segmentEvent_ = drive_.events.size();
    return true;
}

// A segment's lines out of time order are put in order; segments never mix.
void DriveLoader::FinishSegment() {
    if (!outOfOrder_)
        return;
    drive_.engine.SortFrom(segmentEngineRow_);
    drive_.adc.SortFrom(segmentAdcRow_);
    std::stable_sort(drive_.events.begin() + qsizetype(segmentEvent_), drive_.events.end(),
                     [](const DriveEvent& a, const DriveEvent& b) { return a.timeMs < b.timeMs; });
    outOfOrder_ = false;
}

void DriveLoader::Settle(std::size_t engineFrom, std::size_t adcFrom) {
    FinishSegment();
    drive_.engine.RefreshFrom(engineFrom);
    drive_.adc.RefreshFrom(adcFrom);
}

void DriveLoader::StartAirBlock(const QTime& start) {
    DriveSegment segment;
    segment.timelineStartMs = drive_.segments.empty() ? 0 : drive_.segments.back().EndMs() + 1;
    // The log names the time of day only; the file's date is the best guess of the day.
    const QDate day = fileModified_.isValid() ? fileModified_.date() : QDate();
    if (start.isValid() && day.isValid())
        segment.startedAt = QDateTime(day, start);
    drive_.segments.push_back(segment);
    blockOpen_ = true;
    blockStart_ = start;
    blockEnd_ = QTime();
    blockRow_ = drive_.engine.Rows();
}

// The samples of the last block, spread evenly from its start to its end. A block without its
// end (still being written, or cut short) ends at the file's last change when that is
// plausible, else at one poll per sample.
void DriveLoader::SpreadAirSamples() {
    if (drive_.segments.empty())
        return;
    DriveSegment& segment = drive_.segments.back();
    const std::size_t rows = drive_.engine.Rows() - blockRow_;
    const qint64 nominal = qint64(rows > 1 ? rows - 1 : 0) * kNominalAirSampleMs;
    qint64 span = nominal;
    auto between = [](const QTime& a, const QTime& b) {
        return (qint64(a.msecsTo(b)) + kDayMs) % kDayMs;
    };
    if (blockStart_.isValid() && blockEnd_.isValid()) {
        span = between(blockStart_, blockEnd_);
    } else if (blockStart_.isValid() && fileModified_.isValid() && rows > 1) {
        const qint64 guess = between(blockStart_, fileModified_.time());
        if (guess >= nominal / 10 && guess <= nominal * 10)
            span = guess;
    }
    for (std::size_t i = 0; i < rows; ++i)
        drive_.engine.SetTime(blockRow_ + i,
                              segment.timelineStartMs +
                                  (rows > 1 ? qint64(i) * span / qint64(rows - 1) : 0));
    segment.lastMs = span;
}

void DriveLoader::FeedAirLogLine(const char* begin, const char* end, int number) {
    const QString line = Cp1251::Decode(QByteArray::fromRawData(begin, end - begin)).trimmed();
    if (line.isEmpty() || (line.size() >= 3 && line.count(QLatin1Char('-')) == line.size()))
        return; // blank lines and separators
    if (line.startsWith(QLatin1String(kAirStart))) {
        if (blockOpen_)
            SpreadAirSamples();
        const QTime start = ParseTimeOfDay(line);
        if (!start.isValid())
            BadLine(number);
        StartAirBlock(start);
        return;
    }
    if (line.startsWith(QLatin1String(kAirEnd))) {
        const QTime ended = ParseTimeOfDay(line);
        if (!blockOpen_ || !ended.isValid()) {
            BadLine(number);
            return;
        }
        blockEnd_ = ended;
        SpreadAirSamples();
        blockOpen_ = false;
        return;
    }
    if (line.startsWith(QStringLiteral("Обороты:")))
        return; // the block's header
    // "800:10 кг/час:100 мг/такт:0:15:Нет:"
    const QStringList fields = line.split(QLatin1Char(':'));
    if (!blockOpen_ || fields.size() != 7 || !fields[6].isEmpty()) {
        BadLine(number);
        return;
    }
    const std::optional<double> speed = AirNumber(fields[0]);
    const std::optional<double> airFlow = AirNumber(fields[1]);
    const std::optional<double> airPerCycle = AirNumber(fields[2]);
    const std::optional<double> throttle = AirNumber(fields[3]);
    const std::optional<double> advance = AirNumber(fields[4]);
    std::optional<double> knock;
    if (fields[5] == QStringLiteral("Да"))
        knock = 1;
    else if (fields[5] == QStringLiteral("Нет"))
        knock = 0;
    if (!speed || !airFlow || !airPerCycle || !throttle || !advance || !knock) {
        BadLine(number);
        return;
    }
    static const int columns[] = {ColumnOf("rpm"),
                                  ColumnOf("maf"),
                                  ColumnOf("air_per_cycle"),
                                  ColumnOf("throttle"),
                                  ColumnOf("ignition_advance"),
                                  ColumnOf("knock")};
    const std::optional<double> values[] = {speed, airFlow, airPerCycle, throttle, advance, knock};
    RecordTable& table = drive_.engine;
    table.AppendTime(drive_.segments.back().timelineStartMs);
    for (int c = 0; c < table.Columns(); ++c) {
        std::optional<double> v;
        for (int k = 0; k < 6; ++k)
            if (columns[k] == c)
                v = values[k];
        table.AppendValue(c, v);
    }
}
