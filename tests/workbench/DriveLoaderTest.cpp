/*
 * Tests that DriveLoader turns session-recording text, built with the DriveText helpers, or an
 * air-flow log into a Drive whose engine table, segments, events and wall clock can be queried.
 * The fixture opens text with OpenBytes and reads a quantity's readout text at a moment through
 * WorkbenchChannels, so each check compares the same strings the workbench shows. The cases cover
 * two engine layouts and an ADC record, header fields and events, recordings joined end to end on
 * one timeline, damaged lines gathered into one warning, agreement with SessionRecording's replay,
 * bounds on marker times, refusal of files that are no drive, a file growing while it is read, and
 * air-flow log blocks.
 */
#include "DriveText.h"

#include "support/ListText.h"

#include "common/Cp1251.h"
#include "recording/SessionRecording.h"
#include "workbench/DriveLoader.h"
#include "workbench/MarkersFile.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Record kinds passed as Payload's first argument: the engine layouts use one, the ADC record the
// other.
const int kEngine = 1;
const int kAdc = 3;

// The decoding tests read numbers as the C locale writes them.
class LoaderTest : public ::testing::Test {
protected:
    // saved_ is built with the fixture, before SetUp runs, so it holds the default locale from
    // before this change and TearDown puts that back for later tests.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(saved_); }

    // EXPECT rather than ASSERT: a refused text is reported with the loader's error, and the test
    // still goes on with whatever drive the loader holds.
    const Drive& Load(const QByteArray& text) {
        EXPECT_TRUE(loader.OpenBytes(text)) << loader.ErrorText().toStdString();
        return loader.GetDrive();
    }
    // The readout's text of a quantity at a moment, empty when it has no value there.
    QString TextAt(const char* name, qint64 t) {
        const int c = WorkbenchChannels::IndexOf(QLatin1String(name));
        EXPECT_GE(c, 0) << name;
        // An empty optional means no record gives this quantity at t, and that becomes the empty
        // text the cases use for "no such value".
        const std::optional<double> v = loader.GetDrive().ValueAt(c, t);
        return v ? WorkbenchChannels::All()[std::size_t(c)].ValueText(*v) : QString();
    }

    DriveLoader loader;

private:
    QLocale saved_;
};

// "Евро-II" (35 bytes) and "Россия-83" (31 bytes) engine records and an ADC record, with
// bytes whose texts were worked out by hand from the record layouts.
const QByteArray kEuroII =
    Payload(kEngine, 35,
            {{3, 0x02},  {4, 0x20},  {9, 0x50},  {10, 128},  {11, 25},   {12, 20},   {13, 85},
             {14, 30},   {15, 32},   {16, 128},  {17, 31},   {18, 60},   {19, 200},  {20, 80},
             {21, 128},  {22, 0x01}, {23, 0x10}, {24, 0x27}, {25, 0x7D}, {26, 0x00}, {27, 0x58},
             {28, 0x02}, {29, 0xF4}, {30, 0x01}, {31, 0x00}, {32, 0x05}});
const QByteArray kRussia83 = Payload(kEngine, 31,
                                     {{3, 0x01},
                                      {9, 0x50},
                                      {12, 20},
                                      {21, 0x10},
                                      {22, 0x27},
                                      {23, 0x64},
                                      {24, 0x00},
                                      {25, 0x58},
                                      {26, 0x02},
                                      {27, 0x19},
                                      {28, 0x00},
                                      {29, 0x80},
                                      {30, 0x00}});
const QByteArray kAdcRecord =
    Payload(kAdc, 11, {{1, 255}, {2, 64}, {4, 128}, {7, 0x82}, {8, 0x08}, {9, 0xFD}, {10, 0x04}});

} // namespace

TEST_F(LoaderTest, DecodesBothLayoutsAndTheAdcRecordAsThePagesShowThem) {
    // The records lie at 100, 200 and 5000 ms, and each case reads at its own record's time. The
    // empty expectations at 5000 show that a value missing from the "Россия-83" record is not
    // carried over from the "Евро-II" record at 100.
    Load(Header() + Record(100, kEuroII) + Record(200, kAdcRecord) + Record(5000, kRussia83));
    struct Case {
        const char* channel;
        qint64 at;
        const char* text; // empty: the record has no such value
    };
    const Case cases[] = {
        {"coolant_temp", 100, "40 °C"},
        {"air_fuel", 100, "14.7"},
        {"throttle", 100, "25 %"},
        {"rpm", 100, "800 об/мин"},
        {"idle_rpm", 100, "850 об/мин"},
        {"idle_valve_target", 100, "30 шагов"},
        {"idle_valve", 100, "32 шагов"},
        {"injection_corr", 100, "1"},
        {"ignition_advance", 100, "15.5 град"},
        {"speed", 100, "60 км/час"},
        {"supply_voltage", 100, "15.2 V"},
        {"idle_rpm_target", 100, "800 об/мин"},
        {"o2_voltage", 100, "0.5 V"},
        {"injection_pulse", 100, "80 мсек"},
        {"maf", 100, "12.5 кг/час"},
        {"air_per_cycle", 100, "100 мг/такт"},
        {"fuel_per_hour", 100, "10 л/час"},
        {"fuel_per_100km", 100, "10 л/100км"},
        {"idle", 100, "Есть"},
        {"engine_stopped", 100, "нет"},
        {"knock", 100, "Есть"},
        {"lambda_ready", 100, "Есть"},
        {"lambda_heating", 100, "нет"},
        // "Россия-83": air/fuel from the coolant byte, no oxygen sensor, no lambda flags, the
        // 16-bit quantities two bytes earlier.
        {"coolant_temp", 5000, "40 °C"},
        {"air_fuel", 5000, "-0.6875"},
        {"rpm", 5000, "800 об/мин"},
        {"o2_voltage", 5000, ""},
        {"lambda_ready", 5000, ""},
        {"engine_stopped", 5000, "Есть"},
        {"injection_pulse", 5000, "80 мсек"},
        {"maf", 5000, "10 кг/час"},
        {"air_per_cycle", 5000, "100 мг/такт"},
        {"fuel_per_hour", 5000, "0.5 л/час"},
        {"fuel_per_100km", 5000, "1 л/100км"},
        // The ADC record.
        {"adc_knock", 200, "4.98046875 V"},
        {"adc_coolant", 200, "1.25 V"},
        {"adc_supply", 200, "0.7175 V"},
        {"knock_gain", 200, "5"},
        {"knock_integrator", 200, "Да"},
        {"fan_relay", 200, "Да"},
        {"fuel_pump_relay", 200, "Нет"},
        {"check_engine_lamp", 200, "Да"},
        {"l_line", 200, "Да"},
        {"ac_request", 200, "Нет"},
    };
    // EXPECT in the loop, so every wrong quantity is reported with its name and time rather than
    // only the first.
    for (const Case& c : cases)
        EXPECT_EQ(TextAt(c.channel, c.at), QString::fromUtf8(c.text))
            << c.channel << " at " << c.at;
}

TEST_F(LoaderTest, ReadsTheHeaderAbsoluteStartAndEvents) {
    // The header ends with an unknown field, and a plain "#" note sits among the events; neither
    // should disturb the reading.
    const Drive& drive =
        Load(Header("; started 2026-12-13 10:15:02; startedAt 2026-12-13T10:15:02.345+03:00; "
                    "future thing") +
             "#event 0 connected; port ttyUSB0; standard Евро-II\n" + Speed(1502, 20) +
             "# a note of the technician\n" +
             "#event 15020 adapter-lost; reason Адаптер на порту /dev/ttyUSB0 пропал.\n" +
             "#event 17000 something-new; colour blue\n" + Speed(18000, 21));
    // No warning: the unknown header field, the note line and the unknown event kind are not
    // counted as skipped lines.
    EXPECT_TRUE(loader.Warning().isEmpty()) << loader.Warning().toStdString();
    // One header makes one segment, whatever events lie in it.
    ASSERT_EQ(drive.segments.size(), 1u);
    // Matches the port field of the "connected" event at 0 ms.
    EXPECT_EQ(drive.segments[0].port, QStringLiteral("ttyUSB0"));
    EXPECT_TRUE(drive.segments[0].offsetKnown);
    // 10:15:02.345 at +03:00 is 07:15:02.345 UTC; 1502 ms later is 07:15:03.847.
    EXPECT_EQ(drive.WallClock(1502).toUTC(),
              QDateTime(QDate(2026, 12, 13), QTime(7, 15, 3, 847), Qt::UTC));
    // Three events: the "#" note is not one of them.
    ASSERT_EQ(drive.events.size(), 3u);
    EXPECT_EQ(drive.events[0].name, QStringLiteral("connected"));
    EXPECT_EQ(drive.events[0].Field(QStringLiteral("standard")), QStringLiteral("Евро-II"));
    EXPECT_EQ(drive.events[1].timeMs, 15020);
    // Label gives the known event kind a readable name; the raw name stays in name.
    EXPECT_EQ(drive.events[1].Label(), QStringLiteral("Адаптер потерян"));
    EXPECT_EQ(drive.events[1].Field(QStringLiteral("reason")),
              QStringLiteral("Адаптер на порту /dev/ttyUSB0 пропал."));
    // An unknown event is kept as it is.
    EXPECT_EQ(drive.events[2].name, QStringLiteral("something-new"));
    EXPECT_EQ(drive.events[2].Field(QStringLiteral("colour")), QStringLiteral("blue"));
}

TEST_F(LoaderTest, WithoutStartedAtTheLocalStartIsTakenWithoutAnOffset) {
    const Drive& drive = Load(Header() + Speed(1000, 20));
    EXPECT_FALSE(drive.segments[0].offsetKnown);
    // Without startedAt the header's local start, 10:15:02, is used as it is: 10:15:02 plus 1000
    // ms gives 10:15:03 with no UTC offset.
    EXPECT_EQ(drive.WallClock(1000), QDateTime(QDate(2026, 12, 13), QTime(10, 15, 3)));
    const Drive& bare = Load(Header("") + Speed(1000, 20));
    // With this header the drive has no start at all, so the wall clock is invalid rather than
    // guessed.
    EXPECT_FALSE(bare.WallClock(1000).isValid());
}

TEST_F(LoaderTest, JoinedRecordingsFollowOneAnotherOnTheTimeline) {
    // The first ends with an event at 3000 ms; the second starts 1 ms later, with its own
    // absolute start; its lines count from its own start.
    const Drive& drive = Load(Header("; startedAt 2026-12-13T10:00:00.000+03:00") +
                              Speed(1000, 20) + Speed(2000, 21) + "#event 3000 disconnected\n" +
                              Header("; startedAt 2026-12-13T18:30:00.000+03:00") + Speed(500, 30) +
                              "3E 01 > 7E\n" + Speed(400, 31));
    // "3E 01 > 7E" has no time: it is a damaged line.
    EXPECT_EQ(loader.Warning(), QStringLiteral("Пропущено строк: 1, первая — строка 7"));
    ASSERT_EQ(drive.segments.size(), 2u);
    // The first segment ends with its event at 3000, so the second begins 1 ms later.
    EXPECT_EQ(drive.segments[1].timelineStartMs, 3001);
    // The second segment's 400 and 500 ms become 3001 + 400 = 3401 and 3001 + 500 = 3501.
    const std::vector<qint64> expected = {1000, 2000, 3401, 3501};
    EXPECT_EQ(drive.engine.Times(), expected);
    // Put in order within the second recording: 400 ms (31) before 500 ms (30).
    EXPECT_EQ(TextAt("rpm", 3401), QStringLiteral("1240 об/мин"));
    EXPECT_EQ(TextAt("rpm", 3501), QStringLiteral("1200 об/мин"));
    // 18:30:00 at +03:00 is 15:30:00 UTC, and the record is 400 ms into that recording.
    EXPECT_EQ(drive.WallClock(3401).toUTC(),
              QDateTime(QDate(2026, 12, 13), QTime(15, 30, 0, 400), Qt::UTC));
    // A value does not reach over into the next recording.
    EXPECT_EQ(TextAt("rpm", 3200), QString());
}

TEST_F(LoaderTest, DamagedFilesOpenWithWhatTheyHoldAndOneWarning) {
    struct Case {
        const char* what;
        QByteArray text;
        std::size_t records;
        const char* warning;
    };
    const Case cases[] = {
        {"half-written last line", Header() + Speed(100, 20) + "200 21 01 > 61 01 00", 1,
         "Пропущено строк: 1, первая — строка 3"},
        {"garbage in the middle",
         Header() + Speed(100, 20) + "\x01\x02garbage\n" + "300 21 01 > 61 0\n" + Speed(400, 22) +
             "#event x connected\n",
         2, "Пропущено строк: 3, первая — строка 3"},
        {"a header of a newer format later on: that recording is refused with its lines",
         Header() + Speed(100, 20) + "Kelvo session recording 7; version 9\n" + Speed(200, 20), 1,
         "Пропущено строк: 2, первая — строка 3\nЧасть 2 записи (со строки 3) пропущена. Запись "
         "сделана в формате 7, а эта версия Kelvo читает только формат 1"},
        {"CR LF and blank lines", Header() + "\r\n" + Speed(100, 20).replace("\n", "\r\n"), 1, ""},
    };
    for (const Case& c : cases) {
        DriveLoader l;
        ASSERT_TRUE(l.OpenBytes(c.text)) << c.what;
        // Each case uses its own loader, so nothing is left over from the case before.
        EXPECT_EQ(l.GetDrive().engine.Rows(), c.records) << c.what;
        EXPECT_EQ(l.Warning(), QString::fromUtf8(c.warning)) << c.what;
    }
}

// The workbench and the replay read one recording alike: the same lines are bad, a joined
// recording in a newer format is refused by both with the same message, and every moment
// lies at the same place of the timeline (a double-click sends the replay where it points).
TEST_F(LoaderTest, ReadsJoinedRecordingsAsTheReplayDoes) {
    const QByteArray text = Header() + Speed(100, 20) + "#event 900 disconnected\n" +
                            "Kelvo session recording 2; version 9\n" + Speed(50, 21) +
                            "#event 60 connected\n" + Header() + Speed(200, 22) + "bad line\n" +
                            Header() + Speed(1000000000000, 23) + Speed(999999999999, 24) +
                            "#event 9223372036854775807 disconnected\n" + Speed(300, 25);
    // The same bytes go to both readers; the checks below compare them warning by warning, segment
    // by segment and time by time.
    const Drive& drive = Load(text);
    SessionRecording replay;
    ASSERT_TRUE(replay.Parse(text));

    EXPECT_EQ(loader.Warning(), replay.Warning());
    EXPECT_EQ(loader.Warning(),
              QStringLiteral("Пропущено строк: 6, первая — строка 4\nЧасть 2 записи (со строки 4) "
                             "пропущена. Запись сделана в формате 2, а эта версия Kelvo читает "
                             "только формат 1"));
    ASSERT_EQ(drive.segments.size(), replay.Segments().size());
    for (std::size_t s = 0; s < drive.segments.size(); ++s) {
        EXPECT_EQ(drive.segments[s].timelineStartMs, replay.Segments()[s].startMs) << s;
        EXPECT_EQ(drive.segments[s].EndMs(), replay.Segments()[s].endMs) << s;
    }
    std::vector<qint64> replayTimes;
    for (const RecordedExchange& e : replay.DecodeAll())
        replayTimes.push_back(e.timeMs);
    EXPECT_EQ(drive.engine.Times(), replayTimes);
    // The refused part's record (21) and event are in neither; the largest time that is one is.
    const std::vector<qint64> expected = {100, 1101, 1402, 1000000001101};
    EXPECT_EQ(drive.engine.Times(), expected);
    EXPECT_EQ(drive.EndMs(), replay.DurationMs());
    ASSERT_EQ(drive.events.size(), 1u);
    EXPECT_EQ(drive.events[0].name, QStringLiteral("disconnected"));
}

// A marker's time is bounded as a recording's: a file with 19-digit times cannot overflow the
// timeline's sums.
TEST_F(LoaderTest, MarkersWithTimesOutOfRangeAreSkipped) {
    // Each line holds a segment index, a time and a name. Only the first two lines pass: the
    // others have a time above 999999999999, a segment of the largest qint64, a sign, or a letter
    // for the segment.
    const std::vector<DriveMarker> markers =
        MarkersFile::Parse("Kelvo markers 1\n"
                           "0 1500 подъём\n"
                           "1 999999999999 последний\n"
                           "0 9223372036854775807 переполнение\n"
                           "9223372036854775807 10 сегмент\n"
                           "0 1000000000000 тринадцать цифр\n"
                           "0 -5 минус\n"
                           "0 +5 плюс\n"
                           "x 5 буква\n");
    const std::vector<DriveMarker> expected = {{0, 1500, QStringLiteral("подъём")},
                                               {1, 999999999999, QStringLiteral("последний")}};
    EXPECT_EQ(markers, expected);
    // Writing the markers out with Text and parsing them again gives back the same list.
    EXPECT_EQ(MarkersFile::Parse(MarkersFile::Text(markers)), markers);
}

TEST_F(LoaderTest, RefusesWhatIsNoDrive) {
    struct Case {
        QByteArray text;
        const char* error;
    };
    // An empty file, an unknown first line, and a header of a newer format with nothing after it
    // are each refused with their own message, and OpenBytes returns false.
    const Case cases[] = {
        {"", "Файл пуст — это не запись сеанса Kelvo"},
        {"hello\n1 21 01 > 61 01\n",
         "Файл не является записью сеанса Kelvo или журналом расхода воздуха"},
        {"Kelvo session recording 2; version 9\n",
         "Запись сделана в формате 2, а эта версия Kelvo читает только формат 1"},
    };
    for (const Case& c : cases) {
        DriveLoader l;
        EXPECT_FALSE(l.OpenBytes(c.text));
        EXPECT_EQ(l.ErrorText(), QString::fromUtf8(c.error));
    }
}

TEST_F(LoaderTest, FollowsAFileAsItGrowsAndReadsAHalfLineOnceItIsWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The last line has no end yet, so it is read as a damaged line for now.
    file.write(Header() + Speed(100, 20) + "200 21 01 > 61 01");
    file.flush();
    ASSERT_TRUE(loader.Open(path));
    EXPECT_EQ(loader.GetDrive().engine.Rows(), 1u);
    // The unfinished line counts as skipped until the rest of it arrives.
    EXPECT_EQ(loader.SkippedLines(), 1);
    // The rest of the line arrives, then another recording joined to the file.
    const QByteArray rest = Speed(200, 25).mid(QByteArray("200 21 01 > 61 01").size());
    file.write(rest + Header("; started 2026-12-13 11:00:00") + Speed(50, 30));
    file.flush();
    // Two new rows: the now-whole line at 200 and the joined recording's line at 50. That
    // recording starts at 201, after the last record at 200, which gives 251.
    EXPECT_EQ(loader.Update(), 2);
    // The half line, now whole, is no longer counted, so the warning is gone.
    EXPECT_TRUE(loader.Warning().isEmpty()) << loader.Warning().toStdString();
    const std::vector<qint64> times = {100, 200, 251};
    EXPECT_EQ(loader.GetDrive().engine.Times(), times);
    EXPECT_EQ(TextAt("rpm", 200), QStringLiteral("1000 об/мин"));
    // Nothing new has been written, so a further Update adds no rows.
    EXPECT_EQ(loader.Update(), 0);
    // The envelope covers the rows that came later.
    const int rpm = WorkbenchChannels::IndexOf(QStringLiteral("rpm"));
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(rpm)];
    // The rpm bytes 20, 25 and 30 give 800, 1000 and 1200 rpm, so the envelope holds both the
    // first row and the ones that came later.
    const auto range = loader.GetDrive().engine.Envelope(c.column).MinMax(
        loader.GetDrive().engine.Column(c.column), 0, 3);
    EXPECT_EQ(range.min, 800.0f);
    EXPECT_EQ(range.max, 1200.0f);
}

TEST_F(LoaderTest, ReadsAirFlowLogBlocks) {
    // As the air-flow page writes it: Windows-1251, CR LF, the Latin M of "Mассовый".
    const QString text =
        QStringLiteral("Started time: 10:00:00\r\n----------------------------------\r\n"
                       "Обороты:Mассовый Расход:Цикловый Расход:Дроссель:УОЗ:Детонация\r\n"
                       "800:10 кг/час:100 мг/такт:0:15:Нет:\r\n"
                       "2000:12,5 кг/час:150 мг/такт:30:22,5:Да:\r\n"
                       "3000:20 кг/час:200 мг/такт:40:25:Нет:\r\n"
                       "----------------------------------\r\nEnded time: 10:00:10\r\n\r\n"
                       "Started time: 11:00:00\r\n----------------------------------\r\n"
                       "Обороты:Mассовый Расход:Цикловый Расход:Дроссель:УОЗ:Детонация\r\n"
                       "900:11 кг/час:110 мг/такт:1:16:Нет:\r\n"
                       "broken line\r\n"
                       "950:11 кг/час:110 мг/такт:1:16:Нет:\r\n");
    const QByteArray bytes = Cp1251::Encode(text);
    // The Windows-1251 bytes are read as an air-flow log rather than a session recording.
    const Drive& drive = Load(bytes);
    EXPECT_EQ(drive.kind, Drive::Kind::AirLog);
    EXPECT_EQ(loader.Warning(), QStringLiteral("Пропущено строк: 1, первая — строка 14"));
    ASSERT_EQ(drive.segments.size(), 2u);
    // Three samples over the first block's 10 s; the second block follows 1 ms after it.
    const std::vector<qint64> times = {0, 5000, 10000, 10001, 10501};
    EXPECT_EQ(drive.engine.Times(), times);
    EXPECT_EQ(TextAt("rpm", 5000), QStringLiteral("2000 об/мин"));
    // The log writes "12,5" with a decimal comma, and it is read as 12.5.
    EXPECT_EQ(TextAt("maf", 5000), QStringLiteral("12.5 кг/час"));
    EXPECT_EQ(TextAt("ignition_advance", 5000), QStringLiteral("22.5 град"));
    EXPECT_EQ(TextAt("knock", 5000), QStringLiteral("Есть"));
    EXPECT_EQ(TextAt("air_per_cycle", 10001), QStringLiteral("110 мг/такт"));
    // The log does not carry the other quantities.
    EXPECT_EQ(TextAt("coolant_temp", 5000), QString());
    EXPECT_FALSE(drive.Has(WorkbenchChannels::IndexOf(QStringLiteral("coolant_temp"))));
    EXPECT_TRUE(drive.Has(WorkbenchChannels::IndexOf(QStringLiteral("maf"))));
}
