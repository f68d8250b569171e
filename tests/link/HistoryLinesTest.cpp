/*
 * Tests HistoryLines, a store of text lines kept in blocks of kLinesPerBlock. The tests append
 * lines, read them back by index across block boundaries and after Clear, replace single lines
 * with SetLine, and check that memory per line stays near the text's UTF-8 length plus four bytes
 * and that over-long lines are cut.
 */
#include "link/widgets/HistoryLines.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// What the transport writes, with the characters a Windows-1251 byte can bring along, plus
// lines a user edit or an odd length byte can make.
QStringList Samples() {
    // Includes an empty line, embedded control characters and a surrogate pair, so the store has
    // to keep exact UTF-16 content.
    return {QStringLiteral("- start transmiting - "),
            QStringLiteral("sent(cs): ") + QChar(0x201A),
            QStringLiteral("- stop transmiting - "),
            QStringLiteral("- start recieving -"),
            QStringLiteral("len=0, 4byte zagolovok"),
            QStringLiteral("len: ") + QChar(0x0A),
            QStringLiteral("len: ") + QChar(0x00),
            QStringLiteral("Несоответствие первого байта"),
            QString(),
            QStringLiteral("é ё № °"),
            QStringLiteral("a\xD83D\xDE00z"), // a character outside the basic plane
            QStringLiteral("- stop recieving -")};
}

QString Numbered(qsizetype i) {
    const QStringList samples = Samples();
    const QString sample = samples.at(i % samples.size());
    // Every fifth index keeps its sample bare, so identical lines recur; the rest get the index
    // appended, so i = 13 with twelve samples gives samples[1] followed by "13".
    return i % 5 == 0 ? sample : sample + QString::number(i);
}

TEST(HistoryLinesTest, EveryLineReadsBackAcrossBlocksAndAfterClear) {
    HistoryLines lines;
    // Three full blocks plus 7 lines leaves the last block partly filled; the second round checks
    // the cleared store can be filled again.
    const qsizetype count = 3 * HistoryLines::kLinesPerBlock + 7;
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = 0; i < count; ++i)
            lines.Append(Numbered(i));
        ASSERT_EQ(lines.Count(), count);
        for (qsizetype i = 0; i < count; ++i)
            ASSERT_EQ(lines.Line(i), Numbered(i)) << "line " << i << ", round " << round;
        lines.Clear();
        EXPECT_EQ(lines.Count(), 0);
        EXPECT_TRUE(lines.IsEmpty());
        // After Clear the store holds at most 64 bytes, so the blocks were released rather than
        // kept.
        EXPECT_LE(lines.Bytes(), 64u); // the memory went back
    }
}

TEST(HistoryLinesTest, SetLineReplacesOneLineAndLeavesItsNeighbours) {
    const qsizetype n = HistoryLines::kLinesPerBlock;
    const struct {
        qsizetype line;
        QString text;
    } cases[] = {{0, QStringLiteral("первая, длиннее прежней строки")},
                 {5, QString()},
                 {n - 1, QStringLiteral("last of its block")},
                 {n, QStringLiteral("x")},
                 {n + 3, QStringLiteral("Ошибка") + QChar(0x01)}};
    for (const auto& c : cases) {
        HistoryLines lines;
        for (qsizetype i = 0; i < 2 * n; ++i)
            lines.Append(Numbered(i));
        lines.SetLine(c.line, c.text);
        // Appending after SetLine checks the end of the store is still where it was.
        lines.Append(QStringLiteral("after"));
        ASSERT_EQ(lines.Count(), 2 * n + 1);
        for (qsizetype i = 0; i < 2 * n; ++i)
            ASSERT_EQ(lines.Line(i), i == c.line ? c.text : Numbered(i))
                << "line " << i << " after setting line " << c.line;
        EXPECT_EQ(lines.Line(2 * n), QStringLiteral("after"));
    }
}

TEST(HistoryLinesTest, AUsualLineCostsItsTextAndOneOffset) {
    // An exchange's seven lines, as the transport writes them.
    const QStringList exchange = {
        QStringLiteral("- start transmiting - "), QStringLiteral("sent(cs): ") + QChar(0x0453),
        QStringLiteral("- stop transmiting - "),  QStringLiteral("- start recieving -"),
        QStringLiteral("- stop recieving -"),     QStringLiteral("- start recieving -"),
        QStringLiteral("- stop recieving -")};
    qsizetype text = 0;
    for (const QString& line : exchange)
        text += line.toUtf8().size();
    HistoryLines lines;
    // Twenty blocks' worth of exchanges, each seven lines, so fixed costs spread over many lines.
    const qsizetype exchanges = 20 * HistoryLines::kLinesPerBlock;
    for (qsizetype i = 0; i < exchanges; ++i)
        for (const QString& line : exchange)
            lines.Append(line);
    const double perLine = double(lines.Bytes()) / double(lines.Count());
    // The ideal is the exchange's average UTF-8 length plus 4 bytes for one offset; up to 2 bytes
    // more per line are allowed.
    const double ideal = double(text) / double(exchange.size()) + 4;
    EXPECT_LT(perLine, ideal + 2) << "ideal " << ideal;
}

TEST(HistoryLinesTest, AnOverlongLineIsCutAtTheLimit) {
    HistoryLines lines;
    lines.Append(QString(HistoryLines::kMaxLineChars + 10, QLatin1Char('a')));
    lines.Append(QStringLiteral("next"));
    // Only the first kMaxLineChars characters are kept, and the line after it is unaffected.
    EXPECT_EQ(lines.Line(0), QString(HistoryLines::kMaxLineChars, QLatin1Char('a')));
    EXPECT_EQ(lines.Line(1), QStringLiteral("next"));
}

} // namespace
