/*
 * Checks the fixed table of diagnostic-code texts and its two helpers. DtcDescriptionTable() gives
 * texts shaped as "P", four digits, a space, a description and a trailing space. DtcKey reads the
 * four digits as hexadecimal nibbles, and DtcDescription returns everything from the seventh
 * character on. The tests compare the table row by row with a space-separated reference list and
 * require strictly rising keys. They also check the shape and length limits, require Cyrillic
 * descriptions for exactly a set of code ranges and single codes, and pin a handful of rows word
 * for word.
 */
#include "pages/DtcDescriptionTable.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Every code of the table in order, letter "P" omitted.
const char kReferenceCodes[] =
    "0100 0101 0102 0103 0105 0106 0107 0108 0110 0111 0112 0113 0115 0116 0117 0118 0120 0121 "
    "0122 0123 0125 0130 0131 0132 0133 0134 0135 0136 0137 0138 0139 0140 0141 0142 0143 0144 "
    "0145 0146 0147 0150 0151 0152 0153 0154 0155 0156 0157 0158 0159 0160 0161 0162 0163 0164 "
    "0165 0166 0167 0171 0172 0173 0174 0175 0176 0177 0178 0179 0180 0181 0182 0183 0185 0186 "
    "0187 0188 0190 0191 0192 0193 0194 0195 0196 0197 0198 0199 0200 0201 0202 0203 0204 0205 "
    "0206 0207 0208 0209 0210 0211 0212 0213 0214 0215 0216 0217 0218 0219 0220 0221 0222 0223 "
    "0224 0225 0226 0227 0228 0229 0230 0231 0232 0233 0235 0236 0237 0238 0239 0240 0241 0242 "
    "0243 0244 0245 0246 0247 0248 0249 0250 0251 0252 0253 0254 0255 0256 0257 0258 0259 0260 "
    "0261 0262 0263 0264 0265 0266 0267 0268 0269 0270 0271 0272 0273 0274 0275 0276 0277 0278 "
    "0279 0280 0281 0282 0283 0284 0285 0286 0287 0288 0289 0290 0291 0292 0293 0294 0295 0296 "
    "0300 0301 0302 0303 0304 0305 0306 0307 0308 0309 0310 0311 0312 0320 0321 0322 0323 0325 "
    "0326 0327 0328 0329 0330 0331 0332 0333 0334 0335 0336 0337 0338 0339 0340 0341 0342 0343 "
    "0344 0350 0351 0352 0353 0354 0355 0356 0357 0358 0359 0360 0361 0362 0370 0371 0372 0373 "
    "0374 0375 0376 0377 0378 0379 0380 0381 0385 0386 0387 0388 0389 0400 0401 0402 0403 0404 "
    "0405 0406 0407 0408 0410 0411 0412 0413 0414 0415 0416 0417 0420 0421 0422 0423 0424 0430 "
    "0431 0432 0433 0434 0440 0441 0442 0443 0444 0445 0446 0447 0448 0450 0451 0452 0453 0454 "
    "0455 0460 0461 0462 0463 0464 0465 0466 0467 0468 0469 0470 0471 0472 0473 0474 0475 0476 "
    "0477 0478 0479 0480 0500 0501 0502 0503 0505 0506 0507 0510 0520 0521 0522 0523 0530 0531 "
    "0532 0533 0534 0550 0551 0552 0553 0554 0560 0561 0562 0563 0565 0566 0567 0568 0569 0570 "
    "0571 0572 0573 0574 0575 0576 0577 0578 0579 0580 0600 0601 0602 0603 0604 0605 0606 0607 "
    "0608 0609 0620 0621 0622 0650 0654 0655 0656 0700 0701 0702 0703 0704 0705 0706 0707 0708 "
    "0709 0710 0711 0712 0713 0714 0715 0716 0717 0718 0719 0720 0721 0722 0723 0724 0725 0726 "
    "0727 0728 0730 0731 0732 0733 0734 0735 0736 0740 0741 0742 0743 0744 0745 0746 0747 0748 "
    "0749 0750 0751 0752 0753 0754 0755 0756 0757 0758 0759 0760 0761 0762 0763 0764 0765 0766 "
    "0767 0768 0769 0770 0771 0772 0773 0774 0780 0781 0782 0783 0784 0785 0786 0787 0788 0789 "
    "0790 0801 0803 0804 1000 1001 1100 1101 1102 1110 1112 1113 1116 1117 1120 1121 1123 1124 "
    "1125 1127 1128 1129 1130 1131 1132 1136 1137 1138 1140 1150 1151 1152 1157 1158 1171 1172 "
    "1174 1176 1220 1224 1229 1230 1231 1232 1233 1234 1235 1236 1237 1238 1260 1270 1285 1288 "
    "1289 1290 1299 1326 1327 1328 1329 1351 1356 1357 1358 1359 1386 1390 1400 1401 1405 1406 "
    "1408 1409 1410 1411 1413 1414 1425 1426 1442 1443 1444 1445 1449 1450 1452 1455 1460 1461";

// Drops the leading letter and parses the rest as a decimal number, so "P0380" gives 380 and falls
// in the second range. A text that does not parse gives 0 and matches no range.
bool IsRussianCode(const QString& code) {
    // Unlike the ranges, these entries are whole codes with their letter and are matched against
    // the full five-character text.
    static const QSet<QString> singles = {"P0601", "P0603", "P0604", "P0607", "P0700",
                                          "P0701", "P1102", "P1116", "P1140", "P1171",
                                          "P1172", "P1425", "P1426"};
    // For example, "P1102" gives 1102, which lies outside every range, so only its presence in
    // singles marks it as Russian.
    const int n = code.mid(1).toInt();
    return (n >= 100 && n <= 362) || (n >= 380 && n <= 507) || (n >= 560 && n <= 566) ||
           singles.contains(code);
}

// Returns true at the first character whose Unicode script is Cyrillic, and false for an empty
// text.
bool HasCyrillic(const QString& text) {
    for (QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

} // namespace

// Splitting on single spaces must give exactly 540 entries, so a stray double or trailing space in
// the reference adds an empty entry and stops the test before any row is compared.
TEST(DtcDescriptionTable, HoldsExactlyTheReferenceCodesInOrder) {
    const QStringList& table = DtcDescriptionTable();
    const QStringList reference = QString::fromLatin1(kReferenceCodes).split(QLatin1Char(' '));
    ASSERT_EQ(reference.size(), 540);
    ASSERT_EQ(table.size(), 540);
    for (int i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].left(5), QStringLiteral("P") + reference[i]) << "row " << i;

    // Strictly rising keys: code order and no code twice, whatever the reference says.
    EXPECT_EQ(DtcKey(table.first()), 0x0100);
    // Reading the digits as nibbles maps "P1461" to 0x1461, so decimal-looking codes become hex
    // keys that still sort in the same order as their digit strings.
    EXPECT_EQ(DtcKey(table.last()), 0x1461);
    // A strict less-than between each pair of neighbours rejects both out-of-order rows and
    // duplicate codes.
    for (int i = 1; i < table.size(); ++i)
        EXPECT_LT(DtcKey(table[i - 1]), DtcKey(table[i])) << table[i].toStdString();
}

TEST(DtcDescriptionTable, EveryTextIsCodeSpaceDescriptionSpace) {
    // The description must start and end with a non-space character, so it is at least two
    // characters long and is followed by exactly one space; a double space after the code fails
    // the match.
    const QRegularExpression shape(QStringLiteral("^P[0-9]{4} \\S.*\\S $"));
    for (const QString& text : DtcDescriptionTable()) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(shape.match(text).hasMatch());
        // The two limits agree: the six-character "Pdddd " prefix plus at most 145 description
        // characters gives at most 151.
        EXPECT_LE(DtcDescription(text).size(), 145);
        EXPECT_LE(text.size(), 151);
    }
}

// Fails in both directions: a Cyrillic description outside the Russian codes, or a Latin one
// inside them.
TEST(DtcDescriptionTable, LanguageFollowsTheCodeRange) {
    for (const QString& text : DtcDescriptionTable())
        EXPECT_EQ(HasCyrillic(DtcDescription(text)), IsRussianCode(text.left(5)))
            << text.toStdString();
}

// Expected descriptions include their trailing space and are converted from UTF-8 before
// comparison.
TEST(DtcDescriptionTable, QuotedRowsAreStoredExactly) {
    const struct {
        int key;
        const char* description;
    } rows[] = {
        {0x0100, "Неисправность цепи датчика расхода воздуха "},
        {0x0101, "Выход сигнала датчика расхода воздуха из допустимого диапазона "},
        {0x0102, "Низкий уровень выходного сигнала датчика расхода воздуха "},
        {0x0130, "Датчик кислорода 1 (банк 1) неисправен "},
        {0x0300, "Обнаружены случайные/множественные пропуски зажигания "},
        {0x0325, "Неисправность цепи датчика детонации №1 "},
        {0x0370, "TIMING REF (HRS) A MAILFUNCTION "},
        {0x0500, "Нет сигнала датчика скорости автомобиля "},
        {0x0560, "Напряжение питания системы ниже порога работоспособности "},
        {0x1102, "Низкое сопротивление подогревателя датчика кислорода "},
        {0x1461, "Air Conditioning Pressure (ACP) sensor circuit low input "},
    };
    const QStringList& table = DtcDescriptionTable();
    for (const auto& row : rows) {
        // Rows are found by key rather than by index, so each quoted row is checked wherever it
        // sits.
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&](const QString& text) { return DtcKey(text) == row.key; });
        // The key is printed in hex so the message reads like the code's own digits.
        ASSERT_NE(it, table.end()) << std::hex << row.key;
        EXPECT_EQ(DtcDescription(*it), QString::fromUtf8(row.description));
    }
}

// "P0100" gives 256 (0x0100), and text after the digits does not matter. A non-digit nibble, a
// text shorter than five characters and an empty text all give -1.
TEST(DtcKey, ReadsTheFourDigitsAsNibbles) {
    const struct {
        const char* entry;
        int key;
    } cases[] = {
        {"P0100", 256},       {"P1461 Air ", 0x1461},
        {"P0099 x ", 0x0099}, {"B9999 x ", 0x9999}, // the letter plays no part
        {"P01A0 x ", -1}, // not a table text: must never match a reported code
        {"P010", -1},         {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DtcKey(QString::fromLatin1(c.entry)), c.key) << c.entry;
}

TEST(DtcDescription, StartsAtTheSeventhCharacter) {
    EXPECT_EQ(DtcDescription(QStringLiteral("P0300 Пропуски ")), QStringLiteral("Пропуски "));
    // A text of exactly six characters and one shorter than six both give an empty description
    // rather than an error.
    EXPECT_EQ(DtcDescription(QStringLiteral("P0300 ")), QString());
    EXPECT_EQ(DtcDescription(QStringLiteral("P03")), QString());
}
