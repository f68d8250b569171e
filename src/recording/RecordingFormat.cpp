#include "recording/RecordingFormat.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendBytes(QByteArray& out, const QByteArray& bytes) {
    for (char c : bytes) {
        const auto b = quint8(c);
        out.append(' ');
        out.append(kHexDigits[b >> 4]);
        out.append(kHexDigits[b & 15]);
    }
}

void AppendField(QByteArray& out, const char* key, const QString& value) {
    if (value.isEmpty())
        return;
    QString clean = value;
    clean.replace(QLatin1Char(';'), QLatin1Char(','));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.append("; ");
    out.append(key);
    out.append(' ');
    out.append(clean.toUtf8());
}

} // namespace

namespace RecordingFormat {

QString ProgramVersion() {
    return QStringLiteral(KELVO_VERSION);
}

QByteArray HeaderLine(const RecordingHeader& header) {
    QByteArray line(kMagic);
    line.append(QByteArray::number(kVersion));
    AppendField(line, "version", header.programVersion);
    AppendField(line, "port", header.port);
    AppendField(line, "standard", header.standard);
    if (header.started.isValid())
        AppendField(line, "started", header.started.toString(QLatin1String(kStartedFormat)));
    line.append('\n');
    return line;
}

QByteArray ExchangeLine(qint64 timeMs, const ExchangeRecord& exchange) {
    QByteArray line;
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

} // namespace RecordingFormat
