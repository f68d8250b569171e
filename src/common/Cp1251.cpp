#include "common/Cp1251.h"

#include <QHash>
#include <array>

namespace {

// The upper half of the code page, 0x80 to 0xFF. Built in rather than asked of the system: a
// build without a Windows-1251 converter would otherwise write every Cyrillic letter wrong
// without a word. 0x98 has no character of its own; it stands for U+0098 so that every byte
// still reads back as itself.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0: А to Я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0: а to я
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, //
};

struct Tables {
    std::array<QChar, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;

    Tables() {
        for (int i = 0; i < 256; ++i) {
            const char16_t c = i < 128 ? char16_t(i) : kUpperHalf[std::size_t(i - 128)];
            toUnicode[std::size_t(i)] = QChar(c);
            fromUnicode.insert(c, char(i));
        }
    }
};

const Tables& Table() {
    static const Tables tables;
    return tables;
}

constexpr char kSubstitute = 0x1A; // what the converters write for a character with no byte

} // namespace

namespace Cp1251 {

QString Decode(const QByteArray& bytes) {
    const Tables& t = Table();
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = t.toUnicode[quint8(bytes.at(i))];
    return out;
}

QByteArray Encode(const QString& text) {
    const Tables& t = Table();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = t.fromUnicode.value(text.at(i).unicode(), kSubstitute);
    return out;
}

QChar Char(quint8 byte) {
    return Table().toUnicode[byte];
}

} // namespace Cp1251
