#pragma once

#include <QByteArray>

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
