#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// A synthetic drive in the recording format: an engine data record every 100 ms (10 hours are
// 360,000 of them), an ADC record after every fourth, quantities wandering as a drive's do,
// and a lost and regained adapter every hour.
inline QByteArray SyntheticDrive(int engineRecords) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text("Kelvo session recording 1; version 1.0.1; port ttyUSB0; standard Евро-II; "
                    "started 2026-12-13 08:00:00; startedAt 2026-12-13T08:00:00.000+03:00\n"
                    "#event 0 connected; port ttyUSB0; standard Евро-II\n");
    text.reserve(qsizetype(engineRecords) * 140);
    QRandomGenerator random(20261213);
    int rpm = 20, throttle = 10, coolant = 60, speed = 0, maf = 300;
    auto append = [&text](qint64 ms, const unsigned char* payload, int size) {
        text += QByteArray::number(ms);
        text += payload[0] == 1 ? " 21 01 > 61" : " 21 03 > 61";
        for (int i = 0; i < size; ++i) {
            text += ' ';
            text += hex[payload[i] >> 4];
            text += hex[payload[i] & 15];
        }
        text += '\n';
    };
    for (int i = 0; i < engineRecords; ++i) {
        const qint64 ms = 100LL * (i + 1);
        rpm = std::clamp(rpm + int(random.bounded(5)) - 2, 18, 160);
        throttle = std::clamp(throttle + int(random.bounded(5)) - 2, 0, 100);
        speed = std::clamp(speed + int(random.bounded(3)) - 1, 0, 180);
        maf = std::clamp(maf + int(random.bounded(21)) - 10, 50, 4000);
        if (i % 3000 == 0)
            coolant = std::min(coolant + 1, 135);
        unsigned char e[35] = {};
        e[0] = 1;
        e[3] = rpm < 22 ? 0x02 : 0x10;
        e[4] = random.bounded(1000) == 0 ? 0x20 : 0;
        e[9] = static_cast<unsigned char>(coolant);
        e[10] = static_cast<unsigned char>(120 + random.bounded(16));
        e[11] = static_cast<unsigned char>(throttle);
        e[12] = static_cast<unsigned char>(rpm);
        e[13] = static_cast<unsigned char>(rpm * 4);
        e[14] = e[15] = static_cast<unsigned char>(30 + random.bounded(4));
        e[16] = static_cast<unsigned char>(120 + random.bounded(16));
        e[17] = static_cast<unsigned char>(20 + random.bounded(20));
        e[18] = static_cast<unsigned char>(speed);
        e[19] = static_cast<unsigned char>(175 + random.bounded(10));
        e[20] = 80;
        e[21] = static_cast<unsigned char>(random.bounded(230));
        e[22] = 3;
        const int words[5] = {maf * 2, maf, maf * 3, maf / 2, maf / 3};
        for (int w = 0; w < 5; ++w) {
            e[23 + 2 * w] = static_cast<unsigned char>(words[w] & 255);
            e[24 + 2 * w] = static_cast<unsigned char>((words[w] >> 8) & 255);
        }
        append(ms, e, 35);
        if (i % 4 == 3) {
            unsigned char a[11] = {3};
            for (int k = 1; k < 7; ++k)
                a[k] = static_cast<unsigned char>(random.bounded(256));
            a[7] = 0x82;
            a[8] = 0x0A;
            a[9] = static_cast<unsigned char>(random.bounded(8));
            a[10] = 0x04;
            append(ms + 50, a, 11);
        }
        if (i % 36000 == 18000) {
            text += "#event " + QByteArray::number(ms + 60) +
                    " adapter-lost; reason Адаптер на порту /dev/ttyUSB0 пропал.\n";
            text += "#event " + QByteArray::number(ms + 90) +
                    " reconnected; port ttyUSB0; standard Евро-II\n";
        }
    }
    return text;
}
