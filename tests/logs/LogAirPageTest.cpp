/*
 * Drives the air-log page through the fixture's fake link, clock, file prompts and message log,
 * and checks its toolbar, live list, table of samples and the text file it writes. Each poll
 * queues two answers and runs the page's timer once. StartAt and StopAt set the fake time of day
 * before acting, so each block's start and end lines can be matched byte for byte. Expected file
 * bytes are built through FileLines from StartLines, sample lines and EndLines: a block opens with
 * the start time, separator and header and closes with separator, end time and an empty line.
 */
#include "LogFixture.h"

#include "logs/LogAirPage.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>

namespace {

// Counted by RequestsSent to show how many exchanges the polls made.
const QByteArray kRequest = QByteArray::fromHex("2101");
const QString kSeparator = QStringLiteral("----------------------------------");
const QString kHeader =
    QStringLiteral("Обороты:Mассовый Расход:Цикловый Расход:Дроссель:УОЗ:Детонация"); // Latin M

// The worked sample: 800 rpm, 10 kg/h, 100 mg per cycle, throttle 0, advance 15, 42 km/h,
// 90 °C, 15.2 V. Decoy words sit where the other layout keeps its air quantities.
QByteArray EuroSample(int knockByte = 0) {
    // Bytes 25 and 26 form 100, a tenth of which is 10 kg/h; bytes 27 and 28 form 0x0258 = 600, a
    // sixth of which is 100 mg per cycle; byte 17 = 30 halves to advance 15; bytes 23 and 24 are
    // the decoys.
    return EngineRecordPayload(35, {{4, knockByte},
                                    {9, 130},
                                    {11, 0},
                                    {12, 20},
                                    {17, 30},
                                    {18, 42},
                                    {19, 200},
                                    {23, 0x33},
                                    {24, 0x44},
                                    {25, 0x64},
                                    {26, 0x00},
                                    {27, 0x58},
                                    {28, 0x02}});
}
// The same quantities in the shorter layout: flow at 23 and 24, per-cycle air at 25 and 26, and
// decoys at 27 and 28, where the longer layout keeps its per-cycle words, so reading the wrong
// layout would change the row.
QByteArray RussiaSample() {
    return EngineRecordPayload(31, {{9, 130},
                                    {11, 0},
                                    {12, 20},
                                    {17, 30},
                                    {18, 42},
                                    {19, 200},
                                    {23, 0x64},
                                    {24, 0x00},
                                    {25, 0x58},
                                    {26, 0x02},
                                    {27, 0x11},
                                    {28, 0x22}});
}
// The file's column order differs from the table's: throttle comes before advance, speed over
// ground is left out, and every field ends with a colon.
const QString kWorkedLine = QStringLiteral("800:10 кг/час:100 мг/такт:0:15:Нет:");

class LogAirPageTest : public LogFixture {
protected:
    // The air page is shown before every test, because polls made while another page is shown
    // sample nothing.
    LogAirPageTest() {
        page = Form().LogAir();
        Form().dxSideBarItemClick(100);
    }
    void Poll(const QByteArray& a, const QByteArray& b) {
        Answer(a);
        Answer(b);
        // Both answers are queued before the timer runs, since one tick makes both exchanges.
        page->TimerLogAirTimer();
    }
    // The fake prompt returns queued paths in order; with the queue empty it acts as cancelled.
    void ChooseFile(const QString& path) {
        prompts.files.push_back(path);
        page->aFileAirLogExecute();
    }
    bool Enabled(const char* action) { return Find<QAction>(action)->isEnabled(); }
    QTreeWidget* Table() { return List("LvLogAirDetail"); }
    // The block's first and last lines, the time written as hh:mm:ss.
    static QStringList StartLines(const char* time) {
        return {QStringLiteral("Started time: ") + time, kSeparator, kHeader};
    }
    static QStringList EndLines(const char* time) {
        // The empty string ends the block with a bare line break.
        return {kSeparator, QStringLiteral("Ended time: ") + time, QString()};
    }
    // The clock is set first because the start or end line takes the time at the moment of the
    // action.
    void StartAt(QTime t) {
        clock.SetTimeOfDay(t);
        page->aStartLogExecute();
    }
    void StopAt(QTime t) {
        clock.SetTimeOfDay(t);
        page->aStopLogExecute();
    }

    LogAirPage* page = nullptr;
};

// The six toolbar actions are compared by position, so their order on the bar is part of the test.
TEST_F(LogAirPageTest, ToolbarListsAndFileDialog) {
    const struct {
        const char* name;
        const char* caption;
        bool enabled;
    } actions[] = {{"aFileAirLog", "Файл", true},
                   {"aStartLog", "Запись", false},
                   {"aStopLog", "Остановить", false},
                   {"aPauseLog", "Пауза", false},
                   {"aExportAirExcel", "Экспорт в Excel", true},
                   {"aClearAirLog", "Очистить", true}};
    QList<QAction*> onBar = Find<QWidget>("ActionToolBarLogAir")->actions();
    ASSERT_EQ(onBar.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(onBar[i]->objectName(), actions[i].name);
        EXPECT_EQ(onBar[i]->text(), QString::fromUtf8(actions[i].caption));
        EXPECT_EQ(onBar[i]->isEnabled(), actions[i].enabled) << actions[i].name;
        EXPECT_FALSE(onBar[i]->icon().isNull()) << actions[i].name;
    }
    // The lists' captions and columns are in the table of every list's layout.
    EXPECT_EQ(Table()->topLevelItemCount(), 0);

    // The dialog keeps the last name chosen; a cancelled dialog changes nothing.
    ChooseFile(Path("a.log"));
    EXPECT_EQ(Text("dxBarStatic2"), Path("a.log"));
    page->aFileAirLogExecute(); // cancelled
    // The cancelled dialog was still offered the last chosen name and the log filter.
    EXPECT_EQ(prompts.offered.last(), Path("a.log"));
    EXPECT_EQ(prompts.filters.last(), "Kelvo log text files (*.log)|*.log|Все файлы|*.*");
    EXPECT_EQ(Text("dxBarStatic2"), Path("a.log"));
    // Changing the file field and showing the page again must leave the chosen log name in the
    // status bar.
    Form().SetFileField("other");
    Form().dxSideBarItemClick(100);
    EXPECT_EQ(Text("dxBarStatic2"), Path("a.log"));
    EXPECT_EQ(Text("dxBarLogStatus"), "idle");
}

TEST_F(LogAirPageTest, RecordingIsEnabledOnlyAfterAFileAndAPoll) {
    page->aStartLogExecute(); // no file chosen: nothing happens
    EXPECT_FALSE(page->AirLogRecording);
    // A poll with no file chosen still runs, but Start stays disabled and the status reads
    // stopped.
    Poll(EuroSample(), EuroSample());
    EXPECT_FALSE(Enabled("aStartLog"));
    EXPECT_EQ(Text("dxBarLogStatus"), "Стоп");

    ChooseFile(Path("air.log"));
    EXPECT_FALSE(Enabled("aStartLog"));
    // Start is enabled only once a file is chosen and a poll has come in; neither adds a row or
    // creates the file before recording starts.
    Poll(EuroSample(), EuroSample());
    EXPECT_TRUE(Enabled("aStartLog"));
    EXPECT_EQ(RequestsSent(kRequest), 4); // two exchanges per poll
    EXPECT_EQ(Table()->topLevelItemCount(), 0);
    EXPECT_FALSE(QFile::exists(Path("air.log")));

    page->aStartLogExecute();
    EXPECT_TRUE(page->AirLogRecording);
    EXPECT_FALSE(Enabled("aStartLog"));
    EXPECT_TRUE(Enabled("aStopLog"));
    // Pause stays disabled even while recording.
    EXPECT_FALSE(Enabled("aPauseLog"));
    Poll(EuroSample(), EuroSample());
    EXPECT_EQ(Text("dxBarLogStatus"), "Идет запись..");
    EXPECT_FALSE(Enabled("aStartLog"));
    page->aStopLogExecute();
    EXPECT_TRUE(Enabled("aStartLog"));
    EXPECT_FALSE(Enabled("aStopLog"));
    // The poll after stopping adds no row: the single row counted next is the one taken while
    // recording.
    Poll(EuroSample(), EuroSample());
    EXPECT_EQ(Text("dxBarLogStatus"), "Стоп");
    EXPECT_EQ(Table()->topLevelItemCount(), 1);
}

TEST_F(LogAirPageTest, WorkedSampleFromEitherLayout) {
    ChooseFile(Path("air.log"));
    page->aStartLogExecute();
    // The table is cleared on each pass so row 0 is the new sample; the second answer is always
    // the longer layout.
    for (const QByteArray& a : {EuroSample(), RussiaSample()}) {
        Table()->clear();
        Poll(a, EuroSample());
        EXPECT_EQ(Row(Table(), 0),
                  (QStringList{"800", "10 кг/час", "100 мг/такт", "15", "42", "0 %", "Нет"}))
            << a.size();
        EXPECT_EQ(Row(List("LvLogAir"), 0).value(1), "800 об/мин");
    }
    // Empty strings are live rows the sample does not fill.
    QStringList live;
    for (int r = 0; r < 10; ++r)
        live << Row(List("LvLogAir"), r).value(1);
    EXPECT_EQ(live, (QStringList{"800 об/мин", "0 %", "", "42 км/час", "", "100 мг/такт", "",
                                 "90 °C", "15.2 V", "15 град"}));
    // The knock flag comes from the second answer only.
    Poll(EuroSample(), EuroSample(0x20));
    Poll(EuroSample(0x20), EuroSample());
    EXPECT_EQ(Row(Table(), 1).value(6), "Да");
    EXPECT_EQ(Row(Table(), 2).value(6), "Нет");
    page->aStopLogExecute();
    const QByteArray bytes = FileBytes(Path("air.log"));
    // The worked line, byte for byte in Windows-1251.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("0d0a3830303a313020eae32ff7e0f13a31303020ece3"
                                                   "2ff2e0eaf23a303a31353acde5f23a0d0a")));
    // Three unknocked lines: two from the layout loop and the one whose knock byte is in the first
    // answer; only the second answer's knock gives the single knocked line.
    EXPECT_EQ(bytes.count(Cp1251::Encode(kWorkedLine) + "\r\n"), 3);
    EXPECT_EQ(bytes.count(Cp1251::Encode("800:10 кг/час:100 мг/такт:0:15:Да:") + "\r\n"), 1);
}

TEST_F(LogAirPageTest, NewFileThenAppendedBlockByteForByte) {
    ChooseFile(Path("air.log"));
    StartAt(QTime(9, 15, 30));
    Poll(EuroSample(), EuroSample());
    Poll(EuroSample(), EuroSample(0x20));
    // The first recording creates the file, which must hold exactly one block.
    StopAt(QTime(9, 16, 5));
    const QByteArray first =
        FileLines(StartLines("09:15:30") +
                  QStringList{kWorkedLine, QStringLiteral("800:10 кг/час:100 мг/такт:0:15:Да:")} +
                  EndLines("09:16:05"));
    EXPECT_EQ(FileBytes(Path("air.log")), first);
    EXPECT_TRUE(first.contains(QByteArray::fromHex("3a4de0f1f1eee2fbe920"))); // ":Mассовый "

    StartAt(QTime(14, 5, 9)); // afternoon: 24-hour clock, leading zeros
    Poll(EuroSample(), EuroSample());
    StopAt(QTime(14, 5, 10));
    // A second recording appends a whole new block and leaves the first block's bytes as they
    // were.
    EXPECT_EQ(FileBytes(Path("air.log")),
              first + FileLines(StartLines("14:05:09") + QStringList{kWorkedLine} +
                                EndLines("14:05:10")));
    // The table keeps every recording's rows.
    EXPECT_EQ(Table()->topLevelItemCount(), 3);
}

TEST_F(LogAirPageTest, RecordingSurvivesADroppedLinkAndEachLineIsOnDiskAtOnce) {
    ChooseFile(Path("air.log"));
    StartAt(QTime(9, 0, 0));
    Poll(EuroSample(), EuroSample());
    const QByteArray header = FileLines(StartLines("09:00:00"));
    // Read by another handle while the recording's file is still open.
    EXPECT_EQ(FileBytes(Path("air.log")), header + FileLines({kWorkedLine}));

    Link().State().DiagSessionActive = false; // session lost: polls do nothing
    // Bytes sent so far, kept to prove that the timer sends nothing without a session.
    const QByteArray sent = line->written;
    page->TimerLogAirTimer();
    EXPECT_EQ(line->written, sent);
    Link().State().DiagSessionActive = true;
    Poll(QByteArray(), QByteArray()); // the controller stays silent
    // Empty answers give one "Нет данных" row, add no table row and blank the live speed.
    EXPECT_EQ(LogRows("Нет данных").size(), 1);
    EXPECT_EQ(Table()->topLevelItemCount(), 1);
    EXPECT_TRUE(Row(List("LvLogAir"), 0).value(1).isEmpty());

    Form().dxSideBarItemClick(110); // another page: the recording stays on, nothing sampled
    page->TimerLogAirTimer();
    Form().dxSideBarItemClick(100);
    Poll(EuroSample(), EuroSample(0x20));
    EXPECT_EQ(FileBytes(Path("air.log")),
              header + FileLines({kWorkedLine, "800:10 кг/час:100 мг/такт:0:15:Да:"}));
    // Stopping appends only the end lines, since each sample line was already written.
    StopAt(QTime(9, 5, 0));
    EXPECT_EQ(FileBytes(Path("air.log")),
              header + FileLines({kWorkedLine, "800:10 кг/час:100 мг/такт:0:15:Да:"}) +
                  FileLines(EndLines("09:05:00")));
}

TEST_F(LogAirPageTest, UnusableSecondAnswerKeepsTheRowWithoutKnockAndWritesNoLine) {
    ChooseFile(Path("air.log"));
    page->aStartLogExecute();
    // An empty second answer and a four-byte one are both unusable: the row is still added, with
    // an empty knock cell.
    for (const QByteArray& b : {QByteArray(), EngineRecordPayload(4, {})}) {
        Poll(EuroSample(), b);
        EXPECT_EQ(Row(Table(), Table()->topLevelItemCount() - 1),
                  (QStringList{"800", "10 кг/час", "100 мг/такт", "15", "42", "0 %", ""}));
    }
    // One "Нет данных" warning per unusable second answer.
    EXPECT_EQ(LogRows("Нет данных").size(), 2);
    // A short first answer gives what it holds live and no half sample.
    Poll(EngineRecordPayload(20, {{12, 20}}), EuroSample());
    EXPECT_EQ(Row(List("LvLogAir"), 0).value(1), "800 об/мин");
    EXPECT_EQ(Table()->topLevelItemCount(), 2);
    // The warning names the short answer's length.
    EXPECT_EQ(LogRows("(20 байт)").size(), 1);
    page->aStopLogExecute();
    // No sample line reached the file: those rows had no usable knock byte, and the short answer
    // gave no sample.
    EXPECT_FALSE(FileBytes(Path("air.log")).contains(Cp1251::Encode("кг/час")));
}

// Recording or not, an answer too short for some row's quantity leaves that row empty, and a
// sample is taken whole or not at all. (The warning it gives is the short-answer table's.)
TEST_F(LogAirPageTest, ShortAnswerEmptiesItsRowsRecordingOrNot) {
    ChooseFile(Path("air.log"));
    // Byte 19 is zero in these payloads, so voltage reads 5.2 V where the full sample's 200 reads
    // 15.2 V; an answer ending before byte 19 leaves voltage empty.
    const struct {
        QByteArray a;
        bool whole;
        QStringList live; // rows 0, 5, 9, 8: speed, air per cycle, advance, voltage
    } cases[] = {
        {EngineRecordPayload(27, {{12, 20}, {17, 30}, {25, 0x58}, {26, 0x02}}),
         true,
         {"800 об/мин", "100 мг/такт", "15 град", "5.2 V"}}, // "Россия-83", every byte there
        {EngineRecordPayload(26, {{12, 20}, {17, 30}, {25, 0x58}}),
         false,
         {"800 об/мин", "", "15 град", "5.2 V"}}, // one byte short of the air per cycle
        {EngineRecordPayload(18, {{12, 20}, {17, 30}}), false, {"800 об/мин", "", "15 град", ""}},
        {EngineRecordPayload(5, {}), false, {"", "", "", ""}}};
    // Each case runs first idle, then recording; only a whole sample taken while recording adds a
    // row.
    for (const bool recording : {false, true}) {
        if (recording)
            page->aStartLogExecute();
        for (const auto& c : cases) {
            const int rows = Table()->topLevelItemCount();
            Poll(c.a, EuroSample());
            const QStringList live = {
                Row(List("LvLogAir"), 0).value(1), Row(List("LvLogAir"), 5).value(1),
                Row(List("LvLogAir"), 9).value(1), Row(List("LvLogAir"), 8).value(1)};
            EXPECT_EQ(live, c.live) << c.a.size() << " recording " << recording;
            EXPECT_EQ(Table()->topLevelItemCount(), rows + (recording && c.whole ? 1 : 0))
                << c.a.size() << " recording " << recording;
            EXPECT_EQ(Text("dxBarLogStatus"), recording ? "Идет запись.." : "Стоп");
            EXPECT_EQ(Enabled("aStartLog"), !recording);
        }
    }
}

TEST_F(LogAirPageTest, ClosingTheProgramCompletesTheRecording) {
    ChooseFile(Path("air.log"));
    StartAt(QTime(9, 0, 0));
    Poll(EuroSample(), EuroSample());
    // The end line must take the closing time, 09:30:00, not the last poll's.
    clock.SetTimeOfDay(QTime(9, 30, 0));
    Form().close();
    EXPECT_FALSE(page->AirLogRecording);
    EXPECT_EQ(FileBytes(Path("air.log")),
              FileLines(StartLines("09:00:00") + QStringList{kWorkedLine} + EndLines("09:30:00")));
}

// What the report says is the file-failure table's.
TEST_F(LogAirPageTest, UnopenableFileIsReportedOnceAndTheTableKeepsFilling) {
    const QString path = Path("missing/air.log");
    ChooseFile(path);
    page->aStartLogExecute();
    // A path in a missing folder gives one AirLogFile warning at start, yet the page still counts
    // as recording.
    ASSERT_EQ(LogRows("AirLogFile").size(), 1);
    EXPECT_TRUE(page->AirLogRecording);
    Poll(EuroSample(), EuroSample());
    Poll(EuroSample(), EuroSample());
    EXPECT_EQ(Table()->topLevelItemCount(), 2);
    EXPECT_EQ(Text("dxBarLogStatus"), "Идет запись..");
    page->aStopLogExecute();
    // Stopping reports nothing more, and no file is created.
    EXPECT_EQ(LogRows("AirLogFile").size(), 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LogAirPageTest, ClearEmptiesOnlyTheTable) {
    ChooseFile(Path("air.log"));
    page->aStartLogExecute();
    Poll(EuroSample(), EuroSample());
    Poll(EuroSample(), EuroSample());
    // Clear empties the table only: the live list, the recording and the lines already written all
    // stay.
    Find<QAction>("aClearAirLog")->trigger();
    EXPECT_EQ(Table()->topLevelItemCount(), 0);
    EXPECT_EQ(Row(List("LvLogAir"), 0).value(1), "800 об/мин");
    EXPECT_TRUE(page->AirLogRecording);
    Poll(EuroSample(), EuroSample(0x20));
    EXPECT_EQ(Table()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(Table(), 0).value(6), "Да");
    // Three lines: two written before the clear and one after it.
    EXPECT_EQ(FileBytes(Path("air.log")).count(Cp1251::Encode("мг/такт:")), 3);
}

} // namespace
