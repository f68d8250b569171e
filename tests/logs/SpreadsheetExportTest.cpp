/*
 * Drives the air, knock and lambda-grid pages' export buttons and reads each workbook back cell by
 * cell. The cells are compared with the rows the page's list shows. Export counts the fixture's
 * recorded opener calls, so every export must hand over exactly one new path. Expected turns the
 * rows into the same address map that WorkbookCells produces. The last two tests call
 * WriteWorkbook directly and check the failure paths.
 */
#include "LogFixture.h"
#include "WorkbookCells.h"

#include "logs/SpreadsheetExport.h"
#include "support/RecordingLog.h"

#include <QAction>
#include <QDir>
#include <QStandardPaths>

namespace {

class SpreadsheetExportTest : public LogFixture {
protected:
    // Exports through the page's button and reads the single new workbook back.
    QMap<QString, QString> Export(const char* action) {
        // The fixture's opener appends each workbook path to `opened`. If no new path arrives, or
        // more than one does, an empty map is returned so that the comparison fails.
        const int before = int(opened.size());
        Find<QAction>(action)->trigger();
        if (opened.size() != before + 1)
            return {};
        return WorkbookCells(opened.last());
    }
    // Blank strings are skipped because WorkbookCells leaves blank cells out. Row indexes are
    // 0-based and sheet rows 1-based, so rows[1][2] lands at "C2".
    static QMap<QString, QString> Expected(const QList<QStringList>& rows) {
        QMap<QString, QString> cells;
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    cells[ColumnName(c) + QString::number(r + 1)] = rows[r][c];
        return cells;
    }
};

TEST_F(SpreadsheetExportTest, AirTableLandsAsTheListShowsIt) {
    const QStringList captions = {"Обороты",  "Массовый расход", "Цикловый расход", "УОЗ",
                                  "Скорость", "Дроссель",        "Детонация"};
    // Sidebar item 100 shows the air page.
    Form().dxSideBarItemClick(100);
    EXPECT_EQ(Export("aExportAirExcel"), Expected({captions})); // empty list: the captions only

    prompts.files.push_back(Path("air.log"));
    Form().LogAir()->aFileAirLogExecute();
    Form().LogAir()->aStartLogExecute();
    const QByteArray sample = EngineRecordPayload(
        35, {{11, 3}, {12, 20}, {17, 30}, {18, 42}, {25, 125}, {27, 0x58}, {28, 2}});
    // The same sample is polled twice: first with a knock byte of 0, then with 0x20 at offset 4.
    // Only the last column differs, "Нет" then "Да".
    for (int knock : {0, 0x20}) {
        Answer(sample);
        Answer(EngineRecordPayload(35, {{4, knock}}));
        Form().LogAir()->TimerLogAirTimer();
    }
    EXPECT_EQ(Export("aExportAirExcel"),
              Expected({captions,
                        {"800", "12.5 кг/час", "100 мг/такт", "15", "42", "3 %", "Нет"},
                        {"800", "12.5 кг/час", "100 мг/такт", "15", "42", "3 %", "Да"}}));
    // Each export is a workbook of its own in the cache directory.
    ASSERT_EQ(opened.size(), 2);
    // The fixture points XDG_CACHE_HOME at its own directory, which is why both paths start with
    // dir.path() + "/cache/".
    EXPECT_NE(opened[0], opened[1]);
    for (const QString& path : opened) {
        EXPECT_TRUE(path.startsWith(dir.path() + "/cache/")) << path.toStdString();
        EXPECT_TRUE(path.endsWith(".xlsx")) << path.toStdString();
    }
    EXPECT_TRUE(LogRows("ExportListToExcel").isEmpty());
}

TEST_F(SpreadsheetExportTest, KnockTableLandsAsTheListShowsIt) {
    Form().dxSideBarItemClick(110);
    Answer(EngineRecordPayload(35, {{10, 128},
                                    {11, 50},
                                    {12, 25},
                                    {17, 20},
                                    {23, 0xF4},
                                    {24, 1},
                                    {25, 0x64},
                                    {27, 0x58},
                                    {28, 2}}));
    Answer(EngineRecordPayload(35, {{3, 0x04}, {4, 0x20}}));
    // One timer tick takes the two queued answers in order: the operating point, then the flags
    // with power and knock both set. That makes one row ending in "Да".
    Form().LogDet()->TimerLogDetTimer();
    EXPECT_EQ(
        Export("aExportDetExcel"),
        Expected({{"Обороты", "УОЗ", "ALF", "Дроссель", "Импульс впрыска", "Массовый расход",
                   "Цикловый расход", "Мощностной режим"},
                  {"1000", "10", "14.7", "50 %", "4 мсек", "10 кг/час", "100 мг/такт", "Да"}}));
}

TEST_F(SpreadsheetExportTest, LambdaGridGivesSeventeenRowsOfEighteenCells) {
    Form().dxSideBarItemClick(120);
    Form().dxSideBarItemClick(120);
    // Each index is answered with index ^ 0x11. The high nibble gives the grid row (1 + hi) and
    // the low nibble gives the column (1 + lo). So 0x5A lands at grid[6][11] and 0xFF at
    // grid[16][16].
    for (int index : {0x00, 0x5A, 0xFF}) {
        Form().LogDK()->DkCellIndex = index;
        Answer(QByteArray(1, char(index ^ 0x11)) + QByteArray(63, '\0'), 0x63);
        Form().LogDK()->TimerLogDKTimer();
    }
    QList<QStringList> grid;
    // The heading row has 18 cells: a blank, sixteen "**" and a blank. Expected drops the blanks,
    // so only B1..Q1 are compared.
    grid << (QStringList() << "" << QStringList(16, "**") << "");
    for (int r = 0; r < 16; ++r)
        grid << (QStringList() << "FD**" << QStringList(17, QString()));
    grid[1][1] = "17";    // 0x00 ^ 0x11
    grid[6][11] = "75";   // 0x5A ^ 0x11
    grid[16][16] = "238"; // 0xFF ^ 0x11
    EXPECT_EQ(Export("aExportDKExcel"), Expected(grid));
}

TEST_F(SpreadsheetExportTest, WideTablesGoPastColumnZ) {
    SpreadsheetTable table;
    QStringList row = {"r"};
    // There are 30 captions c0..c29 and a data row "r", v1..v29, so 60 cells in all.
    // ColumnName(26) starts at n = 27, gives 'A', then n = 1 gives another 'A', which makes "AA".
    for (int c = 0; c < 30; ++c) {
        table.captions << QString("c%1").arg(c);
        if (c > 0)
            row << QString("v%1").arg(c);
    }
    table.rows << row;
    const QString path = Path("wide.xlsx");
    QString reason;
    ASSERT_TRUE(WriteWorkbook(path, table, &reason)) << reason.toStdString();
    const auto cells = WorkbookCells(path);
    EXPECT_EQ(cells.size(), 60);
    EXPECT_EQ(cells.value("Z1"), "c25");
    EXPECT_EQ(cells.value("AA1"), "c26");
    EXPECT_EQ(cells.value("AD1"), "c29");
    EXPECT_EQ(cells.value("A2"), "r");
    EXPECT_EQ(cells.value("AD2"), "v29");
}

// What the reports say is the file-failure table's.
TEST_F(SpreadsheetExportTest, FailuresLeaveTheWorkbookOrNone) {
    // Sidebar item 100 shows the air page.
    Form().dxSideBarItemClick(100);
    // No program takes the workbook: it stays on disk.
    openerWorks = false;
    // The opener returns false here. The workbook is still written and recorded, and one
    // ExportListToExcel row appears in the session log.
    Find<QAction>("aExportAirExcel")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFile::exists(opened[0]));
    EXPECT_EQ(LogRows("ExportListToExcel").size(), 1);

    // The cache directory cannot be made (its parent is a plain file).
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With the cache path under a plain file, the export fails before any workbook exists. The
    // opener is not called, and a second log row is added.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Path("blocker/cache")));
    Find<QAction>("aExportAirExcel")->trigger();
    EXPECT_EQ(opened.size(), 1); // nothing to open
    EXPECT_EQ(LogRows("ExportListToExcel").size(), 2);

    // A workbook whose file cannot be created.
    QString reason;
    // The parent directory does not exist, so the write fails and must give a non-empty reason.
    EXPECT_FALSE(WriteWorkbook(Path("missing/book.xlsx"), SpreadsheetTable{{"a"}, {}}, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
