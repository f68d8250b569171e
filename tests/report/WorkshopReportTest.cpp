/*
 * Checks WorkshopReports::FromRecording against hand-written recordings. It covers which sections
 * count as read, which answer wins when a page was read more than once, and the per-quantity
 * statistics and chart samples drawn from engine records. It also covers the lambda cells and the
 * alarms with their clearing times. ReportOf parses a recording and builds its report; Value finds
 * one engine row by its caption.
 */
#include "report/ReportRecordings.h"

#include "recording/SessionRecording.h"
#include "report/WorkshopReport.h"

#include <gtest/gtest.h>

namespace {

// A parse failure is reported with the parser's own message, but the report is still built from
// whatever was parsed.
WorkshopReport ReportOf(const QByteArray& text) {
    SessionRecording recording;
    EXPECT_TRUE(recording.Parse(text)) << recording.ErrorText().toStdString();
    return WorkshopReports::FromRecording(recording);
}

// Returns a pointer into r.engine, valid only while r lives unchanged, or null when no row has
// that caption.
const WorkshopReport::EngineValue* Value(const WorkshopReport& r, const QString& caption) {
    for (const auto& e : r.engine)
        if (e.caption == caption)
            return &e;
    return nullptr;
}

TEST(WorkshopReport, EveryPageRecordingFillsEverySection) {
    const WorkshopReport r = ReportOf(ReportRecordings::EveryPage());
    EXPECT_EQ(r.port, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(r.standard, QStringLiteral("Евро-II"));
    EXPECT_EQ(r.started.toString(Qt::ISODate), QStringLiteral("2026-12-13T10:15:02+03:00"));

    // Each identification row as the page shows it; a refusal and silence are the page's error.
    ASSERT_EQ(r.identification.size(), 3u);
    EXPECT_EQ(r.identification[0].caption, QStringLiteral("VIN"));
    EXPECT_EQ(r.identification[0].value, QStringLiteral("XTA21124050012345"));
    EXPECT_EQ(r.identification[1].value, QStringLiteral("--- ошибка ---"));
    EXPECT_EQ(r.identification[2].value, QStringLiteral("--- ошибка ---"));

    // The latest read that came back, not the first nor a later failed one.
    ASSERT_TRUE(r.storedRead);
    ASSERT_EQ(r.stored.size(), 1u);
    EXPECT_EQ(r.stored[0].text, QStringLiteral("P0100"));
    EXPECT_EQ(r.stored[0].description,
              QStringLiteral("Неисправность цепи датчика расхода воздуха"));

    // Last, least and greatest over the session, each from its own record.
    const auto* rpm = Value(r, QStringLiteral("Обороты двигателя"));
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->last, 1600.0);
    EXPECT_EQ(rpm->min, 800.0);
    EXPECT_EQ(rpm->max, 3000.0);
    EXPECT_EQ(rpm->count, 3);
    EXPECT_EQ(r.engineRecords, 3);

    ASSERT_TRUE(r.currentRead);
    EXPECT_EQ(r.current, QStringList{QStringLiteral("Обрыв датчика детонации")});

    ASSERT_EQ(r.charts.size(), 3u);
    ASSERT_EQ(r.charts[0].samples.size(), 3u);
    // Engine records sit at 600, 700 and 800 ms, so the second sample's 0.7 s is counted from the
    // recording's start, not from the first record.
    EXPECT_DOUBLE_EQ(r.charts[0].samples[1].seconds, 0.7);
    EXPECT_EQ(r.charts[0].samples[1].value, 3000.0);
    EXPECT_EQ(r.charts[2].samples.size(), 3u); // the oxygen sensor, in a "Евро-II" record

    ASSERT_TRUE(r.lambdaRead);
    // Only the two cells that were read are set; 0x10, never read, stays -1.
    EXPECT_EQ(r.lambda[0x00], 0x80);
    EXPECT_EQ(r.lambda[0x11], 0x9A);
    EXPECT_EQ(r.lambda[0x10], -1);

    ASSERT_EQ(r.alarms.size(), 2u);
    EXPECT_EQ(r.alarms[0].text, QStringLiteral("Температура ОЖ ≥ 105 °C"));
    EXPECT_EQ(r.alarms[0].value, QStringLiteral("106 °C"));
    ASSERT_TRUE(r.alarms[0].clearedAfter.has_value());
    // 3600 ms − 1100 ms between the alarm event and its clearing event gives 2.5 s.
    EXPECT_DOUBLE_EQ(*r.alarms[0].clearedAfter, 2.5);
    // voltage_low is raised at 3700 ms and never cleared.
    EXPECT_FALSE(r.alarms[1].clearedAfter.has_value());
}

TEST(WorkshopReport, SectionsNeverReadStayEmptyAndTheStandardComesFromTheRecord) {
    const WorkshopReport r = ReportOf(ReportRecordings::EngineOnlyRussia83());
    EXPECT_TRUE(r.identification.empty());
    EXPECT_FALSE(r.storedRead);
    EXPECT_FALSE(r.lambdaRead);
    EXPECT_TRUE(r.alarms.empty());
    EXPECT_EQ(r.standard, QStringLiteral("Россия-83"));
    // Every one of the recording's engine records is counted.
    EXPECT_EQ(r.engineRecords, 10);
    // The oxygen sensor is not in the older record: no value, no chart points.
    EXPECT_EQ(Value(r, QStringLiteral("Напряжение на датчике кислорода")), nullptr);
    ASSERT_EQ(r.charts.size(), 3u);
    // Three charts exist even when the third, the oxygen sensor's, has no points, so each chart
    // keeps its index.
    EXPECT_TRUE(r.charts[2].samples.empty());
}

TEST(WorkshopReport, NoEngineRecordsMeansNoValuesChartsOrCurrentFaults) {
    // Neither a silent nor a refused engine read counts as a record. The standard comes only from
    // records and the header, and this header names none.
    const WorkshopReport r = ReportOf("Kelvo session recording 1\n100 21 01 ! no-answer\n"
                                      "200 21 01 > 7F 21 12\n");
    EXPECT_TRUE(r.engine.empty());
    EXPECT_TRUE(r.charts.empty());
    EXPECT_FALSE(r.currentRead);
    EXPECT_TRUE(r.standard.isEmpty());
}

TEST(WorkshopReport, CodeTextIsTheTablesKey) {
    // The code is printed as four upper-case hex digits after P, so 0x0ABC becomes P0ABC.
    EXPECT_EQ(WorkshopReports::CodeText(0x0100), QStringLiteral("P0100"));
    EXPECT_EQ(WorkshopReports::CodeText(0x1102), QStringLiteral("P1102"));
    EXPECT_EQ(WorkshopReports::CodeText(0x0ABC), QStringLiteral("P0ABC"));
}

} // namespace
