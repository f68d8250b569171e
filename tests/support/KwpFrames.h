#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// One ISO 14230 frame as it went over the line.
struct KwpLineFrame {
    quint8 target = 0;
    quint8 source = 0;
    QByteArray data; // service identifier first; header and checksum left out

    // The tester's frames go to the controller (10) from the tester (F1); the answers back.
    bool FromTester() const { return target == 0x10 && source == 0xF1; }
    bool FromController() const { return target == 0xF1 && source == 0x10; }
};

// The bytes of a K-line cut into frames by their own format bytes: 80+n with n data bytes, or
// 80 followed by a length byte. The cut stops at a byte that starts no frame or at a frame
// that is cut short, so what follows a stray byte is not taken for frames.
inline std::vector<KwpLineFrame> SplitKwpFrames(const QByteArray& bytes) {
    std::vector<KwpLineFrame> frames;
    qsizetype at = 0;
    while (at + 3 < bytes.size()) {
        const quint8 format = quint8(bytes.at(at));
        if ((format & 0xC0) != 0x80)
            break;
        qsizetype header = 3;
        qsizetype length = format & 0x3F;
        if (length == 0) {
            length = quint8(bytes.at(at + 3));
            header = 4;
        }
        if (length == 0 || at + header + length + 1 > bytes.size())
            break;
        frames.push_back(
            {quint8(bytes.at(at + 1)), quint8(bytes.at(at + 2)), bytes.mid(at + header, length)});
        at += header + length + 1;
    }
    return frames;
}
