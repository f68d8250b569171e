#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <utility>
#include <vector>

// Recordings written by hand in the recording format, for the workbench's tests.
namespace DriveText {

using Bytes = std::vector<std::pair<int, int>>;

// A payload of `length` bytes (offset 0 the echoed identifier), the named offsets set and the
// rest 0x00.
inline QByteArray Payload(int identifier, int length, const Bytes& bytes = {}) {
    QByteArray p(length, '\0');
    p[0] = char(identifier);
    for (const auto& [offset, value] : bytes)
        p[offset] = char(value);
    return p;
}

inline QByteArray Hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

inline QByteArray Header(const char* extra = "; started 2026-12-13 10:15:02") {
    return QByteArray("Kelvo session recording 1; version 1.0.1; port ttyUSB0; standard Евро-II") +
           extra + '\n';
}

// "<ms> 21 01 > 61 <payload>": an engine data record (identifier 1) or an ADC record (3).
inline QByteArray Record(qint64 ms, const QByteArray& payload) {
    return QByteArray::number(ms) + " 21 " + Hex(payload.left(1)) + " > 61 " + Hex(payload) + '\n';
}

// An engine record whose engine speed byte (offset 12) is `speedByte` (rpm = byte * 40).
inline QByteArray Speed(qint64 ms, int speedByte) {
    return Record(ms, Payload(1, 35, {{12, speedByte}}));
}

} // namespace DriveText
