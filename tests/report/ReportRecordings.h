#pragma once

#include "support/RecordingLines.h"

#include <QByteArray>
#include <QString>

// Hand-written recordings for the workshop report's tests.
namespace ReportRecordings {

inline QByteArray Hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

// What a session shows when every page was visited: the identification (the software number
// refused), the stored codes read twice (the later read counts), engine records whose
// revolutions go 800, 3000, 1600 (the last with the knock sensor's fault bit set), two cells
// of the lambda table and an alarm raised and cleared.
inline QByteArray EveryPage() {
    QByteArray t = "Kelvo session recording 1; version 1.0.1; port ttyUSB0; standard Евро-II; "
                   "started 2026-12-13 10:15:02; startedAt 2026-12-13T10:15:02.345+03:00\n";
    t += "#event 5 connected; port ttyUSB0; standard Евро-II\n";
    t += "100 1A 90 > 5A 90 " + Hex("XTA21124050012345") + "\n";
    t += "200 1A 94 > 7F 1A 12\n";
    t += "300 1A 92 ! no-answer\n";
    t += "400 18 00 00 00 > 58 02 03 00 E0 01 71 E0\n";
    t += "500 18 00 00 00 > 58 01 01 00 E0\n";
    t += "550 18 00 00 00 ! no-answer\n";
    const int rpms[] = {800, 3000, 1600};
    qint64 ms = 600;
    for (int rpm : rpms) {
        QByteArray record = EngineRecordAt(EcuEmulator::Layout::Euro2, rpm);
        for (int offset = 5; offset <= 8; ++offset) // no check-engine bit but the one below
            record[offset] = 0;
        if (rpm == 1600)
            record[8] = 0x01;
        t += QByteArray::number(ms) + " 21 01 > 61 " + Hex(record) + "\n";
        ms += 100;
    }
    t += "1000 23 00 FD 00 40 > 63 80" + QByteArray(" 00").repeated(63) + "\n";
    t += "1050 23 00 FD 11 40 > 63 9A" + QByteArray(" 00").repeated(63) + "\n";
    t += "#event 1100 alarm; name coolant_hot; text Температура ОЖ ≥ 105 °C; value 106 °C\n";
    t += "#event 3600 alarm-cleared; name coolant_hot\n";
    t += "#event 3700 alarm; name voltage_low; text Напряжение бортсети ниже 12 V; value 11.2 V\n";
    return t;
}

// Only engine records of the older standard, the header without one: the identification,
// the codes and the lambda table were never read.
inline QByteArray EngineOnlyRussia83() {
    return "Kelvo session recording 1; port COM1\n" +
           RecordLines(0, 1000, 100, EngineRecordAt(EcuEmulator::Layout::Russia83, 2000));
}

} // namespace ReportRecordings
