#include "DriveText.h"

#include "workbench/CellTable.h"
#include "workbench/ConditionFilter.h"
#include "workbench/DriveLoader.h"
#include "workbench/TableCsv.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// An engine record with coolant (°C), throttle (%) and rpm (a multiple of 40).
QByteArray Engine(qint64 ms, int coolant, int throttle, int rpm) {
    return Record(ms, Payload(1, 35, {{9, coolant + 40}, {11, throttle}, {12, rpm / 40}}));
}

QByteArray Adc(qint64 ms, int code) {
    return Record(ms, Payload(3, 11, {{5, code}}));
}

Expression Parse(const char* text, Expression::Kind kind = Expression::Kind::Number) {
    ExpressionError error;
    const std::optional<Expression> e = Expression::Parse(QString::fromUtf8(text), kind, &error);
    EXPECT_TRUE(e) << text << ": " << error.Text().toStdString();
    return e ? *e : Expression();
}

ConditionFilter Filter(const Drive& drive, const char* text) {
    return ConditionFilter(drive, Parse(text, Expression::Kind::Condition));
}

} // namespace

// A passing record lets through the time up to the next record, not over a loss of the link;
// a record of the other table passes by the stretch it falls in; an unknown operand fails.
TEST(ConditionFilter, LetsThroughPassingRecordsUpToTheNext) {
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(
        Header() + Engine(100, 85, 90, 2000) + Adc(150, 10) + Engine(200, 85, 90, 2000) +
        Engine(300, 70, 90, 2000) + Adc(350, 10) + Engine(400, 90, 85, 2000) +
        "#event 450 adapter-lost; reason x\n" + Adc(470, 10) + Engine(500, 90, 20, 2000) +
        Record(600, Payload(1, 10, {{9, 120}}))));
    const Drive& drive = loader.GetDrive();
    const ConditionFilter f = Filter(drive, "coolant_temp > 80 && throttle > 80");
    using Span = ConditionFilter::Span;
    EXPECT_EQ(f.Spans(), (std::vector<Span>{{100, 300}, {400, 401}}));
    std::vector<bool> adc;
    for (std::size_t row = 0; row < drive.adc.Rows(); ++row)
        adc.push_back(f.Passes(drive.adc, row));
    EXPECT_EQ(adc, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(f.PassedMs(0, 1000), 201);

    // The short record lacks the throttle: false || unknown fails, true || unknown passes.
    const ConditionFilter either = Filter(drive, "throttle > 50 || coolant_temp > 85");
    const ConditionFilter hot = Filter(drive, "!(coolant_temp <= 85) || throttle > 50");
    std::vector<bool> e, h;
    for (std::size_t row = 0; row < drive.engine.Rows(); ++row) {
        e.push_back(either.Passes(drive.engine, row));
        h.push_back(hot.Passes(drive.engine, row));
    }
    EXPECT_EQ(e, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(h, e);
    const ConditionFilter cold = Filter(drive, "throttle > 50 && coolant_temp < 0");
    EXPECT_TRUE(cold.Spans().empty());
    EXPECT_FALSE(ConditionFilter().Active());
    EXPECT_TRUE(ConditionFilter().Passes(drive.adc, 0));
}

// Count, mean, min and max per cell; a record on an inner edge goes to the upper cell, one on
// the last edge to the last; outside the edges, filtered out or without a value: nowhere.
TEST(CellTable, SumsUpEachCellAndFindsItsMoments) {
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(Header() + Engine(100, 80, 10, 800) + Engine(200, 90, 10, 1200) +
                                 Engine(300, 100, 49, 1999 / 40 * 40) + Engine(400, 70, 50, 2000) +
                                 Engine(500, 110, 100, 2000) + Engine(600, 60, 10, 4000) +
                                 Engine(700, 20, 10, 800) + Record(800, Payload(1, 9))));
    const Drive& drive = loader.GetDrive();
    QString error;
    const auto xEdges = CellTable::ParseEdges(QStringLiteral("800, 2000,3000"), &error);
    ASSERT_TRUE(xEdges) << error.toStdString();
    const std::vector<double> yEdges{0, 50, 100};
    const CellTable t(drive, Parse("rpm"), Parse("throttle"), Parse("coolant_temp"), *xEdges,
                      yEdges, Filter(drive, "coolant_temp > 30"));
    ASSERT_EQ(t.Columns(), 2);
    ASSERT_EQ(t.Rows(), 2);
    struct Expect {
        int column, row, count;
        double mean, min, max;
    };
    for (const Expect& e : {Expect{0, 0, 3, 90, 80, 100}, Expect{1, 1, 2, 90, 70, 110},
                            Expect{0, 1, 0, 0, 0, 0}, Expect{1, 0, 0, 0, 0, 0}}) {
        const CellTable::Cell& c = t.At(e.column, e.row);
        EXPECT_EQ(c.count, e.count) << e.column << ',' << e.row;
        if (e.count == 0)
            continue;
        EXPECT_DOUBLE_EQ(c.Mean(), e.mean) << e.column << ',' << e.row;
        EXPECT_EQ(c.min, e.min);
        EXPECT_EQ(c.max, e.max);
    }
    EXPECT_EQ(t.Counted(), 5);
    EXPECT_EQ(t.MeanRange(), (std::pair<double, double>{90, 90}));
    EXPECT_EQ(t.Moments(1, 1), (std::vector<qint64>{400, 500}));
    EXPECT_EQ(t.CellsIn(250, 400), (std::vector<int>{0, 3}));
    EXPECT_EQ(t.CellsIn(600, 800), std::vector<int>{});
    EXPECT_EQ(t.Csv(QStringLiteral("rpm"), QStringLiteral("throttle")),
              "rpm_from,rpm_to,throttle_from,throttle_to,count,mean,min,max\r\n"
              "800,2000,0,50,3,90,80,100\r\n"
              "2000,3000,50,100,2,90,70,110\r\n");

    // The default grid is the lambda table's 16 × 16.
    const CellTable lambda(drive, Parse("rpm"), Parse("throttle"), Parse("coolant_temp"),
                           CellTable::DefaultXEdges(), CellTable::DefaultYEdges());
    EXPECT_EQ(lambda.Columns(), 16);
    EXPECT_EQ(lambda.Rows(), 16);
    for (const char* bad : {"1", "1,x", "3,2", "", "0,,1"})
        EXPECT_FALSE(CellTable::ParseEdges(QString::fromUtf8(bad), &error)) << bad;
}

// Every line has the header's number of fields, the engine record first at a shared time,
// empty fields where a value does not exist.
TEST(TableCsv, OneLinePerRecordWithEmptyFieldsForNoValue) {
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(Header("; startedAt 2026-12-13T10:00:00.000+03:00") +
                                 Engine(100, 85, 0, 2000) + Adc(100, 128) +
                                 Engine(200, 85, 50, 2000) + Engine(300, 85, 50, 2000)));
    const Drive& drive = loader.GetDrive();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::vector<TableCsv::Column> columns{
        {QStringLiteral("rpm"), Parse("rpm")},
        {QStringLiteral("per, \"pct\""), Parse("rpm / throttle")},
        {QStringLiteral("adc_lambda"), Parse("adc_lambda")}};
    EXPECT_EQ(TableCsv::Write(buffer, drive, columns, 0, 250), 3);
    EXPECT_EQ(buffer.data(), "time_s,time_iso,rpm,\"per, \"\"pct\"\"\",adc_lambda\r\n"
                             "0.100,2026-12-13T10:00:00.100+03:00,2000,,\r\n"
                             "0.100,2026-12-13T10:00:00.100+03:00,,,2.5\r\n"
                             "0.200,2026-12-13T10:00:00.200+03:00,2000,40,\r\n");
}
