#include "LogFixture.h"

#include "logs/LogAirPage.h"
#include "logs/LogDetPage.h"

#include <QAction>
#include <QDir>
#include <string>

namespace {

// A log under a locale with a decimal comma: the table and the file both write commas, and
// the file's time of day is the locale's hh:mm:ss.
struct CommaCase {
    const char* log;
    int sideBarTag;
    QByteArray first, second; // the poll's two answers
    const char* table;
    QStringList row;      // the table row the poll adds
    const char* timeLine; // the block's first line
    const char* fileLine; // the poll's line in the file
};

const CommaCase kCases[] = {
    // 125 / 10 = 12.5 kg/h, 0x0259 / 6 = 100.1666... mg, advance 31 / 2 = 15.5.
    {"air log",
     100,
     EngineRecordPayload(35, {{12, 20}, {17, 31}, {25, 125}, {27, 0x59}, {28, 0x02}}),
     EngineRecordPayload(35),
     "LvLogAirDetail",
     {"800", "12,5 кг/час", "100,166666666667 мг/такт", "15,5", "0", "0 %", "Нет"},
     "Started time: 09:15:30",
     "800:12,5 кг/час:100,166666666667 мг/такт:0:15,5:Нет:"},
    // Air/fuel (128 + 128) * 14.7 / 256 = 14.7; a knock in the second answer.
    {"detonation log",
     110,
     WorkedKnockPoint(),
     EngineRecordPayload(35, {{4, 0x20}}),
     "LvDet",
     {"1000", "10", "14,7", "50 %", "4 мсек", "10 кг/час", "100 мг/такт", "Нет"},
     "Time: 09:15:30",
     "1000:10:14,7:50 %:4 мсек:10 кг/час:100 мг/такт:Нет:"},
};

class DecimalCommaTest : public LogFixture {
protected:
    // Chooses the file, records one poll at 09:15:30 and writes it out.
    void RecordOnePoll(const CommaCase& c, const QString& path) {
        Form().dxSideBarItemClick(c.sideBarTag);
        prompts.files.push_back(path);
        clock.SetTimeOfDay(QTime(9, 15, 30));
        Answer(c.first);
        Answer(c.second);
        if (c.sideBarTag == 100) {
            Form().LogAir()->aFileAirLogExecute();
            Form().LogAir()->aStartLogExecute();
            Form().LogAir()->TimerLogAirTimer();
            Form().LogAir()->aStopLogExecute();
        } else {
            Form().LogDet()->aFileDetLogExecute();
            Form().LogDet()->TimerLogDetTimer();
            Form().LogDet()->aSaveDetLogExecute();
        }
    }
};

TEST_F(DecimalCommaTest, RussianLocaleWritesDecimalCommas) {
    LocaleScope russian{QLocale(QLocale::Russian, QLocale::Russia)};
    for (const CommaCase& c : kCases) {
        SCOPED_TRACE(c.log);
        const QString path = Path(QString::fromUtf8(c.log).replace(' ', '_') + ".log");
        RecordOnePoll(c, path);
        ASSERT_EQ(List(c.table)->topLevelItemCount(), 1);
        EXPECT_EQ(Row(List(c.table), 0), c.row);
        const QList<QByteArray> lines = FileBytes(path).split('\n');
        ASSERT_GT(lines.size(), 3);
        EXPECT_EQ(lines[0], FileLines({QString::fromUtf8(c.timeLine)}).chopped(1));
        EXPECT_EQ(lines[3], FileLines({QString::fromUtf8(c.fileLine)}).chopped(1));
    }
}

} // namespace
