/*
 * Turns an ELM327 dongle's raw reply into a structured answer and judges that answer against the
 * KWP request it carried. Parse splits the bytes into lines, drops the echo and non-printable
 * noise, and sorts each line as OK, version, progress, status word, hex message (decoded by
 * ParseHexLine and ReadFrame) or banner and stray. OnlyPending and Judge rate each message with
 * Fit against the request. Judge then maps status, messages and prompt to one exchange outcome and
 * at most one problem text for the log. RequestLine and TimeoutArgument build outgoing command
 * text, and Printable renders bytes for messages.
 */
#include "elm327/ElmCodec.h"

#include "link/protocol/AnswerMatch.h"

#include <algorithm>
#include <cmath>

namespace {

using Outcome = ExchangeRecord::Outcome;

// The command and each received line are compared in this form, so an echo that differs from the
// sent line only in spaces or case is still recognised as the echo.
QString Normalised(const QString& command) {
    QString s = command;
    s.remove(QLatin1Char(' '));
    return s.toUpper();
}

// Only these characters from `from` to `to`.
bool OnlyBetween(const QString& s, qsizetype from, qsizetype to, QLatin1String allowed) {
    // An empty or inverted range (from >= to) passes, so a bare "BUSINITOK" counts as an info
    // line.
    for (qsizetype i = from; i < to; ++i)
        if (!allowed.contains(s.at(i)))
            return false;
    return true;
}

// A line as compared with the dongle's words: upper case, without spaces, since dongles
// differ in both ("BUS INIT: ...OK", "BUSINIT: ...OK", "NODATA", "bus busy").
QString Squeezed(const QString& line) {
    QString s = line.toUpper();
    s.remove(QLatin1Char(' '));
    return s;
}

// Progress the dongle reports on its way to the answer: "SEARCHING...", "BUS INIT: ...OK".
// (Plain comparisons rather than regular expressions: their compiled matcher reads past the
// end of a string, which memcheck reports inside every exchange.)
bool IsInfoLine(const QString& upper) {
    // Example: "BUS INIT: ...OK" squeezes to "BUSINIT:...OK", whose middle ":..." holds only
    // allowed characters, so it is progress. "BUS INIT: ...ERROR" does not end in OK, so it falls
    // through to StatusOf as BusInitError.
    const QString s = Squeezed(upper);
    const QLatin1String busInit("BUSINIT");
    if (s.startsWith(QLatin1String("SEARCHING")))
        return true;
    return s.startsWith(busInit) && s.endsWith(QLatin1String("OK")) &&
           OnlyBetween(s, busInit.size(), s.size() - 2, QLatin1String(":."));
}

// Only ASCII hex digits in either case; other Unicode digits are rejected, unlike a QChar::isDigit
// test.
bool IsHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// A KWP answer of "response pending" (7F sid 78) announces the real one.
bool Pending(const ElmFrame& f) {
    // The size check keeps short data from being indexed. The service byte at index 1 is not
    // compared here.
    return f.data.size() >= 3 && quint8(f.data.at(0)) == 0x7F && quint8(f.data.at(2)) == 0x78;
}

// How a message fits the request; with no request known, any message is taken.
AnswerFit Fit(const QByteArray& request, const ElmFrame& f) {
    // A cut message cannot be rated in full, so CouldBeAnswerTo alone decides between Positive and
    // Stray; a cut message is never rated Pending or Negative here. Whole messages are rated by
    // FitOfAnswer.
    if (request.isEmpty())
        return Pending(f) ? AnswerFit::Pending : AnswerFit::Positive;
    if (!f.whole)
        return CouldBeAnswerTo(request, f.data) ? AnswerFit::Positive : AnswerFit::Stray;
    return FitOfAnswer(request, f.data);
}

QString Bytes(int n) {
    return QString::number(n);
}

} // namespace

// Example: request 21 01 gives "2101", or "2101 1" with the count, which tells the dongle one
// answer is expected. An empty request gives an empty line, or just " 1".
QString ElmCodec::RequestLine(const QByteArray& request, bool withAnswerCount) {
    QString line = QString::fromLatin1(request.toHex()).toUpper();
    if (withAnswerCount)
        line += QStringLiteral(" 1");
    return line;
}

// AT ST counts in 4 ms units, written as two upper-case hex digits. Example: 500 ms gives 125, so
// "7D"; 0 or a negative interval gives "01"; anything above 1020 ms is held at 255, "FF".
QString ElmCodec::TimeoutArgument(double ms) {
    const int units = std::clamp(int(std::ceil(std::max(ms, 0.0) / 4.0)), 1, 255);
    return QStringLiteral("%1").arg(units, 2, 16, QLatin1Char('0')).toUpper();
}

// Example: bytes 0D 4F 4B come out as "\x0DOK". A backslash the dongle sends passes through
// unchanged.
QString ElmCodec::Printable(const QByteArray& bytes) {
    QString out;
    for (char c : bytes) {
        const auto b = quint8(c);
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x") +
                   QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// The search ignores case, and the result keeps the line's own spelling. Callers treat an empty
// result as "the line does not name an ELM327".
QString ElmCodec::VersionIn(const QString& line) {
    const QLatin1String name("ELM327");
    const qsizetype at = line.indexOf(name, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // "ELM327 v1.5", "ELM327v2.1", "ELM327 1.4b": the name, then the version if there is one.
    qsizetype i = at + name.size();
    auto skipSpaces = [&] {
        while (i < line.size() && line.at(i) == QLatin1Char(' '))
            ++i;
    };
    skipSpaces();
    // The "v" is optional: "ELM327v2.1" and "ELM327 1.4b" both reach the digit.
    if (i < line.size() && line.at(i).toLower() == QLatin1Char('v'))
        ++i;
    skipSpaces();
    // Without a digit after the name, only the name itself is returned, for example "ELM327" from
    // "ELM327 vX".
    if (i >= line.size() || !line.at(i).isDigit())
        return line.mid(at, name.size());
    qsizetype end = i;
    // The version runs over letters, digits and dots, so "ELM327 v1.5 ready" yields "ELM327 v1.5".
    while (end < line.size() &&
           (line.at(end).isLetterOrNumber() || line.at(end) == QLatin1Char('.')))
        ++end;
    return line.mid(at, end - at);
}

// The tests run in order on the trimmed, squeezed line. "BUS INIT: ...ERROR" contains ':' and '.',
// so the letters-only ERROR rule further down would miss it, which is why the BUSINIT test comes
// first. Hex lines match none of the tests and yield None. "?" is the status Exchange relies on to
// detect a dongle that does not take the answer count.
ElmStatus ElmCodec::StatusOf(const QString& line) {
    const QString u = Squeezed(line.trimmed());
    if (u == QLatin1String("NODATA"))
        return ElmStatus::NoData;
    if (u.startsWith(QLatin1String("BUSINIT")) && u.contains(QLatin1String("ERROR")))
        return ElmStatus::BusInitError;
    if (u == QLatin1String("BUSERROR"))
        return ElmStatus::BusError;
    if (u == QLatin1String("DATAERROR") || u == QLatin1String("<DATAERROR"))
        return ElmStatus::DataError;
    if (u == QLatin1String("BUFFERFULL"))
        return ElmStatus::BufferFull;
    if (u == QLatin1String("STOPPED"))
        return ElmStatus::Stopped;
    if (u == QLatin1String("?"))
        return ElmStatus::NotUnderstood;
    if (u == QLatin1String("UNABLETOCONNECT"))
        return ElmStatus::UnableToConnect;
    if (u == QLatin1String("LVRESET") || u == QLatin1String("ACTALERT") ||
        u == QLatin1String("BUSBUSY"))
        return ElmStatus::OtherError;
    // "ERR94" and the like, and "CAN ERROR", "<RX ERROR", "FB ERROR".
    if (u.size() > 3 && u.startsWith(QLatin1String("ERR")) &&
        OnlyBetween(u, 3, u.size(), QLatin1String("0123456789")))
        return ElmStatus::OtherError;
    // A leading '<' is skipped, so "<RXERROR" passes the letters-only test, as do "CANERROR" and a
    // bare "ERROR".
    const qsizetype start = u.startsWith(QLatin1Char('<')) ? 1 : 0;
    if (u.endsWith(QLatin1String("ERROR")) &&
        OnlyBetween(u, start, u.size(), QLatin1String("ABCDEFGHIJKLMNOPQRSTUVWXYZ")))
        return ElmStatus::OtherError;
    return ElmStatus::None;
}

// Anything from the first '<' on is returned as the mark. Example: "48 6B 10 <DATA ERROR" is no
// status word for StatusOf because of its digits, so it arrives here and gives bytes 48 6B 10 with
// mark "<DATA ERROR". On false, neither output is written.
bool ElmCodec::ParseHexLine(const QString& line, QByteArray* bytes, QString* mark) {
    QString hex = line;
    QString tail;
    const qsizetype lt = line.indexOf(QLatin1Char('<'));
    if (lt >= 0) {
        hex = line.left(lt);
        tail = line.mid(lt).trimmed();
    }
    QString digits;
    // "48 6B" and "486B" are both taken; "4 86B" is refused because of the odd word.
    for (const QString& word : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The dongle prints pairs, or one run of digits when its spaces are off.
        if (word.size() % 2 != 0)
            return false;
        for (QChar c : word)
            if (!IsHexDigit(c))
                return false;
        digits += word;
    }
    // A line that is only a mark, or only spaces before it, is no message.
    if (digits.isEmpty())
        return false;
    *bytes = QByteArray::fromHex(digits.toLatin1());
    *mark = tail;
    return true;
}

// The low six bits of the format byte give the data length; zero means a length byte follows the
// three header bytes. Example: 83 F1 10 61 01 05 EB has length 3 and data 61 01 05. It is whole
// because 7 >= 3 + 3 + 1, and the sum of the first six bytes is 0x1EB, truncated to EB, which
// matches. Bytes after the checksum are ignored.
ElmFrame ElmCodec::ReadFrame(const QByteArray& bytes) {
    ElmFrame f;
    f.bytes = bytes;
    // Too short for a header: only the raw bytes are filled in, before data, length or checksum
    // are set.
    if (bytes.size() < 3)
        return f;
    int length = quint8(bytes.at(0)) & 0x3F;
    int header = 3;
    if (length == 0) {
        if (bytes.size() < 4)
            return f;
        length = quint8(bytes.at(3));
        header = 4;
    }
    f.declaredLength = length;
    // On a cut message mid returns fewer bytes than declared; Judge reports both counts.
    f.data = bytes.mid(header, length);
    f.whole = bytes.size() >= header + length + 1;
    if (f.whole) {
        quint8 sum = 0;
        for (int i = 0; i < header + length; ++i)
            sum = quint8(sum + quint8(bytes.at(i)));
        f.checksumOk = sum == quint8(bytes.at(header + length));
    }
    return f;
}

// The answer is empty only when no byte arrived at all, and has its prompt only when the last byte
// is one. Lines are split at CR and then at LF, so either line ending works.
ElmAnswer ElmCodec::Parse(const QByteArray& raw, const QString& command) {
    ElmAnswer a;
    a.command = command;
    a.empty = raw.isEmpty();
    QByteArray body = raw;
    if (body.endsWith(kPrompt)) {
        a.prompt = true;
        body.chop(1);
    }
    const QString echo = Normalised(command);
    QStringList text;
    for (const QByteArray& piece : body.split('\r')) {
        for (const QByteArray& rawLine : piece.split('\n')) {
            // Noise on the line (a dongle waking up sends a zero byte or two) is no text.
            QByteArray clean;
            QByteArray noise;
            for (char c : rawLine) {
                const auto b = quint8(c);
                (b >= 0x20 && b < 0x7F ? clean : noise).append(c);
            }
            if (!noise.isEmpty())
                a.stray << Printable(noise);
            const QString line = QString::fromLatin1(clean).trimmed();
            if (line.isEmpty())
                continue;
            // lines keeps every printable line, the echo included, for the traffic history; text
            // leaves out only the echo.
            a.lines << line;
            // With no command, no line is taken for its echo.
            if (!echo.isEmpty() && Normalised(line) == echo)
                continue;
            text << line;
            const QString upper = line.toUpper();
            if (upper == QLatin1String("OK")) {
                a.ok = true;
                continue;
            }
            if (const QString v = VersionIn(line); !v.isEmpty()) {
                // Only the first version line names the dongle; later ones are skipped.
                if (a.version.isEmpty())
                    a.version = v;
                continue;
            }
            if (IsInfoLine(upper))
                continue;
            if (const ElmStatus s = StatusOf(line); s != ElmStatus::None) {
                // Only the first status word and its line are kept; later ones remain in text.
                if (a.status == ElmStatus::None) {
                    a.status = s;
                    a.statusLine = line;
                }
                continue;
            }
            QByteArray bytes;
            QString mark;
            // A message with its headers has at least the three header bytes.
            if (ParseHexLine(line, &bytes, &mark) && bytes.size() >= 3) {
                ElmFrame f = ReadFrame(bytes);
                f.mark = mark;
                a.frames << f;
                continue;
            }
            // Anything else: a dongle's name for itself that does not say ELM327 ("OBDII
            // v1.5"), or noise.
            if (a.banner.isEmpty())
                a.banner = line;
            a.stray << line;
        }
    }
    a.text = text.join(QStringLiteral(" / "));
    return a;
}

// The dongle's name fills the texts for statuses the dongle itself raises; the command appears
// only in the NotUnderstood text.
QString ElmCodec::StatusMessage(ElmStatus status, const QString& line, const QString& dongle,
                                const QString& command) {
    switch (status) {
    case ElmStatus::None:
        return {};
    case ElmStatus::NoData:
        return QStringLiteral("Контроллер не ответил на запрос: ") + line +
               QStringLiteral("|Проверьте зажигание|");
    case ElmStatus::BusInitError:
        return QStringLiteral("Адаптер не смог начать обмен с контроллером: ") + line +
               QStringLiteral("|Проверьте зажигание и подключение адаптера к колодке|");
    case ElmStatus::BusError:
        return QStringLiteral("Ошибка на линии K-line: ") + line +
               QStringLiteral("|Проверьте подключение адаптера к колодке|");
    case ElmStatus::DataError:
        return QStringLiteral("Ответ контроллера пришёл искажённым: ") + line + QLatin1Char('|');
    case ElmStatus::BufferFull:
        return dongle + QStringLiteral(" не успел передать ответ: ") + line +
               QStringLiteral("|Выберите в параметрах соединения большую скорость адаптера|");
    case ElmStatus::Stopped:
        return dongle + QStringLiteral(" прервал запрос: ") + line + QLatin1Char('|');
    case ElmStatus::NotUnderstood:
        return dongle + QStringLiteral(" не понял команду «") + command + QStringLiteral("»: ") +
               line + QLatin1Char('|');
    case ElmStatus::UnableToConnect:
        return dongle + QStringLiteral(" не нашёл связи с контроллером: ") + line +
               QStringLiteral("|Проверьте зажигание и подключение адаптера к колодке|");
    case ElmStatus::OtherError:
        return dongle + QStringLiteral(" сообщил об ошибке: ") + line + QLatin1Char('|');
    }
    // Reached only for a value outside the enum.
    return {};
}

// True only when some message rates Pending, none rates Positive or Negative, and no status word
// came. Strays neither stop nor count. Command keeps reading while this holds.
bool ElmCodec::OnlyPending(const ElmAnswer& a, const QByteArray& request) {
    bool pending = false;
    for (const ElmFrame& f : a.frames) {
        const AnswerFit fit = Fit(request, f);
        if (fit == AnswerFit::Positive || fit == AnswerFit::Negative)
            return false;
        pending = pending || fit == AnswerFit::Pending;
    }
    return pending && a.status == ElmStatus::None;
}

// The checks run in a fixed order: empty reply, interruption without an answer, status word, no
// answer message, cut message, bad checksum or mark, and finally a good answer with at most one
// warning. The frame pointers point into a.frames, which outlives this call.
ElmVerdict ElmCodec::Judge(const ElmAnswer& a, const QString& dongle, const QByteArray& request) {
    ElmVerdict v;
    if (a.empty) {
        v.outcome = Outcome::NoEcho;
        v.silent = true;
        v.problem = QStringLiteral("Нет ответа от адаптера ") + dongle +
                    QStringLiteral("|Проверьте подключение адаптера|");
        return v;
    }
    // The controller's answer: the first message that answers this request and is not a
    // "response pending". Messages that answer another request (a late one) are strays.
    const ElmFrame* frame = nullptr;
    const ElmFrame* stray = nullptr;
    bool pending = false;
    for (const ElmFrame& f : a.frames) {
        const AnswerFit fit = Fit(request, f);
        if (fit == AnswerFit::Pending) {
            pending = true;
        } else if (fit == AnswerFit::Stray) {
            if (!stray)
                stray = &f;
        } else if (!frame) {
            frame = &f;
        }
    }

    // Interrupted after its time-out: a late answer that then came whole is this command's
    // (nothing else was asked meanwhile); "STOPPED" means none came.
    if (a.interrupted && !frame) {
        v.outcome = Outcome::NoAnswer;
        v.problem = pending ? QStringLiteral("Контроллер ответил «ждите» и не прислал ответа "
                                             "вовремя: запрос прерван|")
                            : dongle + QStringLiteral(" не ответил вовремя: запрос прерван|");
        return v;
    }

    // A status word decides the outcome even when an answer message came; DataError and BufferFull
    // still pass that message's data on as the response.
    if (a.status != ElmStatus::None) {
        v.problem = StatusMessage(a.status, a.statusLine, dongle, a.command);
        switch (a.status) {
        case ElmStatus::NoData:
        case ElmStatus::BusInitError:
            v.outcome = Outcome::NoAnswer;
            break;
        case ElmStatus::BusError:
        case ElmStatus::UnableToConnect:
            v.outcome = Outcome::NoAnswer;
            v.adapterError = true;
            break;
        case ElmStatus::DataError:
            // A whole message with DataError counts as a bad checksum; otherwise it is cut.
            v.outcome = frame && frame->whole ? Outcome::BadChecksum : Outcome::Cut;
            v.response = frame ? frame->data : QByteArray();
            v.adapterError = true;
            break;
        case ElmStatus::BufferFull:
            v.outcome = Outcome::Cut;
            v.response = frame ? frame->data : QByteArray();
            break;
        case ElmStatus::OtherError:
            v.outcome = Outcome::NoEcho;
            v.adapterError = true;
            break;
        default:
            // The dongle did not carry the request to the controller.
            v.outcome = Outcome::NoEcho;
            break;
        }
        return v;
    }

    if (!frame) {
        v.outcome = Outcome::NoEcho;
        // Without an answer, the problem is chosen in this order: stray answer, pending only,
        // missing prompt, text empty (only the echo came), unreadable text.
        if (stray) {
            v.outcome = Outcome::NoAnswer;
            v.problem = QStringLiteral("Ответ не на этот запрос отброшен: запрос ") +
                        AnswerHead(request) + QStringLiteral(", ответ ") + AnswerHead(stray->data) +
                        QLatin1Char('|');
        } else if (pending) {
            v.outcome = Outcome::NoAnswer;
            v.problem = QStringLiteral("Контроллер ответил «ждите» и не прислал ответа|");
        } else if (!a.prompt) {
            v.problem = QStringLiteral("Ответ адаптера ") + dongle +
                        QStringLiteral(" оборвался без приглашения '>'|");
        } else if (a.text.isEmpty()) {
            v.problem = QStringLiteral("Пустой ответ адаптера ") + dongle + QLatin1Char('|');
        } else {
            v.problem = QStringLiteral("Непонятный ответ адаптера ") + dongle +
                        QStringLiteral(": «") + a.text + QStringLiteral("»|");
        }
        return v;
    }
    v.response = frame->data;
    if (!frame->whole) {
        v.outcome = Outcome::Cut;
        const QString counts = QStringLiteral("пришло ") + Bytes(int(frame->data.size())) +
                               QStringLiteral(" байт из ") + Bytes(frame->declaredLength);
        // With its prompt the dongle has finished: it is the dongle that cut the answer.
        v.problem = a.prompt ? dongle + QStringLiteral(" обрезал ответ контроллера: ") + counts +
                                   QStringLiteral("|Этот адаптер не передаёт длинные ответы "
                                                  "целиком: нужен другой адаптер|")
                             : QStringLiteral("Ответ адаптера ") + dongle +
                                   QStringLiteral(" оборвался без приглашения '>': ") + counts +
                                   QLatin1Char('|');
        return v;
    }
    // A mark after the hex counts as a bad checksum even when the sum matched.
    if (!frame->checksumOk || !frame->mark.isEmpty()) {
        v.outcome = Outcome::BadChecksum;
        v.problem = QStringLiteral("Неверная контрольная сумма ответа контроллера") +
                    (frame->mark.isEmpty() ? QString() : QStringLiteral(": ") + frame->mark) +
                    QLatin1Char('|');
        return v;
    }
    // The outcome stays Answer whatever warning follows; a stray answer is reported before a
    // missing prompt, and a missing prompt before stray bytes.
    v.outcome = Outcome::Answer;
    if (stray)
        v.problem = QStringLiteral("Ответ не на этот запрос отброшен: запрос ") +
                    AnswerHead(request) + QStringLiteral(", ответ ") + AnswerHead(stray->data) +
                    QLatin1Char('|');
    else if (!a.prompt)
        v.problem = dongle + QStringLiteral(" не прислал приглашение '>' после ответа|");
    else if (!a.stray.isEmpty())
        v.problem = QStringLiteral("Посторонние байты в ответе адаптера отброшены: «") +
                    a.stray.join(QStringLiteral(" / ")) + QStringLiteral("»|");
    return v;
}
