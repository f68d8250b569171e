// An ELM327's answers of any content, as the dongle's codec reads them: it never crashes, and
// whatever it makes of them keeps to what the bytes say. The input's first line is the command
// the answer belongs to, the rest what the dongle sent.
//
// Only the codec's public functions are used, so the target holds whatever words and spellings
// the codec comes to understand.

#include "elm327/ElmCodec.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Outcome = ExchangeRecord::Outcome;

void Require(bool ok) {
    if (!ok)
        std::abort();
}

// A message read by its header keeps to the bytes it was read from.
void CheckFrame(const QByteArray& bytes) {
    const ElmFrame f = ElmCodec::ReadFrame(bytes);
    Require(f.bytes == bytes);
    Require(f.data.size() <= f.declaredLength && f.declaredLength <= 255);
    Require(f.data.isEmpty() || bytes.contains(f.data));
    if (f.whole)
        Require(f.data.size() == f.declaredLength);
    if (f.checksumOk)
        Require(f.whole);
}

// A line of hex bytes read back from its own hex reads the same, spaced or not.
void CheckHexLine(const QString& line) {
    QByteArray bytes;
    QString mark;
    if (!ElmCodec::ParseHexLine(line, &bytes, &mark))
        return;
    Require(!bytes.isEmpty());
    for (const QByteArray& again : {bytes.toHex(' ').toUpper(), bytes.toHex().toUpper()}) {
        QByteArray back;
        QString noMark;
        Require(ElmCodec::ParseHexLine(QString::fromLatin1(again), &back, &noMark));
        Require(back == bytes && noMark.isEmpty());
    }
    CheckFrame(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    const QString command = QString::fromLatin1(end < 0 ? QByteArray() : input.left(end));
    const QByteArray raw = end < 0 ? input : input.mid(end + 1);

    CheckFrame(raw.left(300));
    const ElmAnswer answer = ElmCodec::Parse(raw, command);
    for (const QString& line : answer.lines) {
        CheckHexLine(line);
        ElmCodec::StatusOf(line);
        ElmCodec::VersionIn(line);
    }
    ElmCodec::Printable(raw);

    // A value the link is given comes from a message of this answer, never from elsewhere.
    const ElmVerdict v = ElmCodec::Judge(answer, QStringLiteral("ELM327 v1.5"));
    bool fromAFrame = v.response.isEmpty();
    bool fromAWholeFrame = false;
    for (const ElmFrame& f : answer.frames) {
        if (f.data != v.response)
            continue;
        fromAFrame = true;
        fromAWholeFrame = fromAWholeFrame || (f.whole && f.checksumOk);
    }
    Require(fromAFrame);
    if (v.outcome == Outcome::Answer)
        Require(fromAWholeFrame);
    if (v.outcome == Outcome::NoAnswer || v.outcome == Outcome::NoEcho)
        Require(v.response.isEmpty());
    if (v.silent)
        Require(raw.isEmpty() && v.outcome == Outcome::NoEcho);
    if (v.outcome != Outcome::Answer)
        Require(!v.problem.isEmpty() || v.outcome == Outcome::NoAnswer);
    return 0;
}
