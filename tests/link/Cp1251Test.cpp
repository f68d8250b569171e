#include "common/Cp1251.h"

#include <QSet>
#include <QStringDecoder>
#include <gtest/gtest.h>

TEST(Cp1251Test, CyrillicAndSignsMapToTheirBytesAndBack) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {{"Я", "df"},    {"а", "e0"},      {"ё", "b8"},
                 {"Ё", "a8"},    {"№", "b9"},      {"°", "b0"},
                 {"M", "4d"},    {"\r\n", "0d0a"}, {"€", "88"},
                 {"—", "97"},    {"«»", "abbb"},   {"Ґґ", "a5b4"},
                 {"Її", "afbf"}, {"Ўў", "a1a2"},   {"Идет запись..", "c8e4e5f220e7e0efe8f1fc2e2e"}};
    for (const auto& c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        EXPECT_EQ(Cp1251::Encode(QString::fromUtf8(c.text)), bytes) << c.text;
        EXPECT_EQ(Cp1251::Decode(bytes), QString::fromUtf8(c.text)) << c.text;
    }
    EXPECT_EQ(Cp1251::Char(0xC0), QChar(0x0410));
}

TEST(Cp1251Test, TheAlphabetFillsC0ToFFInOrder) {
    const QString upper = QString::fromUtf8("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const QString lower = QString::fromUtf8("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    QByteArray bytes;
    for (int b = 0xC0; b <= 0xFF; ++b)
        bytes += char(b);
    EXPECT_EQ(Cp1251::Encode(upper + lower), bytes);
    EXPECT_EQ(Cp1251::Decode(bytes), upper + lower);
}

// The upper half is the code page's own; it must not depend on what the system offers, and no
// byte may come back as another.
TEST(Cp1251Test, EveryUpperByteRoundTripsToADistinctCharacter) {
    QSet<char16_t> seen;
    for (int i = 0x80; i <= 0xFF; ++i) {
        const QByteArray byte(1, char(i));
        const QString text = Cp1251::Decode(byte);
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text.at(0), Cp1251::Char(quint8(i))) << i;
        EXPECT_NE(text.at(0), QChar(0xFFFD)) << i;
        EXPECT_TRUE(!seen.contains(text.at(0).unicode())) << i;
        seen.insert(text.at(0).unicode());
        EXPECT_EQ(Cp1251::Encode(text), byte) << i;
    }
}

// Where the system has its own converter, both agree byte for byte on the upper half.
TEST(Cp1251Test, TheSystemsConverterAgrees) {
    QStringDecoder system("windows-1251");
    if (!system.isValid())
        GTEST_SKIP() << "this Qt has no windows-1251 converter (built without ICU or iconv): "
                        "nothing to cross-check against";
    QByteArray upper;
    for (int i = 0x80; i <= 0xFF; ++i)
        upper += char(i);
    EXPECT_EQ(Cp1251::Decode(upper), system.decode(upper));
}

TEST(Cp1251Test, AsciiIsItselfAndForeignCharactersBecomeTheSubstitute) {
    QByteArray ascii;
    for (int i = 0; i < 0x80; ++i)
        ascii += char(i);
    EXPECT_EQ(Cp1251::Encode(Cp1251::Decode(ascii)), ascii);
    EXPECT_EQ(Cp1251::Decode(ascii), QString::fromLatin1(ascii));
    // Latin-1 letters above 0x7F are not in the code page: no silent Latin-1 fallback.
    EXPECT_EQ(Cp1251::Encode(QString::fromUtf8("é")), QByteArray("\x1a"));
    EXPECT_EQ(Cp1251::Encode(QString::fromUtf8("a中b")), QByteArray("a\x1a"
                                                                    "b"));
}
