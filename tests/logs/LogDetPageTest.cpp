#include "LogFixture.h"

#include "logs/LogDetPage.h"

#include <QAction>

namespace {

const QString kSeparator = QStringLiteral("----------------------------------");
const QString kHeader = QStringLiteral(
    "Обороты:Угол опережения зажигания:Воздух/Топливо..СО:Дроссель:Длительность импульса "
    "впрыска:Массовый расход топлива:Цикловый расход топлива:Мощностной режим?");

QByteArray EuroPoint() {
    return WorkedKnockPoint();
}
// The flags answer: knock at offset 4 bit 5, power enrichment at offset 3 bit 2.
QByteArray Flags(bool knock, bool power = false) {
    return EngineRecordPayload(35, {{3, power ? 0x04 : 0}, {4, knock ? 0x20 : 0}});
}
const QStringList kWorkedRow = {"1000",   "10",        "14.7",        "50 %",
                                "4 мсек", "10 кг/час", "100 мг/такт", "Нет"};
const QString kWorkedLine = QStringLiteral("1000:10:14.7:50 %:4 мсек:10 кг/час:100 мг/такт:Нет:");

class LogDetPageTest : public LogFixture {
protected:
    LogDetPageTest() {
        page = Form().LogDet();
        Form().dxSideBarItemClick(110);
    }
    void Poll(const QByteArray& a, const QByteArray& b) {
        Answer(a);
        Answer(b);
        page->TimerLogDetTimer();
    }
    void ChooseFile(const QString& path) {
        prompts.files.push_back(path);
        page->aFileDetLogExecute();
    }
    void SaveAt(QTime t) {
        clock.SetTimeOfDay(t);
        page->aSaveDetLogExecute();
    }
    // A saved block, its time written as hh:mm:ss.
    static QStringList Block(const char* time, const QStringList& rows) {
        return QStringList{QStringLiteral("Time: ") + time, kSeparator, kHeader} + rows +
               QStringList{kSeparator};
    }
    bool SaveEnabled() { return Find<QAction>("aSaveDetLog")->isEnabled(); }
    QTreeWidget* Table() { return List("LvDet"); }

    LogDetPage* page = nullptr;
};

TEST_F(LogDetPageTest, ToolbarListsAndColumns) {
    QStringList bar;
    for (QAction* a : Find<QWidget>("ActionToolBarLogDet")->actions())
        bar << a->objectName() + "|" + a->text() + "|" + (a->isEnabled() ? "on" : "off");
    EXPECT_EQ(bar, (QStringList{"aFileDetLog|Файл|on", "aSaveDetLog|Сохранить|off",
                                "aExportDetExcel|Экспорт в Excel|on", "aClearDetLog|Очистить|on"}));
    // The lists' captions and columns are in the table of every list's layout.
    EXPECT_TRUE(Table()->headerItem()->textAlignment(6) & Qt::AlignRight);
}

TEST_F(LogDetPageTest, KnockAppendsTheOperatingPoint) {
    Poll(EuroPoint(), Flags(false));
    EXPECT_EQ(Table()->topLevelItemCount(), 0);
    EXPECT_EQ(Row(List("LvLogDet"), 0).value(1), "1000 об/мин");
    EXPECT_EQ(Row(List("LvLogDet"), 2).value(1), "10 град");
    EXPECT_EQ(Row(List("LvLogDet"), 3).value(1), "50 %");

    Poll(EuroPoint(), Flags(true));
    Poll(EuroPoint(), Flags(true, true));
    // "Россия-83": air/fuel from the coolant byte, the words two bytes earlier.
    Poll(EngineRecordPayload(31, {{9, 168},
                                  {11, 50},
                                  {12, 25},
                                  {17, 20},
                                  {21, 0xF4},
                                  {22, 0x01},
                                  {23, 0x64},
                                  {25, 0x58},
                                  {26, 0x02}}),
         Flags(true));
    ASSERT_EQ(Table()->topLevelItemCount(), 3);
    EXPECT_EQ(Row(Table(), 0), kWorkedRow);
    EXPECT_EQ(Row(Table(), 1).value(7), "Да");
    EXPECT_EQ(Row(Table(), 2), (QStringList{"1000", "10", "-0.34375", "50 %", "4 мсек", "10 кг/час",
                                            "100 мг/такт", "Нет"}));
    EXPECT_TRUE(Table()->topLevelItem(0)->textAlignment(6) & Qt::AlignRight);
    EXPECT_EQ(Text("dxBarLogStatus"), "idle"); // this page never writes the log status

    // A silent first answer clears the live list; a silent second one keeps it but adds no row.
    Poll(QByteArray(), Flags(true));
    EXPECT_TRUE(Row(List("LvLogDet"), 0).value(1).isEmpty());
    Poll(EuroPoint(), QByteArray());
    EXPECT_EQ(Row(List("LvLogDet"), 0).value(1), "1000 об/мин");
    EXPECT_EQ(Table()->topLevelItemCount(), 3);
    EXPECT_EQ(LogRows("Нет данных").size(), 2);

    Find<QAction>("aClearDetLog")->trigger();
    EXPECT_EQ(Table()->topLevelItemCount(), 0);
}

// Knock or not, an answer too short for a quantity the poll needs leaves a row empty: a live
// row, or the knock row that cannot be taken whole. (The warning is the short-answer table's.)
TEST_F(LogDetPageTest, ShortAnswerLeavesItsRowEmptyKnockOrNot) {
    ChooseFile(Path("det.log"));
    const QByteArray live = EngineRecordPayload(20, {{11, 50}, {12, 25}, {17, 20}}); // no air
    const QByteArray noAdvance = EngineRecordPayload(15, {{11, 50}, {12, 25}});
    const struct {
        QByteArray a, b;
        bool rowTaken;
        QString advance;  // live row 2
        bool saveEnabled; // by a poll without knock
    } cases[] = {
        {live, Flags(false), false, "10 град", true},
        {live, Flags(true), false, "10 град", false},
        {noAdvance, Flags(false), false, "", true},
        {noAdvance, Flags(true), false, "", false},
        {noAdvance, QByteArray(), false, "", false},
        {EuroPoint(), Flags(true), true, "10 град", false},
    };
    for (const auto& c : cases) {
        const int rows = Table()->topLevelItemCount();
        Find<QAction>("aSaveDetLog")->setEnabled(false);
        Poll(c.a, c.b);
        const QString what = QString("%1 bytes, knock answer %2").arg(c.a.size()).arg(c.b.size());
        EXPECT_EQ(Row(List("LvLogDet"), 0).value(1), "1000 об/мин") << what.toStdString();
        EXPECT_EQ(Row(List("LvLogDet"), 2).value(1), c.advance) << what.toStdString();
        EXPECT_EQ(Table()->topLevelItemCount(), rows + (c.rowTaken ? 1 : 0)) << what.toStdString();
        EXPECT_EQ(SaveEnabled(), c.saveEnabled) << what.toStdString();
    }
}

TEST_F(LogDetPageTest, SaveIsEnabledByTheFileChoiceOrByAQuietPoll) {
    Poll(EuroPoint(), Flags(false));
    EXPECT_FALSE(SaveEnabled()); // no file yet
    ChooseFile(Path("det.log"));
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(Text("dxBarStatic2"), Path("det.log"));
    EXPECT_EQ(prompts.filters.last(), "Kelvo log text files (*.log)|*.log|Все файлы|*.*");

    Restart();
    LinkUp();
    InstallOpener();
    page = Form().LogDet();
    Form().dxSideBarItemClick(110);
    ChooseFile(Path("det.log"));
    Form().SetFileField("other");
    Find<QAction>("aSaveDetLog")->setEnabled(false);
    Poll(EuroPoint(), Flags(true)); // a knock poll enables nothing
    EXPECT_FALSE(SaveEnabled());
    Poll(EuroPoint(), Flags(false));
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(Text("dxBarStatic2"), Path("det.log"));
}

TEST_F(LogDetPageTest, SavesAppendBlocksByteForByte) {
    ChooseFile(Path("det.log"));
    SaveAt(QTime(8, 0, 0)); // empty table: the header lines and the closing separator
    const QByteArray empty = FileLines(Block("08:00:00", {}));
    EXPECT_EQ(FileBytes(Path("det.log")), empty);
    EXPECT_TRUE(empty.endsWith(QByteArray::fromHex("cceef9edeef1f2edeee920f0e5e6e8ec3f0d0a") +
                               QByteArray(34, '-') + "\r\n")); // "Мощностной режим?"

    Poll(EuroPoint(), Flags(true));
    Poll(EuroPoint(), Flags(true, true));
    const QStringList rows = {kWorkedLine, "1000:10:14.7:50 %:4 мсек:10 кг/час:100 мг/такт:Да:"};
    SaveAt(QTime(8, 1, 0));
    SaveAt(QTime(8, 2, 0));
    EXPECT_EQ(FileBytes(Path("det.log")),
              empty + FileLines(Block("08:01:00", rows)) + FileLines(Block("08:02:00", rows)));
    EXPECT_EQ(Table()->topLevelItemCount(), 2);
}

// What the report says is the file-failure table's.
TEST_F(LogDetPageTest, FailedSaveKeepsTheTable) {
    ChooseFile(Path("missing/det.log"));
    Poll(EuroPoint(), Flags(true));
    page->aSaveDetLogExecute();
    EXPECT_EQ(LogRows("DetLogFile").size(), 1);
    EXPECT_EQ(Table()->topLevelItemCount(), 1); // the table is kept for another try
}

} // namespace
