/*
 * Tests exporting a parsed session recording to a workbook and to CSV files, checking what each
 * cell and field holds and how files on disk are replaced. Drive() builds one recording that most
 * tests share, and the expected values in each test are traced from its header time and exchange
 * times. The workbook is read back through WorkbookCells and WorkbookPart, and the CSV files as
 * text. Other tests cover the all-or-none rule for files, cancelling through the progress
 * callback, error texts that name the file, and the layout carried into ADC rows.
 */
#include "logs/WorkbookCells.h"
#include "support/FakePort.h"

#include "common/ReplacingFile.h"
#include "recording/RecordingExport.h"
#include "recording/SessionRecording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace {

using Outcome = ExchangeRecord::Outcome;

// A record payload (the identifier first) of `length` bytes, zero but for {offset, value}.
QByteArray Payload(char identifier, int length, std::initializer_list<std::pair<int, int>> bytes) {
    // Every byte not listed in `bytes` stays zero, and each listed offset must lie below `length`.
    QByteArray p(length, '\0');
    // The identifier is written before the pairs, so a pair with offset 0 would overwrite it.
    p[0] = identifier;
    for (const auto& [offset, value] : bytes)
        p[offset] = char(value);
    return p;
}

// Engine records in both layouts and a short one, ADC records, and answers that are no record.
SessionRecording Drive() {
    // The expected rows show this 35-byte record exported under Евро-II, and the 31-byte one below
    // under Россия-83.
    const QByteArray euro2 = Payload(
        0x01, 35, {{9, 130}, {10, 128}, {12, 20}, {21, 128}, {23, 0x10}, {24, 0x27}, {25, 125}});
    const QByteArray russia83 = Payload(0x01, 31, {{9, 168}, {12, 25}, {21, 0x10}, {22, 0x27}});
    // Shorter than both layouts: its row holds some quantities while others, such as the oxygen
    // sensor voltage and the mass air flow, stay empty.
    const QByteArray shortRussia83 = Payload(0x01, 24, {{12, 30}});
    const QByteArray adc =
        Payload(0x03, 11, {{1, 255}, {4, 128}, {7, 0x82}, {8, 0x08}, {9, 0xFD}, {10, 0x04}});
    // Only five bytes, so the last ADC row has values in its first eight columns and empty cells
    // after them.
    const QByteArray shortAdc = Payload(0x03, 5, {{1, 128}});
    // Each answer is the byte 61 followed by a payload, so the raw CSV shows the first record's
    // answer as 61, then the identifier 01, then 00. The 7F answer, the silence and the cut answer
    // give no engine rows; the 1A90 exchange appears only in the raw exchanges file.
    const struct {
        qint64 ms;
        ExchangeRecord x;
    } lines[] = {
        {1502, {Hex("2101"), Outcome::Answer, Hex("61") + euro2}},
        {1800, {Hex("2101"), Outcome::Answer, Hex("7F2112")}},
        {1900, {Hex("2101"), Outcome::NoAnswer, {}}},
        {1950, {Hex("2101"), Outcome::Cut, Hex("6101")}},
        {2000, {Hex("2101"), Outcome::Answer, Hex("61") + russia83}},
        {2500, {Hex("2101"), Outcome::Answer, Hex("61") + shortRussia83}},
        {3000, {Hex("1A90"), Outcome::Answer, Hex("5A9041")}},
        {3250, {Hex("2103"), Outcome::Answer, Hex("61") + adc}},
        {4000, {Hex("2103"), Outcome::Answer, Hex("61") + shortAdc}},
    };
    RecordingHeader header;
    // Every time_iso is this start plus the line's milliseconds, for example 10:15:02.345 + 1502
    // ms = 10:15:03.847+03:00.
    header.startedAt =
        QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2, 345), Qt::OffsetFromUTC, 3 * 3600);
    // The events come before the exchange lines in the text but are exported in time order: 1000
    // ms before the first record, and 3500 ms between the ADC records at 3250 and 4000.
    QByteArray text = RecordingFormat::HeaderLine(header) +
                      "#event 1000 connected; port COM1; standard Евро-II\n"
                      "#event 3500 adapter-lost; reason Адаптер пропал.\n";
    for (const auto& l : lines)
        text += RecordingFormat::ExchangeLine(l.ms, l.x);
    SessionRecording r;
    // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions
    // returning void; a parse failure still fails the test.
    EXPECT_TRUE(r.Parse(text)) << r.ErrorText().toStdString();
    return r;
}

// The engine sheet's header from column A onward, in order; the first four captions are shared
// with the ADC sheet.
const QStringList kEngineCaptions = {
    "time_iso",
    "Время, с",
    "Нормы",
    "Событие",
    "Температура ОЖ, °C",
    "Соотношение Воздух/Топливо",
    "Положение дроссельной заслонки, %",
    "Обороты двигателя, об/мин",
    "Обороты ХХ, об/мин",
    "Желаемые обороты ХХ, об/мин",
    "Текущее положение РХХ, шагов",
    "Желаемое положение РХХ, шагов",
    "Коэффициент коррекции времени впрыска",
    "УОЗ, град",
    "Скорость автомобиля, км/час",
    "Напряжение бортсети, V",
    "Напряжение на датчике кислорода, V",
    "Длительность импульса впрыска, мсек",
    "Массовый расход воздуха, кг/час",
    "Цикловый расход воздуха, мг/такт",
    "Часовой расход топлива, л/час",
    "Путевой расход топлива, л/100км",
};

const QStringList kAdcCaptions = {
    "time_iso",
    "Время, с",
    "Нормы",
    "Событие",
    "Код АЦП канала детонации, V",
    "Код АЦП датчика температуры ОЖ, V",
    "Код АЦП ДМРВ, V",
    "Код АЦП напряжения бортсети, V",
    "Код АЦП Лямбда/потенциометр СО, V",
    "Код АЦП ДПДЗ, V",
    "Коэффициент усиления канала детонации",
    "Управление интегратором канала детонации",
    "Управление реле вентилятора",
    "Управление реле бензонасоса",
    "Управление лампой Check Engine",
    "Управление реле кондиционера",
    "Вход запроса кондиционера",
    "Вход L-линии",
};

// The caption must be spelled exactly as listed, because its index in `captions` becomes the
// column letter.
QString Column(const QStringList& captions, const char* caption) {
    return ColumnName(int(captions.indexOf(QString::fromUtf8(caption))));
}

} // namespace

// One row per engine record in either layout and per event, in time order, numbers as number
// cells, a missing quantity an empty cell; ADC records on the second sheet with the port
// states as 1 and 0. Each row has its wall-clock time and the layout in effect.
TEST(RecordingExport, WorkbookCellsHoldTheDecodedRecords) {
    // QTemporaryDir removes itself and the files written into it when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.xlsx"));
    const RecordingExport::Result result = RecordingExport::WriteXlsx(Drive(), path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.files, QStringList{path});

    // Maps cell references such as "A1" to text for sheet 1. In the expected values, cells holding
    // numbers read with a leading "<>" and text cells without it.
    const QMap<QString, QString> engine = WorkbookCells(path, 1);
    for (int c = 0; c < kEngineCaptions.size(); ++c)
        EXPECT_EQ(engine.value(ColumnName(c) + "1"), kEngineCaptions[c]) << c;
    // The header row ends right after the last caption, with no extra column.
    EXPECT_FALSE(engine.contains(ColumnName(int(kEngineCaptions.size())) + "1"));
    // A cell absent from the map reads "(empty)", so an empty cell cannot pass for an empty
    // string.
    auto cell = [&engine](const char* caption, int row) {
        return engine.value(Column(kEngineCaptions, caption) + QString::number(row),
                            QStringLiteral("(empty)"));
    };
    // Row 2 the connection, 3 to 5 the records, 6 the lost adapter.
    const struct {
        const char* caption;
        const char* connected;
        const char* euro2;
        const char* russia83;
        const char* shortRecord;
        const char* lost;
    } expected[] = {
        {"time_iso", "2026-12-13T10:15:03.345+03:00", "2026-12-13T10:15:03.847+03:00",
         "2026-12-13T10:15:04.345+03:00", "2026-12-13T10:15:04.845+03:00",
         "2026-12-13T10:15:05.845+03:00"},
        {"Время, с", "<>1", "<>1.502", "<>2", "<>2.5", "<>3.5"},
        {"Нормы", "Евро-II", "Евро-II", "Россия-83", "Россия-83", "Россия-83"},
        {"Событие", "connected; port COM1; standard Евро-II", "(empty)", "(empty)", "(empty)",
         "adapter-lost; reason Адаптер пропал."},
        {"Температура ОЖ, °C", "(empty)", "<>90", "<>128", "<>-40", "(empty)"},
        {"Соотношение Воздух/Топливо", "(empty)", "<>14.7", "<>-0.34375", "<>-1", "(empty)"},
        {"Обороты двигателя, об/мин", "(empty)", "<>800", "<>1000", "<>1200", "(empty)"},
        {"Напряжение бортсети, V", "(empty)", "<>5.2", "<>5.2", "<>5.2", "(empty)"},
        {"Напряжение на датчике кислорода, V", "(empty)", "<>0.5", "(empty)", "(empty)", "(empty)"},
        {"Длительность импульса впрыска, мсек", "(empty)", "<>80", "<>80", "<>0", "(empty)"},
        {"Массовый расход воздуха, кг/час", "(empty)", "<>12.5", "<>0", "(empty)", "(empty)"},
        {"Путевой расход топлива, л/100км", "(empty)", "<>0", "<>0", "(empty)", "(empty)"},
    };
    // Every listed caption is checked in all five rows; captions not listed are checked only in
    // the header.
    for (const auto& e : expected) {
        EXPECT_EQ(cell(e.caption, 2), e.connected) << e.caption;
        EXPECT_EQ(cell(e.caption, 3), e.euro2) << e.caption;
        EXPECT_EQ(cell(e.caption, 4), e.russia83) << e.caption;
        EXPECT_EQ(cell(e.caption, 5), e.shortRecord) << e.caption;
        EXPECT_EQ(cell(e.caption, 6), e.lost) << e.caption;
    }
    // The negative answer, the silence and the cut answer are no records.
    EXPECT_FALSE(engine.contains("A7"));

    // ADC rows 2 to 5 are the connected event, the record at 3250 ms, the lost-adapter event at
    // 3500 ms and the short record at 4000 ms.
    const QMap<QString, QString> adc = WorkbookCells(path, 2);
    QStringList header, rows[4];
    for (int c = 0; c < kAdcCaptions.size(); ++c) {
        header << adc.value(ColumnName(c) + "1");
        for (int r = 0; r < 4; ++r)
            rows[r] << adc.value(ColumnName(c) + QString::number(r + 2));
    }
    EXPECT_EQ(header, kAdcCaptions);
    // An empty Событие field shows as a double space in the joined row. The time is 2345 + 3250 ms
    // = 10:15:05.595.
    EXPECT_EQ(rows[1].join(' ').toStdString(),
              "2026-12-13T10:15:05.595+03:00 <>3.25 Россия-83  <>4.98046875 <>0 <>0 <>0.7175 <>0 "
              "<>0 <>5 <>1 <>1 <>0 <>1 <>0 <>0 <>1");
    EXPECT_EQ(rows[3].mid(0, 8).join(' ').toStdString(),
              "2026-12-13T10:15:06.345+03:00 <>4 Россия-83  <>2.5 <>0 <>0 <>0");
    // Columns from index 8 onward, ten in all, are empty.
    EXPECT_EQ(rows[3].mid(8), QStringList(10, QString())); // bytes 5 and up are missing
    EXPECT_EQ(rows[0][3], "connected; port COM1; standard Евро-II");
    EXPECT_EQ(rows[2][3], "adapter-lost; reason Адаптер пропал.");
    // There is no row 6: the ADC sheet has exactly four data rows.
    EXPECT_FALSE(adc.contains("A6"));

    // The sheet names are read from the workbook part, not from the cells.
    const QByteArray book = WorkbookPart(path, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"Двигатель\"").toUtf8()));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"АЦП\"").toUtf8()));
}

// The CSV files' column contract, as docs/recording-export.md gives it to scripts: the header
// rows word for word, one field per column in every row, time_iso in ISO 8601 with the offset.
TEST(RecordingExport, CsvColumnContract) {
    QTemporaryDir dir;
    const RecordingExport::Result result =
        RecordingExport::WriteCsv(Drive(), dir.filePath(QStringLiteral("drive.csv")));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString enginePath = dir.filePath(QStringLiteral("drive-engine.csv"));
    const QString adcPath = dir.filePath(QStringLiteral("drive-adc.csv"));
    const QString rawPath = dir.filePath(QStringLiteral("drive-exchanges.csv"));
    EXPECT_EQ(result.files, (QStringList{enginePath, adcPath, rawPath}));
    // Hidden is included so that a temporary file with a leading dot would also be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"drive-adc.csv", "drive-engine.csv", "drive-exchanges.csv"}))
        << "no temporary file left";

    auto read = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(f.readAll());
    };
    // Header fields containing a comma are quoted. Event rows leave all 14 value columns empty,
    // which gives 14 commas after Событие.
    const QString expectedAdc =
        "time_iso,\"Время, с\",Нормы,Событие,\"Код АЦП канала детонации, V\","
        "\"Код АЦП датчика температуры ОЖ, V\",\"Код АЦП ДМРВ, V\","
        "\"Код АЦП напряжения бортсети, V\",\"Код АЦП Лямбда/потенциометр СО, V\","
        "\"Код АЦП ДПДЗ, V\",Коэффициент усиления канала детонации,"
        "Управление интегратором канала детонации,Управление реле вентилятора,"
        "Управление реле бензонасоса,Управление лампой Check Engine,"
        "Управление реле кондиционера,Вход запроса кондиционера,Вход L-линии\n"
        "2026-12-13T10:15:03.345+03:00,1,Евро-II,connected; port COM1; standard Евро-II"
        ",,,,,,,,,,,,,,\n"
        "2026-12-13T10:15:05.595+03:00,3.25,Россия-83,,4.98046875,0,0,0.7175,0,0,5,1,1,0,1,0,0,1\n"
        "2026-12-13T10:15:05.845+03:00,3.5,Россия-83,adapter-lost; reason Адаптер пропал."
        ",,,,,,,,,,,,,,\n"
        "2026-12-13T10:15:06.345+03:00,4,Россия-83,,2.5,0,0,0,,,,,,,,,,\n";
    EXPECT_EQ(read(adcPath), expectedAdc);

    const QStringList engine = read(enginePath).split('\n');
    // Splitting text that ends with LF leaves an empty last element, so 7 means a header plus five
    // rows.
    ASSERT_EQ(engine.size(), 7); // header, an event, three records, an event, nothing after
    EXPECT_TRUE(engine[0].startsWith("time_iso,\"Время, с\",Нормы,Событие,\"Температура ОЖ, °C\","
                                     "Соотношение Воздух/Топливо,"));
    // The record at 2000 ms gives 10:15:04.345 and a time of 2, with no ".0"; the oxygen sensor
    // column stays empty.
    EXPECT_EQ(engine[3], "2026-12-13T10:15:04.345+03:00,2,Россия-83,,128,-0.34375,0,1000,0,0,0,0,"
                         "0.5,0,0,5.2,,80,0,0,0,0");
    EXPECT_TRUE(engine[6].isEmpty());

    const QStringList raw = read(rawPath).split('\n');
    // All nine exchanges are listed here, including those that give no engine or ADC row.
    ASSERT_EQ(raw.size(), 11); // header, nine exchanges, nothing after the last LF
    EXPECT_EQ(raw[0], "time_iso,ms,request_hex,outcome,answer_hex");
    // startsWith because the answer field holds the whole 36-byte answer in hex.
    EXPECT_TRUE(raw[1].startsWith("2026-12-13T10:15:03.847+03:00,1502,2101,answer,610100"));
    EXPECT_EQ(raw[2], "2026-12-13T10:15:04.145+03:00,1800,2101,answer,7F2112");
    EXPECT_EQ(raw[3], "2026-12-13T10:15:04.245+03:00,1900,2101,no-answer,");
    EXPECT_EQ(raw[4], "2026-12-13T10:15:04.295+03:00,1950,2101,cut,6101");
    EXPECT_EQ(raw[7], "2026-12-13T10:15:05.345+03:00,3000,1A90,answer,5A9041");

    // Every row has a field per column (fields in quotes may hold commas).
    for (const QString& path : {enginePath, adcPath, rawPath}) {
        // SkipEmptyParts drops the empty element after the final LF.
        const QStringList lines = read(path).split('\n', Qt::SkipEmptyParts);
        // Counts commas outside quotes. A doubled quote inside a quoted field toggles twice, so
        // the count stays the same.
        auto fields = [](const QString& line) {
            int n = 1;
            bool quoted = false;
            for (QChar c : line) {
                if (c == '"')
                    quoted = !quoted;
                else if (c == ',' && !quoted)
                    ++n;
            }
            return n;
        };
        for (const QString& line : lines)
            EXPECT_EQ(fields(line), fields(lines[0])) << line.toStdString();
        for (int i = 1; i < lines.size(); ++i) {
            // time_iso is the first field and is never quoted, so section() can take it before any
            // quoted caption.
            const QDateTime t =
                QDateTime::fromString(lines[i].section(',', 0, 0), Qt::ISODateWithMs);
            EXPECT_TRUE(t.isValid() && t.offsetFromUtc() == 3 * 3600) << lines[i].toStdString();
        }
    }

    // Without an absolute start, time_iso stays empty; with only the local one, it has no
    // offset.
    for (const auto& [header, iso] :
         {std::pair<QByteArray, QString>{"Kelvo session recording 1\n", ""},
          {"Kelvo session recording 1; started 2026-12-13 10:15:02\n",
           "2026-12-13T10:15:03.500"}}) {
        // Without "started" the field is empty; with a local start it is 10:15:02 + 1500 ms =
        // 10:15:03.500 with no offset.
        SessionRecording r;
        ASSERT_TRUE(r.Parse(header + "1500 21 03 > 61 03 01\n"));
        // Builds the raw exchange sheet in memory; CsvLine formats one row, ending it with LF.
        const RecordingExport::Sheet raw =
            RecordingExport::MakeSheet(r, RecordingExport::Kind::Exchanges);
        ASSERT_EQ(raw.rows.size(), 1u);
        EXPECT_EQ(RecordingExport::CsvLine(raw.rows[0]),
                  (iso + ",1500,2103,answer,610301\n").toUtf8());
    }
}

// All the files or none: a file that cannot take its name, or an export given up, leaves every
// earlier file as it was and no temporary file behind.
TEST(RecordingExport, CsvFilesAllOrNone) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("drive.csv"));
    // The three paths in the order engine, ADC and exchanges, as the two files written below and
    // the directory named after the third show.
    const QStringList files = RecordingExport::CsvFiles(target);
    auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(files[0], "old engine\n");
    put(files[1], "old adc\n");

    // A directory takes the third name so that file cannot be replaced; the first two must stay
    // untouched even though they come earlier.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("drive-exchanges.csv")));
    const RecordingExport::Result blocked = RecordingExport::WriteCsv(Drive(), target);
    EXPECT_FALSE(blocked.ok);
    // The error names the path with native separators.
    EXPECT_TRUE(blocked.error.contains(QDir::toNativeSeparators(files[2])))
        << blocked.error.toStdString();
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("drive-exchanges.csv")));

    const RecordingExport::Result givenUp =
        RecordingExport::WriteCsv(Drive(), target, [](double f) { return f < 0.5; });
    EXPECT_FALSE(givenUp.ok);
    EXPECT_TRUE(givenUp.cancelled);

    // A failed or cancelled result lists no files.
    for (const auto& r : {blocked, givenUp})
        EXPECT_TRUE(r.files.isEmpty());
    QFile engine(files[0]), adc(files[1]);
    ASSERT_TRUE(engine.open(QIODevice::ReadOnly) && adc.open(QIODevice::ReadOnly));
    EXPECT_EQ(engine.readAll(), "old engine\n");
    EXPECT_EQ(adc.readAll(), "old adc\n");
    // Only the two old files remain: no temporary file and no exchanges file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"drive-adc.csv", "drive-engine.csv"}));

    // With the directory gone, the same call succeeds and reports the same three paths.
    const RecordingExport::Result done = RecordingExport::WriteCsv(Drive(), target);
    EXPECT_TRUE(done.ok) << done.error.toStdString();
    EXPECT_EQ(done.files, files);
}

// The workbook takes the old file's place only once whole. Given up at the start, given up at
// its very end (a window that closes and does not wait discards the file meanwhile), or refused
// (a workbook the user made read-only), the old file stays as it was and no temporary file is
// left beside it; done, the new book replaces it with the old one's permissions.
TEST(RecordingExport, AWorkbookReplacesTheOldFileOnlyWhenWhole) {
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("drive.xlsx"));
    const QByteArray old = "the workbook the user had";
    {
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    auto content = [&book] {
        QFile f(book);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto files = [&dir] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    // Permissions set on the old file, checked again on the replacement at the end.
    const QFileDevice::Permissions mine =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(book, mine));

    const RecordingExport::Result atOnce =
        RecordingExport::WriteXlsx(Drive(), book, [](double) { return false; });
    // The test holds the ReplacingFile, discards it once progress reaches 1.0 and still returns
    // true; the export then reports itself cancelled.
    ReplacingFile discarded(book);
    const RecordingExport::Result atTheEnd =
        RecordingExport::WriteXlsx(Drive(), discarded, [&discarded](double f) {
            if (f >= 1.0)
                discarded.Discard();
            return true;
        });
    for (const auto& r : {atOnce, atTheEnd}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(content(), old);
        EXPECT_EQ(files(), QStringList{"drive.xlsx"});
    }

    // The owner may read only, so the replacement is refused and the error ends with the path and
    // "файл только для чтения".
    ASSERT_TRUE(QFile::setPermissions(book, QFileDevice::ReadOwner));
    const RecordingExport::Result readOnly = RecordingExport::WriteXlsx(Drive(), book);
    EXPECT_FALSE(readOnly.ok);
    EXPECT_TRUE(
        readOnly.error.endsWith(QDir::toNativeSeparators(book) + ": файл только для чтения"))
        << readOnly.error.toStdString();
    EXPECT_EQ(content(), old);
    EXPECT_EQ(files(), QStringList{"drive.xlsx"});
    // Restored so the final export can replace the file.
    ASSERT_TRUE(QFile::setPermissions(book, mine));

    const RecordingExport::Result done = RecordingExport::WriteXlsx(Drive(), book);
    ASSERT_TRUE(done.ok) << done.error.toStdString();
    // A workbook is a zip archive, whose bytes start with "PK".
    EXPECT_TRUE(content().startsWith("PK")) << "a workbook (a zip archive)";
    EXPECT_EQ(WorkbookCells(book, 1).value("A1"), "time_iso");
    EXPECT_EQ(files(), QStringList{"drive.xlsx"});
    EXPECT_EQ(QFileInfo(book).permissions() & 0x7077, mine & 0x7077);
}

TEST(RecordingExport, FailureNamesTheFile) {
    QTemporaryDir dir;
    // None of these folders exist, and the export does not create them.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/drive"));
    const struct {
        RecordingExport::Result result;
        QString file;
    } cases[] = {
        {RecordingExport::WriteXlsx(Drive(), missing + ".xlsx"), missing + ".xlsx"},
        {RecordingExport::WriteCsv(Drive(), missing + ".csv"), missing + "-engine.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result.ok);
        EXPECT_TRUE(c.result.error.startsWith(QStringLiteral("Не удалось записать ")))
            << c.result.error.toStdString();
        EXPECT_TRUE(c.result.error.contains(c.file)) << c.result.error.toStdString();
        EXPECT_TRUE(c.result.files.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(c.file));
    }
}

// A recording with no events whose header names no layout: the ADC rows carry the layout the
// engine records before them showed, as the engine rows do.
TEST(RecordingExport, AdcRowsTakeTheLayoutOfTheEngineRecordsBefore) {
    // The header names only the port, and there are no events, so the only source of the layout is
    // the engine records.
    const QByteArray euro2 = Payload(0x01, 35, {{12, 20}});
    const QByteArray adc = Payload(0x03, 11, {{1, 128}});
    QByteArray text = "Kelvo session recording 1; port COM1\n";
    for (qint64 ms : {0, 200, 400})
        text +=
            RecordingFormat::ExchangeLine(ms, {Hex("2101"), Outcome::Answer, Hex("61") + euro2});
    text += RecordingFormat::ExchangeLine(600, {Hex("2103"), Outcome::Answer, Hex("61") + adc});
    SessionRecording r;
    ASSERT_TRUE(r.Parse(text)) << r.ErrorText().toStdString();
    // The cells are variants; get_if returns nullptr unless the Нормы cell holds a QString.
    const RecordingExport::Sheet sheet = RecordingExport::AdcSheet(r);
    ASSERT_EQ(sheet.rows.size(), 1u);
    const int layoutColumn = int(kAdcCaptions.indexOf("Нормы"));
    const QString* layout = std::get_if<QString>(&sheet.rows[0][size_t(layoutColumn)]);
    ASSERT_NE(layout, nullptr) << "no layout in the ADC row";
    EXPECT_EQ(*layout, QStringLiteral("Евро-II"));
}
