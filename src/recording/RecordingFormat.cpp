/*
 * Turns a recording's header, link events and exchanges into the text lines of the recording
 * format, and reads the header line back. The header line is the magic text and the format number,
 * then "; key value" fields. An event line is the event mark, the time in milliseconds, a one-word
 * name and its fields. An exchange line is the time and the request bytes in hexadecimal, then
 * either ">" with the answer's bytes or "!" with an outcome word. Clean keeps each value inside
 * its field, and ParseHeaderLine checks the magic and the format number before it reads any field.
 */
#include "recording/RecordingFormat.h"

#include <cstdlib>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Each byte becomes a blank and two uppercase digits, high half first; a byte of 0x3A gives " 3A".
void AppendBytes(QByteArray& out, const QByteArray& bytes) {
    for (char c : bytes) {
        const auto b = quint8(c);
        out.append(' ');
        out.append(kHexDigits[b >> 4]);
        out.append(kHexDigits[b & 15]);
    }
}

// A value kept within its field: no ';' (fields end there) and no line break.
QByteArray Clean(const QString& value) {
    // Trimming drops the blanks left at the ends by the replacements, so a value made only of line
    // breaks ends up empty.
    QString clean = value;
    clean.replace(QLatin1Char(';'), QLatin1Char(','));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return clean.trimmed().toUtf8();
}

void AppendField(QByteArray& out, const QByteArray& key, const QString& value) {
    const QByteArray clean = Clean(value);
    // A field with nothing left is not written at all, and ParseHeaderLine then leaves that member
    // at its default.
    if (clean.isEmpty())
        return;
    out.append("; ");
    out.append(key);
    out.append(' ');
    out.append(clean);
}

// The session log writes '|' between the phrases of a message; a recording's reader wants
// the phrases as plain text.
QString PlainText(QString logText) {
    // simplified() folds the runs of blanks the replacement leaves: "a | b" becomes "a b".
    logText.replace(QLatin1Char('|'), QLatin1Char(' '));
    return logText.simplified();
}

} // namespace

QString EventFields::Value(const QString& key) const {
    // The first pair with the key wins; an empty QString when no pair has it.
    for (const auto& [k, v] : fields)
        if (k == key)
            return v;
    return QString();
}

namespace RecordingFormat {

QString NotARecording() {
    return QStringLiteral("Файл не является записью сеанса Kelvo");
}

QString ProgramVersion() {
    return QStringLiteral(KELVO_VERSION);
}

QString IsoTime(const QDateTime& time) {
    if (!time.isValid())
        return QString();
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // A local time has no known offset, so none is written.
    if (time.timeSpec() == Qt::LocalTime)
        return text;
    // An offset of -12600 s gives 210 minutes, written as "-03:30".
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime NowWithOffset() {
    const QDateTime now = QDateTime::currentDateTime();
    // Fixing the current offset makes IsoTime write it; a Qt::LocalTime value would go out without
    // one.
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

QByteArray HeaderLine(const RecordingHeader& header) {
    // The number follows the magic with no blank between, as ParseHeaderLine expects digits right
    // there.
    QByteArray line(kMagic);
    line.append(QByteArray::number(kVersion));
    AppendField(line, "version", header.programVersion);
    AppendField(line, "port", header.port);
    AppendField(line, "standard", header.standard);
    if (header.started.isValid())
        AppendField(line, "started", header.started.toString(QLatin1String(kStartedFormat)));
    AppendField(line, "startedAt", IsoTime(header.startedAt));
    line.append('\n');
    return line;
}

QByteArray EventLine(qint64 timeMs, const EventFields& event) {
    QByteArray line(kEventMark);
    line.append(' ');
    line.append(QByteArray::number(timeMs));
    line.append(' ');
    // A name is one word: blanks and ';' would end it.
    QByteArray name = Clean(event.name);
    // "adapter lost" becomes "adapter-lost"; keys get the same treatment, and a key left empty
    // drops its field.
    name.replace(' ', '-');
    line.append(name);
    for (const auto& [key, value] : event.fields) {
        QByteArray k = Clean(key);
        k.replace(' ', '-');
        if (!k.isEmpty())
            AppendField(line, k, value);
    }
    line.append('\n');
    return line;
}

EventFields FieldsOf(const LinkEvent& event) {
    using Kind = LinkEvent::Kind;
    EventFields f;
    // Only Connected and Reconnected carry the port and the standard.
    auto session = [&f, &event] {
        f.fields << qMakePair(QStringLiteral("port"), event.port)
                 << qMakePair(QStringLiteral("standard"), event.standard);
    };
    switch (event.kind) {
    case Kind::Connected:
        f.name = QLatin1String(Event::kConnected);
        session();
        break;
    case Kind::Disconnected:
        f.name = QLatin1String(Event::kDisconnected);
        break;
    case Kind::AdapterLost:
        f.name = QLatin1String(Event::kAdapterLost);
        f.fields << qMakePair(QStringLiteral("reason"), PlainText(event.reason));
        break;
    case Kind::ControllerLost:
        f.name = QLatin1String(Event::kControllerLost);
        f.fields << qMakePair(QStringLiteral("reason"), PlainText(event.reason));
        break;
    case Kind::Reconnected:
        f.name = QLatin1String(Event::kReconnected);
        session();
        break;
    }
    return f;
}

QByteArray ExchangeLine(qint64 timeMs, const ExchangeRecord& exchange) {
    QByteArray line;
    // Three characters per byte (a blank and two digits), plus room for the time and the outcome
    // word.
    line.reserve(32 + 3 * (exchange.request.size() + exchange.answer.size()));
    line.append(QByteArray::number(timeMs));
    AppendBytes(line, exchange.request);
    switch (exchange.outcome) {
    case ExchangeRecord::Outcome::Answer:
        line.append(" >");
        AppendBytes(line, exchange.answer);
        break;
    case ExchangeRecord::Outcome::NoEcho:
        line.append(" ! no-echo");
        break;
    case ExchangeRecord::Outcome::NoAnswer:
        line.append(" ! no-answer");
        break;
    // Cut and bad-checksum answers keep whatever bytes came, after the outcome word.
    case ExchangeRecord::Outcome::Cut:
        line.append(" ! cut");
        AppendBytes(line, exchange.answer);
        break;
    case ExchangeRecord::Outcome::BadChecksum:
        line.append(" ! bad-checksum");
        AppendBytes(line, exchange.answer);
        break;
    }
    line.append('\n');
    return line;
}

bool ParseHeaderLine(const QByteArray& line, RecordingHeader& header, QString& error) {
    const QByteArray magic(RecordingFormat::kMagic);
    if (!line.startsWith(magic)) {
        error = NotARecording();
        return false;
    }
    qsizetype i = magic.size();
    int format = 0;
    int digits = 0;
    // At most six digits are read; a seventh digit then fails the check below, as does a format of
    // 0.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6) {
        format = format * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    // After the number only ';', a blank, a tab or the line's end may follow: "…12;" gives format
    // 12, "…12x" is refused.
    if (format == 0 || (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t')) {
        error = NotARecording();
        return false;
    }
    // A newer format is refused with both numbers named, rather than read wrongly.
    if (format > RecordingFormat::kVersion) {
        error = QStringLiteral("Запись сделана в формате %1, а эта версия Kelvo читает только "
                               "формат %2")
                    .arg(format)
                    .arg(RecordingFormat::kVersion);
        return false;
    }
    // Starting from a fresh header, every field missing from the line keeps its default.
    header = RecordingHeader();
    header.format = format;
    // The key runs up to the first blank; parts without one, unknown keys and the empty part
    // before the first ';' are skipped, and a repeated key overwrites the earlier one.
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
        else if (key == QLatin1String("startedAt"))
            header.startedAt = QDateTime::fromString(value, Qt::ISODateWithMs);
    }
    return true;
}

} // namespace RecordingFormat
