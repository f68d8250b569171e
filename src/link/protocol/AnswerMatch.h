#pragma once

#include <QByteArray>
#include <QString>

// Whether a frame that came back answers the request just sent. A late answer to an earlier
// request, the adapter's echo or noise must never pass for it: a page would show another
// request's value under this request's caption.
enum class AnswerFit {
    Positive, // the request's service + 0x40, and its identifier where the service echoes one
    Negative, // 7F naming the request's service
    Pending,  // 7F naming the request's service with 78: the real answer is still to come
    Stray,    // anything else
};

AnswerFit FitOfAnswer(const QByteArray& request, const QByteArray& answer);
// Whether the bytes of an answer that broke off could be the start of an answer to `request`.
bool CouldBeAnswerTo(const QByteArray& request, const QByteArray& partial);

// The answer's first bytes in hex, for a session-log row about a stray ("61 01 3B …").
QString AnswerHead(const QByteArray& answer);

// ISO 14230-2 P2*: how long a controller that said "response pending" may take in all.
constexpr int kResponsePendingMaxMs = 5000;
