/*
 * Decides whether a received frame answers the request just sent, by its first bytes only. A
 * negative answer must begin 7F and name the request's service, with 78 after it meaning the
 * answer is still pending; a positive one must begin with the service plus 0x40 and, for services
 * that echo an identifier, repeat the request's second byte. CouldBeAnswerTo applies the same
 * tests to a frame that broke off, letting bytes that never came pass, and AnswerHead shortens a
 * frame for a log row.
 */
#include "link/protocol/AnswerMatch.h"

namespace {

constexpr quint8 kNegative = 0x7F;
constexpr quint8 kResponsePending = 0x78;

// Services whose positive answer repeats the request's second byte (a local identifier, an
// identification option): ReadEcuIdentification, ReadDataByLocalIdentifier,
// InputOutputControlByLocalIdentifier, the routines by local identifier,
// WriteDataByLocalIdentifier. (StartDiagnosticSession's mode byte is judged by the session
// service itself, which names a wrong one.)
bool EchoesIdentifier(quint8 service) {
    switch (service) {
    case 0x1A:
    case 0x21:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x3B:
        return true;
    default:
        return false;
    }
}

} // namespace

AnswerFit FitOfAnswer(const QByteArray& request, const QByteArray& answer) {
    if (request.isEmpty() || answer.isEmpty())
        return AnswerFit::Stray;
    const quint8 service = quint8(request.at(0));
    const quint8 first = quint8(answer.at(0));
    // Request 21 01: answer 7F 21 78 is Pending, 7F 21 12 is Negative, 7F 22 12 or a lone 7F is
    // Stray.
    if (first == kNegative) {
        if (answer.size() < 2 || quint8(answer.at(1)) != service)
            return AnswerFit::Stray;
        return answer.size() >= 3 && quint8(answer.at(2)) == kResponsePending ? AnswerFit::Pending
                                                                              : AnswerFit::Negative;
    }
    if (first != quint8(service | 0x40) || service == kNegative)
        return AnswerFit::Stray;
    // Request 21 01: answer 61 01 is Positive, 61 02 or a lone 61 is Stray; a one-byte request
    // skips this test.
    if (EchoesIdentifier(service) && request.size() >= 2 &&
        (answer.size() < 2 || answer.at(1) != request.at(1)))
        return AnswerFit::Stray;
    return AnswerFit::Positive;
}

bool CouldBeAnswerTo(const QByteArray& request, const QByteArray& partial) {
    // Nothing received or nothing sent rules nothing out.
    if (partial.isEmpty() || request.isEmpty())
        return true;
    const quint8 service = quint8(request.at(0));
    const quint8 first = quint8(partial.at(0));
    if (first == kNegative)
        return partial.size() < 2 || quint8(partial.at(1)) == service;
    if (first != quint8(service | 0x40))
        return false;
    // A second byte that has not come yet still passes; only one that differs rules the frame out.
    return !EchoesIdentifier(service) || request.size() < 2 || partial.size() < 2 ||
           partial.at(1) == request.at(1);
}

QString AnswerHead(const QByteArray& answer) {
    constexpr int kShown = 8;
    // At most eight bytes are shown, with "…" when the frame is longer.
    QString text = QString::fromLatin1(answer.left(kShown).toHex(' ')).toUpper();
    if (answer.size() > kShown)
        text += QStringLiteral(" …");
    return text;
}
