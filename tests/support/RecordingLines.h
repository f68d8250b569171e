#pragma once

#include "sim/EcuEmulator.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Recordings written by hand, line by line, as the file format has them.

// An engine record of the emulated controller (identifier first) whose revolutions byte says
// rpm / 40.
inline QByteArray EngineRecordAt(EcuEmulator::Layout layout, int rpm) {
    QByteArray record = EcuEmulator(EcuEmulator::FastOptions(layout)).EngineRecord(0);
    record[12] = char(rpm / 40);
    return record;
}

// Exchange lines of the engine record every `stepMs` from `fromMs` up to `toMs`.
inline QByteArray RecordLines(qint64 fromMs, qint64 toMs, qint64 stepMs, const QByteArray& record) {
    QByteArray lines;
    for (qint64 t = fromMs; t < toMs; t += stepMs)
        lines += QByteArray::number(t) + " 21 01 > 61 " + record.toHex(' ') + "\n";
    return lines;
}

// A recording of `lines` made on COM1; the path, or empty when it could not be written.
inline QString WriteRecording(const QString& path, const QByteArray& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("Kelvo session recording 1; port COM1\n" + lines);
    return path;
}
