/*
 * Reads a session recording or an air-flow log into a Drive, one block at a time. An unfinished
 * last line is kept for later, so a file still being written can be followed with Update. Open
 * first counts records to reserve the tables, then ReadFrom hands each block to Feed. Feed splits
 * the block into lines, decides the file's kind from the first line, and routes every later line
 * to the recording reader or the air-log parser. After each block, the current segment is put in
 * time order if needed, air samples are spread over their block, and the tables refresh from the
 * rows just added.
 */
#include "workbench/DriveLoader.h"

#include "common/Cp1251.h"
#include "common/FileReason.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"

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
// A file is read this much at a time; it is never held whole.
constexpr qint64 kBlockBytes = 4 << 20;
// Longer than any line either kind of file has; a longer one is skipped without being kept.
constexpr qsizetype kLongestLine = 4096;
// An air-flow block whose end was not written: about one poll of two exchanges per sample.
constexpr qint64 kNominalAirSampleMs = 500;
constexpr qint64 kDayMs = 24 * 3600 * 1000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The exchange and ADC records a recording's lines hold, counted roughly from the lines as the
// program writes them ("<ms> 21 01 > 61 ..."): enough to give the tables their room at once.
struct RecordCount {
    std::size_t engine = 0;
    std::size_t adc = 0;
};

// Looks only at the text after the first space, which must begin " 21 0", then 1 for an engine
// record or 3 for an ADC record, then a space, with at least eight bytes from that space on.
// Example: "1234 21 01 > 61 ..." counts one engine record; any other line counts nothing.
void CountRecords(const char* begin, const char* end, RecordCount& count) {
    const auto* space = static_cast<const char*>(std::memchr(begin, ' ', std::size_t(end - begin)));
    if (!space || end - space < 8 || std::memcmp(space, " 21 0", 5) != 0 || space[6] != ' ')
        return;
    if (space[5] == '1')
        ++count.engine;
    else if (space[5] == '3')
        ++count.adc;
}

// A recording's header as a drive's segment.
DriveSegment SegmentOf(const RecordingHeader& header, qint64 timelineStartMs) {
    DriveSegment segment;
    segment.timelineStartMs = timelineStartMs;
    segment.programVersion = header.programVersion;
    segment.port = header.port;
    segment.standard = header.standard;
    // The absolute start with its offset wins; the local start of older recorders is next.
    if (header.startedAt.isValid()) {
        segment.startedAt = header.startedAt;
        // Any time spec other than local time carries an offset.
        segment.offsetKnown = header.startedAt.timeSpec() != Qt::LocalTime;
    } else if (header.started.isValid()) {
        segment.startedAt = header.started;
    }
    return segment;
}

// "10:15:02", "9:05:07 PM": the long time format of the machine that wrote the log.
QTime ParseTimeOfDay(const QString& text) {
    // The time may stand anywhere in the text, and the first match is taken, so a whole start or
    // end line can be passed in.
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,2}):(\\d{2}):(\\d{2})(?:\\s*([AaPp])\\.?[Mm]\\.?)?"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QTime();
    int h = m.captured(1).toInt();
    const QString ampm = m.captured(4).toLower();
    // Example: 9:05:07 PM becomes 21:05:07 and 12:00:00 AM becomes 0:00:00. Without a marker, the
    // hour is taken as written.
    if (ampm == QLatin1String("p") && h < 12)
        h += 12;
    else if (ampm == QLatin1String("a") && h == 12)
        h = 0;
    return QTime(h, m.captured(2).toInt(), m.captured(3).toInt());
}

// "12,5 кг/час" or "800": the number before the unit, with either decimal separator.
std::optional<double> AirNumber(const QString& field) {
    // Text that does not read as a number after cutting and separator replacement gives empty.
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
    // Built once on first use and reused for every record.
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

// Resets all state first, so one loader can open file after file. The tables are shrunk to their
// rows only after the whole file has been read.
bool DriveLoader::Open(const QString& path, const Progress& progress) {
    Reset();
    path_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + FileReason::ForReading(path);
        return false;
    }
    if (file.size() == 0) {
        error_ = kEmpty;
        return false;
    }
    // The modification time dates air-log blocks, whose lines carry only a time of day, so it must
    // be set before any line is read.
    fileModified_ = QFileInfo(path).lastModified();
    if (!Reserve(file, progress) || !ReadFrom(file, progress))
        return false;
    drive_.engine.ShrinkToFit();
    drive_.adc.ShrinkToFit();
    drive_.path = path;
    return true;
}

// Reads bytes already in memory as one final block, so an unterminated last line is taken too. No
// path is kept, so Update does nothing afterwards, and without a file date air blocks get no
// wall-clock start.
bool DriveLoader::OpenBytes(const QByteArray& bytes, const QString& name) {
    Reset();
    if (bytes.isEmpty()) {
        error_ = kEmpty;
        return false;
    }
    consumed_ = Feed(bytes.constData(), bytes.constData() + bytes.size(), true);
    if (!error_.isEmpty())
        return false;
    drive_.engine.ShrinkToFit();
    drive_.adc.ShrinkToFit();
    drive_.path = name;
    return true;
}

void DriveLoader::Reset() {
    drive_ = Drive();
    reader_ = RecordingLineReader();
    path_.clear();
    error_.clear();
    cancelled_ = false;
    fileModified_ = QDateTime();
    consumed_ = 0;
    lines_ = 0;
    skipped_ = 0;
    firstBad_ = 0;
    tailPending_ = false;
    longLine_ = false;
    segmentEngineRow_ = segmentAdcRow_ = segmentEvent_ = 0;
    outOfOrder_ = false;
    blockOpen_ = false;
}

// A first quick pass counts the records, so that the tables take their room once: grown step
// by step they would hold up to twice what they need while the file is read.
bool DriveLoader::Reserve(QFile& file, const Progress& progress) {
    RecordCount count;
    QByteArray buffer;
    const qint64 size = file.size();
    qint64 done = 0;
    for (;;) {
        const qsizetype kept = buffer.size();
        // The unfinished line from the previous block stays at the front of the buffer, and the
        // new block is read after it.
        buffer.resize(kept + kBlockBytes);
        const qint64 n = file.read(buffer.data() + kept, kBlockBytes);
        if (n <= 0) {
            buffer.resize(kept);
            break;
        }
        buffer.resize(kept + qsizetype(n));
        done += n;
        const char* p = buffer.constData();
        const char* const end = p + buffer.size();
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!lf)
                break;
            CountRecords(p, lf, count);
            p = lf + 1;
        }
        // Whole lines are dropped. A leftover longer than any valid line is thrown away, so the
        // buffer never holds more than one block plus kLongestLine.
        buffer.remove(0, p - buffer.constData());
        if (buffer.size() > kLongestLine)
            buffer.clear();
        // Counting is the first tenth of the work.
        if (progress && !progress(0.1 * double(done) / double(size))) {
            Cancel();
            return false;
        }
    }
    // The real reading starts over from the first byte.
    if (!file.seek(0)) {
        error_ = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path_) +
                 QStringLiteral(": ") + FileReason::ForReading(path_);
        return false;
    }
    drive_.engine.Reserve(count.engine);
    drive_.adc.Reserve(count.adc);
    return true;
}

// Reset empties the drive, so a cancelled loader keeps nothing of what it read.
void DriveLoader::Cancel() {
    Reset();
    cancelled_ = true;
    error_ = QStringLiteral("Чтение записи отменено");
}

// Reads the file from where it stands, a block at a time, each complete line once.
bool DriveLoader::ReadFrom(QFile& file, const Progress& progress) {
    // Progress runs from 0.1 to 1 over the bytes from the start position. The size is at least 1,
    // so the division stays defined.
    const qint64 start = file.pos();
    const qint64 size = std::max<qint64>(file.size() - start, 1);
    QByteArray buffer;
    for (;;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + kBlockBytes);
        const qint64 n = file.read(buffer.data() + kept, kBlockBytes);
        if (n < 0) {
            error_ = QStringLiteral("Не удалось прочитать файл ") +
                     QDir::toNativeSeparators(path_) + QStringLiteral(": ") +
                     FileReason::ForReading(path_);
            return false;
        }
        buffer.resize(kept + qsizetype(n));
        // A read of zero bytes marks the end; Feed then takes the first line even without a line
        // break.
        const bool atEnd = n == 0;
        const qsizetype used = Feed(buffer.constData(), buffer.constData() + buffer.size(), atEnd);
        if (!error_.isEmpty())
            return false;
        // Only the bytes Feed took count as consumed. An unfinished last line stays in the buffer
        // and beyond consumed_, so Update reads it again once it is complete.
        consumed_ += used;
        buffer.remove(0, used);
        if (atEnd)
            break;
        if (progress && !progress(0.1 + 0.9 * double(file.pos() - start) / double(size))) {
            Cancel();
            return false;
        }
    }
    return true;
}

// Returns how many records the reread added. It returns 0 when there is no path or nothing new,
// and −1 on failure or when no first line has been read yet.
int DriveLoader::Update() {
    if (path_.isEmpty())
        return 0;
    if (drive_.segments.empty())
        return -1;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path_) +
                 QStringLiteral(": ") + FileReason::ForReading(path_);
        return -1;
    }
    const std::size_t before = drive_.engine.Rows() + drive_.adc.Rows();
    // A shorter file has been rewritten, so it is read anew from the start and all its records are
    // reported.
    if (file.size() < consumed_) {
        file.close();
        // The path is copied because Open resets path_, which its argument would otherwise refer
        // to.
        if (!Open(QString(path_)))
            return -1;
        return int(drive_.engine.Rows() + drive_.adc.Rows());
    }
    if (file.size() == consumed_)
        return 0;
    if (!file.seek(consumed_)) {
        error_ = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path_) +
                 QStringLiteral(": ") + FileReason::ForReading(path_);
        return -1;
    }
    fileModified_ = QFileInfo(path_).lastModified();
    // No Reserve pass here, so appended rows grow the tables step by step, and no progress is
    // reported.
    if (!ReadFrom(file, {}))
        return -1;
    return int(drive_.engine.Rows() + drive_.adc.Rows() - before);
}

// Recording files count their bad lines in the line reader, air logs here.
int DriveLoader::BadLines() const {
    return drive_.kind == Drive::Kind::Recording ? reader_.SkippedLines() : skipped_;
}

int DriveLoader::SkippedLines() const {
    // An unfinished last line counts as skipped until it is completed.
    return BadLines() + (tailPending_ ? 1 : 0);
}

QString DriveLoader::Warning() const {
    QStringList parts;
    if (SkippedLines() > 0) {
        const int first =
            drive_.kind == Drive::Kind::Recording ? reader_.FirstBadLine() : firstBad_;
        // When only the unfinished tail is skipped, the message names the line after the last
        // complete one.
        parts << QStringLiteral("Пропущено строк: %1, первая — строка %2")
                     .arg(SkippedLines())
                     .arg(BadLines() > 0 ? first : lines_ + 1);
    }
    if (drive_.kind == Drive::Kind::Recording)
        parts << reader_.Refusals();
    return parts.join(QLatin1Char('\n'));
}

// firstBad_ keeps the number of the first bad line only.
void DriveLoader::BadLine(int number) {
    if (skipped_ == 0)
        firstBad_ = number;
    ++skipped_;
}

// Returns the bytes taken in: every complete line, the final unterminated first line when atEnd,
// or the whole block while an over-long line is being skipped. A return of 0 with error_ set means
// the file was refused.
qsizetype DriveLoader::Feed(const char* const base, const char* const end, bool atEnd) {
    const std::size_t engineFrom = drive_.engine.Rows();
    const std::size_t adcFrom = drive_.adc.Rows();
    const char* p = base;
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (longLine_) {
            // The rest of a line too long to be one, dropped as it comes.
            if (!lf)
                return end - base;
            longLine_ = false;
            p = lf + 1;
            continue;
        }
        if (!lf) {
            // An unfinished line of up to kLongestLine bytes is left for the next block. At the
            // end of the file it is left unread, and tailPending_ reports it.
            if (end - p <= kLongestLine || atEnd)
                break;
            // Far too long for a line of either file: counted once, never kept.
            if (lines_ == 0) {
                error_ = kNotADrive;
                return 0;
            }
            ++lines_;
            if (drive_.kind == Drive::Kind::Recording)
                reader_.ReadLongLine();
            else
                BadLine(lines_);
            // The rest of this line, up to its line break, is skipped on later calls without being
            // counted again.
            longLine_ = true;
            return end - base;
        }
        // The carriage return of a CRLF ending is cut only for air-log lines. The first line and
        // recording lines go to their readers up to the line feed.
        const char* stop = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        ++lines_;
        if (lines_ == 1) {
            if (!FirstLine(p, lf))
                return 0;
        } else if (drive_.kind == Drive::Kind::Recording) {
            FeedRecordingLine(p, lf);
        } else {
            FeedAirLogLine(p, stop, lines_);
        }
        p = lf + 1;
    }
    // The first line still without its end: a file being started, or one line and no more.
    if (lines_ == 0 && atEnd && p < end) {
        ++lines_;
        if (!FirstLine(p, end))
            return 0;
        p = end;
    }
    // A line still without its end is being written, or was cut short by a crash.
    tailPending_ = std::any_of(p, end, [](char c) { return !IsBlank(c) && c != '\r'; });
    // Air-log times are spread again after each block, so the samples read so far have times
    // before the block's end line arrives.
    if (drive_.kind == Drive::Kind::AirLog)
        SpreadAirSamples();
    // Sorting and refreshing cover only the rows this call added.
    Settle(engineFrom, adcFrom);
    return p - base;
}

// The byte-order mark is stripped only to recognise the kind; the recording reader still gets the
// line as it stands.
bool DriveLoader::FirstLine(const char* begin, const char* end) {
    QByteArray first(begin, end - begin);
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3); // a byte-order mark left by an editor
    if (first.startsWith(RecordingFormat::kMagic)) {
        drive_.kind = Drive::Kind::Recording;
        // The header as the recording's reader takes it, line end and all.
        if (reader_.Read(begin, end, true) != RecordingLineReader::Line::Header) {
            error_ = reader_.ErrorText();
            return false;
        }
        StartSegment();
    } else if (first.startsWith(kAirStart)) {
        drive_.kind = Drive::Kind::AirLog;
        // An unreadable start time gives a block without a wall-clock start.
        StartAirBlock(ParseTimeOfDay(QString::fromLatin1(first)));
    } else {
        error_ = kNotADrive;
        return false;
    }
    return true;
}

// Header lines start a new joined recording. Lines the reader refuses or does not use add nothing
// here.
void DriveLoader::FeedRecordingLine(const char* begin, const char* lf) {
    using Line = RecordingLineReader::Line;
    switch (reader_.Read(begin, lf, true)) {
    case Line::Header:
        StartSegment();
        return;
    case Line::Event:
        AddEvent();
        return;
    case Line::Exchange:
        AddExchange();
        return;
    case Line::Other:
    case Line::Refused:
        return;
    }
}

void DriveLoader::AddExchange() {
    const ExchangeLineParts& x = reader_.Exchange();
    drive_.segments.back().lastMs = reader_.SegmentLatestMs();
    const qint64 t = reader_.TimeMs();
    const auto byte = [](const char* bytes, int i) { return quint8(bytes[i]); };
    // Only an answered request of two bytes, 0x21 then 0x01 (engine) or 0x03 (ADC), whose answer
    // starts with 0x61, becomes a record. The segment's latest time has already been advanced,
    // even for lines that are dropped.
    if (x.outcome != ExchangeRecord::Outcome::Answer || x.requestSize != 2 ||
        byte(x.request, 0) != 0x21 || x.answerSize < 2 || byte(x.answer, 0) != 0x61)
        return;
    // The payload as the pages get it: the answer without its service identifier.
    const QByteArray payload = QByteArray::fromRawData(x.answer + 1, x.answerSize - 1);
    RecordTable* table = nullptr;
    std::size_t segmentRow = 0;
    if (byte(x.request, 1) == 0x01) {
        table = &drive_.engine;
        segmentRow = segmentEngineRow_;
    } else if (byte(x.request, 1) == 0x03) {
        table = &drive_.adc;
        segmentRow = segmentAdcRow_;
    } else {
        return;
    }
    // Only a time earlier than the last row of this same segment marks disorder; rows of earlier
    // segments are never compared.
    if (table->Rows() > segmentRow && table->Times().back() > t)
        outOfOrder_ = true;
    // The time goes in first, then one value per channel of this table in the order its channel
    // list gives.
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

void DriveLoader::AddEvent() {
    const EventFields& fields = reader_.Event();
    DriveEvent event;
    event.name = fields.name;
    event.fields = fields.fields;
    event.segment = reader_.Segment();
    event.timeMs = reader_.TimeMs();
    drive_.segments.back().lastMs = reader_.SegmentLatestMs();
    // As for records, disorder is judged only against events of the current segment.
    if (drive_.events.size() > segmentEvent_ && drive_.events.back().timeMs > event.timeMs)
        outOfOrder_ = true;
    drive_.events.push_back(event);
}

// The previous segment is put in order before the new one starts. The row and event counts at this
// point mark where the new segment's own rows begin.
void DriveLoader::StartSegment() {
    FinishSegment();
    drive_.segments.push_back(SegmentOf(reader_.Header(), reader_.SegmentStartMs()));
    segmentEngineRow_ = drive_.engine.Rows();
    segmentAdcRow_ = drive_.adc.Rows();
    segmentEvent_ = drive_.events.size();
}

// A segment's lines out of time order are put in order; segments never mix.
void DriveLoader::FinishSegment() {
    // SortFrom reorders only rows from the segment's first. Events sort stably, so equal times
    // keep their file order.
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
    // A block starts 1 ms after the previous block's end, as joined recordings do.
    segment.timelineStartMs = drive_.segments.empty() ? 0 : drive_.segments.back().EndMs() + 1;
    // The log names the time of day only; the file's date is the best guess of the day.
    const QDate day = fileModified_.isValid() ? fileModified_.date() : QDate();
    // Without a readable time or a file date, as for bytes read from memory, the block has no
    // wall-clock start.
    if (start.isValid() && day.isValid())
        segment.startedAt = QDateTime(day, start);
    drive_.segments.push_back(segment);
    blockOpen_ = true;
    blockStart_ = start;
    blockEnd_ = QTime();
    // blockRow_ is the block's first engine row, where SpreadAirSamples starts retiming.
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
    // Example: 5 samples give a nominal span of 4 × 500 = 2000 ms.
    const qint64 nominal = qint64(rows > 1 ? rows - 1 : 0) * kNominalAirSampleMs;
    qint64 span = nominal;
    // Differences wrap past midnight: 23:59:59 to 00:00:01 is −86398000 + 86400000 = 2000 ms.
    auto between = [](const QTime& a, const QTime& b) {
        return (qint64(a.msecsTo(b)) + kDayMs) % kDayMs;
    };
    if (blockStart_.isValid() && blockEnd_.isValid()) {
        span = between(blockStart_, blockEnd_);
    } else if (blockStart_.isValid() && fileModified_.isValid() && rows > 1) {
        const qint64 guess = between(blockStart_, fileModified_.time());
        // The file's last change is used only between a tenth and ten times the nominal span. A
        // block of one sample has no guess and spans 0.
        if (guess >= nominal / 10 && guess <= nominal * 10)
            span = guess;
    }
    // Example: 5 samples over 2000 ms are placed at 0, 500, 1000, 1500 and 2000 ms from the
    // block's start; a single sample sits at the start.
    for (std::size_t i = 0; i < rows; ++i)
        drive_.engine.SetTime(blockRow_ + i,
                              segment.timelineStartMs +
                                  (rows > 1 ? qint64(i) * span / qint64(rows - 1) : 0));
    segment.lastMs = span;
}

void DriveLoader::FeedAirLogLine(const char* begin, const char* end, int number) {
    // Air logs are decoded as CP1251 and trimmed before any matching.
    const QString line = Cp1251::Decode(QByteArray::fromRawData(begin, end - begin)).trimmed();
    // A line of three or more dashes and nothing else is a separator.
    if (line.isEmpty() || (line.size() >= 3 && line.count(QLatin1Char('-')) == line.size()))
        return; // blank lines and separators
    // A new start closes the previous block first when its end was not seen. It then opens a block
    // even when the time is unreadable, counting that line as bad.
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
        // An end line outside a block, or one without a readable time, is bad and leaves the block
        // open.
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
    // A sample line has six fields and a trailing colon, so splitting gives seven parts with the
    // last one empty. Anything else, or a sample outside a block, is bad.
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
    // The sixth field must be one of two words, read as 1 or 0; anything else makes the line bad.
    if (fields[5] == QStringLiteral("Да"))
        knock = 1;
    else if (fields[5] == QStringLiteral("Нет"))
        knock = 0;
    // A line with any unreadable field adds no row.
    if (!speed || !airFlow || !airPerCycle || !throttle || !advance || !knock) {
        BadLine(number);
        return;
    }
    // The columns of the six log fields, looked up once for the whole run.
    static const int columns[] = {ColumnOf("rpm"),
                                  ColumnOf("maf"),
                                  ColumnOf("air_per_cycle"),
                                  ColumnOf("throttle"),
                                  ColumnOf("ignition_advance"),
                                  ColumnOf("knock")};
    const std::optional<double> values[] = {speed, airFlow, airPerCycle, throttle, advance, knock};
    RecordTable& table = drive_.engine;
    // Every sample is stamped with the block's start for now; SpreadAirSamples then sets its real
    // time.
    table.AppendTime(drive_.segments.back().timelineStartMs);
    // Every column gets a value so rows stay aligned: the matching log quantity where there is
    // one, and missing for every other engine channel.
    for (int c = 0; c < table.Columns(); ++c) {
        std::optional<double> v;
        for (int k = 0; k < 6; ++k)
            if (columns[k] == c)
                v = values[k];
        table.AppendValue(c, v);
    }
}
