#include "logs/WorkbookCells.h"
#include "support/FakePort.h"

#include "recording/RecordingExport.h"
#include "recording/SessionRecording.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace {

using Outcome = ExchangeRecord::Outcome;

// A record payload (the identifier first) of `length` bytes, zero but for {offset, value}.
QByteArray Payload(char identifier, int length, std::initializer_list<std::pair<int, int>> bytes) {
    QByteArray p(length, '\0');
    p[0] = identifier;
    for (const auto& [offset, value] : bytes)
        p[offset] = char(value);
    return p;
}

// Engine records in both layouts and a short one, ADC records, and answers that are no record.
SessionRecording Drive() {
    const QByteArray euro2 = Payload(
        0x01, 35, {{9, 130}, {10, 128}, {12, 20}, {21, 128}, {23, 0x10}, {24, 0x27}, {25, 125}});
    const QByteArray russia83 = Payload(0x01, 31, {{9, 168}, {12, 25}, {21, 0x10}, {22, 0x27}});
    const QByteArray shortRussia83 = Payload(0x01, 24, {{12, 30}});
    const QByteArray adc =
        Payload(0x03, 11, {{1, 255}, {4, 128}, {7, 0x82}, {8, 0x08}, {9, 0xFD}, {10, 0x04}});
    const QByteArray shortAdc = Payload(0x03, 5, {{1, 128}});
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
    QByteArray text = RecordingFormat::HeaderLine(RecordingHeader());
    for (const auto& l : lines)
        text += RecordingFormat::ExchangeLine(l.ms, l.x);
    SessionRecording r;
    EXPECT_TRUE(r.Parse(text)) << r.ErrorText().toStdString();
    return r;
}

const QStringList kEngineCaptions = {
    "Время, с",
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
    "Время, с",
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

QString Column(const QStringList& captions, const char* caption) {
    return ColumnName(int(captions.indexOf(QString::fromUtf8(caption))));
}

} // namespace

// One row per engine record in either layout, numbers as number cells, a missing quantity an
// empty cell; ADC records on the second sheet with the port states as 1 and 0.
TEST(RecordingExport, WorkbookCellsHoldTheDecodedRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.xlsx"));
    const RecordingExport::Result result = RecordingExport::WriteXlsx(Drive(), path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.files, QStringList{path});

    const QMap<QString, QString> engine = WorkbookCells(path, 1);
    for (int c = 0; c < kEngineCaptions.size(); ++c)
        EXPECT_EQ(engine.value(ColumnName(c) + "1"), kEngineCaptions[c]) << c;
    EXPECT_FALSE(engine.contains(ColumnName(int(kEngineCaptions.size())) + "1"));
    auto cell = [&engine](const char* caption, int row) {
        return engine.value(Column(kEngineCaptions, caption) + QString::number(row),
                            QStringLiteral("(empty)"));
    };
    const struct {
        const char* caption;
        const char* euro2;
        const char* russia83;
        const char* shortRecord;
    } expected[] = {
        {"Время, с", "<>1.502", "<>2", "<>2.5"},
        {"Температура ОЖ, °C", "<>90", "<>128", "<>-40"},
        {"Соотношение Воздух/Топливо", "<>14.7", "<>-0.34375", "<>-1"},
        {"Обороты двигателя, об/мин", "<>800", "<>1000", "<>1200"},
        {"Напряжение бортсети, V", "<>5.2", "<>5.2", "<>5.2"},
        {"Напряжение на датчике кислорода, V", "<>0.5", "(empty)", "(empty)"},
        {"Длительность импульса впрыска, мсек", "<>80", "<>80", "<>0"},
        {"Массовый расход воздуха, кг/час", "<>12.5", "<>0", "(empty)"},
        {"Путевой расход топлива, л/100км", "<>0", "<>0", "(empty)"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(cell(e.caption, 2), e.euro2) << e.caption;
        EXPECT_EQ(cell(e.caption, 3), e.russia83) << e.caption;
        EXPECT_EQ(cell(e.caption, 4), e.shortRecord) << e.caption;
    }
    // The negative answer, the silence and the cut answer are no records.
    EXPECT_FALSE(engine.contains("A5"));

    const QMap<QString, QString> adc = WorkbookCells(path, 2);
    QStringList header, first, second;
    for (int c = 0; c < kAdcCaptions.size(); ++c) {
        header << adc.value(ColumnName(c) + "1");
        first << adc.value(ColumnName(c) + "2");
        second << adc.value(ColumnName(c) + "3");
    }
    EXPECT_EQ(header, kAdcCaptions);
    EXPECT_EQ(first.join(' ').toStdString(), "<>3.25 <>4.98046875 <>0 <>0 <>0.7175 <>0 <>0 <>5 "
                                             "<>1 <>1 <>0 <>1 <>0 <>0 <>1");
    EXPECT_EQ(second.mid(0, 5).join(' '), "<>4 <>2.5 <>0 <>0 <>0");
    EXPECT_EQ(second.mid(5), QStringList(10, QString())); // bytes 5 and up are missing
    EXPECT_FALSE(adc.contains("A4"));

    const QByteArray book = WorkbookPart(path, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"Двигатель\"").toUtf8()));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"АЦП\"").toUtf8()));
}

TEST(RecordingExport, CsvFilesForScripts) {
    QTemporaryDir dir;
    const RecordingExport::Result result =
        RecordingExport::WriteCsv(Drive(), dir.filePath(QStringLiteral("drive.csv")));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString enginePath = dir.filePath(QStringLiteral("drive-engine.csv"));
    const QString adcPath = dir.filePath(QStringLiteral("drive-adc.csv"));
    EXPECT_EQ(result.files, (QStringList{enginePath, adcPath}));

    QFile adc(adcPath);
    ASSERT_TRUE(adc.open(QIODevice::ReadOnly));
    const QByteArray expectedAdc =
        "\"Время, с\",\"Код АЦП канала детонации, V\",\"Код АЦП датчика температуры ОЖ, V\","
        "\"Код АЦП ДМРВ, V\",\"Код АЦП напряжения бортсети, V\","
        "\"Код АЦП Лямбда/потенциометр СО, V\",\"Код АЦП ДПДЗ, V\","
        "Коэффициент усиления канала детонации,Управление интегратором канала детонации,"
        "Управление реле вентилятора,Управление реле бензонасоса,Управление лампой Check Engine,"
        "Управление реле кондиционера,Вход запроса кондиционера,Вход L-линии\n"
        "3.25,4.98046875,0,0,0.7175,0,0,5,1,1,0,1,0,0,1\n"
        "4,2.5,0,0,0,,,,,,,,,,\n";
    EXPECT_EQ(QString::fromUtf8(adc.readAll()), QString::fromUtf8(expectedAdc));

    QFile engine(enginePath);
    ASSERT_TRUE(engine.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = engine.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5); // header, three records, nothing after the last LF
    EXPECT_TRUE(lines[0].startsWith("\"Время, с\",\"Температура ОЖ, °C\","
                                    "Соотношение Воздух/Топливо,"));
    EXPECT_EQ(lines[2], "2,128,-0.34375,0,1000,0,0,0,0,0.5,0,0,5.2,,80,0,0,0,0");
    EXPECT_TRUE(lines[4].isEmpty());
}

TEST(RecordingExport, FailureNamesTheFile) {
    QTemporaryDir dir;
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
