#pragma once

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

// Whether a recorded answer answers its request, by the bytes alone, independently of the
// link's own matching: the service + 0x40 (or a refusal naming it), and for the services that
// repeat it, the identifier.
inline bool Belongs(const QByteArray& request, const QByteArray& answer) {
    const quint8 sid = quint8(request.at(0));
    if (quint8(answer.at(0)) == 0x7F)
        return answer.size() >= 2 && quint8(answer.at(1)) == sid;
    if (quint8(answer.at(0)) != (sid | 0x40))
        return false;
    const bool echoes = sid == 0x21 || sid == 0x1A || sid == 0x10;
    return !echoes || (answer.size() >= 2 && answer.at(1) == request.at(1));
}

// Every exchange line of a recording's text: each positive or negative answer belongs to its
// request. The number of answers.
inline int ExpectRecordedAnswersBelong(const QByteArray& recordingText) {
    int answers = 0;
    for (const QByteArray& raw : recordingText.split('\n')) {
        const QList<QByteArray> halves = raw.trimmed().split('>');
        if (raw.startsWith('#') || halves.size() != 2)
            continue;
        QList<QByteArray> left = halves.at(0).trimmed().split(' ');
        left.removeFirst(); // the time
        const QByteArray request = QByteArray::fromHex(left.join());
        const QByteArray answer = QByteArray::fromHex(halves.at(1).trimmed());
        EXPECT_FALSE(request.isEmpty() || answer.isEmpty()) << raw.toStdString();
        if (request.isEmpty() || answer.isEmpty())
            continue;
        EXPECT_TRUE(Belongs(request, answer)) << raw.toStdString();
        ++answers;
    }
    return answers;
}
