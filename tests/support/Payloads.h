#pragma once

#include <QByteArray>
#include <utility>
#include <vector>

// Bytes of a payload by offset: {offset, value}.
using PayloadBytes = std::vector<std::pair<int, int>>;

// A payload of `length` bytes of `fill`, but for the bytes given. A byte past the end is left
// out, so that one list of bytes serves every length of a table of short payloads.
inline QByteArray Payload(int length, const PayloadBytes& bytes = {}, char fill = '\0') {
    QByteArray p(length, fill);
    for (const auto& [offset, value] : bytes)
        if (offset >= 0 && offset < length)
            p[offset] = char(value);
    return p;
}

// The same, starting with the identifier the controller echoes: 0x01 for the engine data
// record, 0x03 for the converter record.
inline QByteArray EngineRecordPayload(int length, const PayloadBytes& bytes = {},
                                      char fill = '\0') {
    QByteArray p = Payload(length, bytes, fill);
    if (length > 0)
        p[0] = 0x01;
    return p;
}
inline QByteArray AdcRecordPayload(int length, const PayloadBytes& bytes = {}, char fill = '\0') {
    QByteArray p = Payload(length, bytes, fill);
    if (length > 0)
        p[0] = 0x03;
    return p;
}
