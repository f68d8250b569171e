/*
 * Exercises the workbench's data layer without any window. It reads values at a cursor, including
 * inside gaps, steps record by record, and takes statistics over a span. It also checks lane
 * layout written as text, the view's follow, zoom and pan rules, XY pairing and brushing, the
 * markers file beside a recording, and CSV export of a range. Most cases load the same five-record
 * recording through Small, so their expected numbers trace back to those records. Each test builds
 * its own loader and view, so nothing carries over between tests.
 */
#include "DriveText.h"

#include "support/ListText.h"

#include "workbench/CursorReadout.h"
#include "workbench/DriveLoader.h"
#include "workbench/Expression.h"
#include "workbench/ExpressionSeries.h"
#include "workbench/MarkersFile.h"
#include "workbench/PlotViewState.h"
#include "workbench/RangeCsv.h"
#include "workbench/XyPoints.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Turns a quantity's name into the index that Drive, PlotViewState, XyPoints and RangeCsv take
// here.
int Channel(const char* name) {
    return WorkbenchChannels::IndexOf(QLatin1String(name));
}

// Engine records at 1000, 2000 and 3000 ms (800, 1200, 2000 rpm), ADC records at 1500 and
// 6000 ms (air-flow sensor 1.25 V and 2.5 V).
const Drive& Small(DriveLoader& loader) {
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void, and this one returns a reference. Speed's second argument is a fortieth of the engine
    // speed: 20, 30 and 50 give 800, 1200 and 2000 rpm.
    EXPECT_TRUE(loader.OpenBytes(Header() + Speed(1000, 20) +
                                 Record(1500, Payload(3, 11, {{3, 64}})) + Speed(2000, 30) +
                                 Speed(3000, 50) + Record(6000, Payload(3, 11, {{3, 128}}))));
    return loader.GetDrive();
}

// The fields of one CSV line as a spreadsheet counts them (commas inside quotes are text).
int FieldCount(const QByteArray& line) {
    // Starts at one because n separating commas make n + 1 fields. A quote flips the quoted state,
    // so the header's "Время, с" counts as one field. A doubled quote inside quotes flips twice
    // and changes nothing.
    int fields = 1;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            ++fields;
    }
    return fields;
}

} // namespace

// Each quantity is read from its own kind of record. So adc_maf at 5999 still shows the 1500 ms
// value, although engine records lie between. A time after the last record (9000) keeps the last
// value, because no gap follows it.
TEST(Cursor, ReadsTheRecordAtOrBeforeItAtRecordBoundaries) {
    DriveLoader loader;
    const Drive& drive = Small(loader);
    const int rpm = Channel("rpm");
    const int adcMaf = Channel("adc_maf");
    struct Case {
        int channel;
        qint64 at;
        std::optional<double> value;
    };
    const Case cases[] = {
        {rpm, 999, std::nullopt}, {rpm, 1000, 800},
        {rpm, 1999, 800},         {rpm, 2000, 1200},
        {rpm, 2001, 1200},        {rpm, 3000, 2000},
        {rpm, 9000, 2000},        {adcMaf, 1499, std::nullopt},
        {adcMaf, 1500, 1.25},     {adcMaf, 5999, 1.25},
        {adcMaf, 6000, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drive.ValueAt(c.channel, c.at), c.value) << c.channel << " at " << c.at;
}

// In a gap (the adapter lost for three minutes, the session closed, the recording paused) the
// cursor reads no value: not the last one before the gap.
TEST(Cursor, ReadsNoValueInAGap) {
    // A gap opens at adapter-lost, disconnected or recording-paused, and does not close at the
    // matching event. It closes only at the first record after reconnected, connected or
    // recording-resumed. Times 182500 and 210000 have no value, while 183000 and 201000 do.
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(
        Header() + Speed(1000, 71) + "#event 2000 adapter-lost; reason Адаптер пропал\n" +
        "#event 182000 reconnected; port ttyUSB0\n" + Speed(183000, 30) +
        "#event 190000 disconnected\n" + "#event 200000 connected\n" + Speed(201000, 40) +
        "#event 202000 recording-paused\n" + "#event 210000 recording-resumed\n" +
        // A record written just after the loss was seen is still in the gap.
        "#event 220000 adapter-lost\n" + Speed(221000, 50)));
    const Drive& drive = loader.GetDrive();
    const int rpm = Channel("rpm");
    // The 71 * 40 = 2840 rpm record at 1000 ms holds until 1999. At 2000 it is cut off by the
    // loss, not carried through the three-minute gap.
    const struct {
        qint64 at;
        std::optional<double> value;
    } cases[] = {
        {1500, 2840},           {1999, 2840},
        {2000, std::nullopt},   {92000, std::nullopt},
        {181999, std::nullopt}, {182500, std::nullopt}, // back, but no record yet
        {183000, 1200},         {189999, 1200},
        {195000, std::nullopt}, {200500, std::nullopt},
        {201000, 1600},         {205000, std::nullopt},
        {210000, std::nullopt}, {221000, std::nullopt},
        {222000, std::nullopt},
    };
    // A computed quantity reads the gaps by the same rule: no value where the cursor has none.
    ExpressionError error;
    const std::optional<Expression> doubled =
        Expression::Parse(QStringLiteral("rpm * 2"), Expression::Kind::Number, &error);
    ASSERT_TRUE(doubled) << error.message.toStdString();
    // The series is evaluated once over the whole drive and then read like a channel. So 2840 rpm
    // reads 5680 and every gap time reads nullopt.
    const ExpressionSeries series = ExpressionSeries::Evaluate(drive, *doubled);
    for (const auto& c : cases) {
        EXPECT_EQ(drive.ValueAt(rpm, c.at), c.value) << "at " << c.at;
        EXPECT_EQ(series.ValueAt(drive, c.at),
                  c.value ? std::optional<double>(2 * *c.value) : std::nullopt)
            << "computed, at " << c.at;
    }
}

// The span's mean reads as a measurement, not as a sum's twelve digits: one decimal more than
// its min and max show, three at most, with the unit.
TEST(Cursor, TheMeanIsShownToAMeaningfulPrecision) {
    // Judging by the cases, a whole mean such as 1220 keeps no decimals. The air-fuel case shows
    // the three-decimal cap, with no unit in its expected text.
    const auto& all = WorkbenchChannels::All();
    const struct {
        const char* channel;
        SpanStats stats;
        const char* text;
    } cases[] = {
        {"rpm", {3, 1440, 2755.0830555555, 4040}, "2755.1 об/мин"},
        {"rpm", {3, 1160, 1220, 1280}, "1220 об/мин"},
        {"air_fuel", {5, 14.240625, 14.6967569444, 15.101953125}, "14.697"},
        {"throttle", {9, 0, 44.8239202657, 99}, "44.8 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorReadout::MeanText(all[std::size_t(Channel(c.channel))], c.stats),
                  QString::fromUtf8(c.text))
            << c.channel;
}

// StepFrom moves to the nearest record of any listed quantity in the given direction and never
// stays on the starting time. With rpm alone, the ADC record at 1500 is skipped.
TEST(Cursor, StepsRecordByRecordThroughTheQuantitiesOnView) {
    DriveLoader loader;
    const Drive& drive = Small(loader);
    const std::vector<int> engineOnly = {Channel("rpm")};
    const std::vector<int> both = {Channel("rpm"), Channel("adc_maf")};
    EXPECT_EQ(drive.StepFrom(1000, 1, engineOnly), 2000);
    EXPECT_EQ(drive.StepFrom(1000, 1, both), 1500);
    EXPECT_EQ(drive.StepFrom(1500, 1, both), 2000);
    EXPECT_EQ(drive.StepFrom(3000, 1, both), 6000);
    // Nothing follows the last record (6000) and nothing precedes the first (1000): stepping past
    // either end yields nullopt, not the end itself.
    EXPECT_EQ(drive.StepFrom(6000, 1, both), std::nullopt);
    EXPECT_EQ(drive.StepFrom(2000, -1, both), 1500);
    EXPECT_EQ(drive.StepFrom(1000, -1, both), std::nullopt);
}

// The bounds are given in reverse (3000, 1000) and still cover all three records, so the two
// cursors may be in either order.
TEST(Cursor, SpanStatisticsCoverTheRecordsBetweenTheCursors) {
    DriveLoader loader;
    const Drive& drive = Small(loader);
    // 800, 1200, 2000 rpm: mean 4000 / 3.
    const SpanStats all = drive.Stats(Channel("rpm"), 3000, 1000);
    EXPECT_EQ(all.count, 3);
    EXPECT_EQ(all.min, 800);
    EXPECT_EQ(all.max, 2000);
    EXPECT_DOUBLE_EQ(all.mean, 4000.0 / 3);
    // Both bounds are inclusive only of records inside them: 1001..2999 leaves just the 2000 ms
    // record, 1200 rpm.
    const SpanStats inner = drive.Stats(Channel("rpm"), 1001, 2999);
    EXPECT_EQ(inner.count, 1);
    EXPECT_EQ(inner.min, 1200);
}

// In LanesText, commas separate lanes and a plus joins quantities drawn in one lane. ShareLane
// moves a quantity into a lane whose quantity has the same unit. It returns false, changing
// nothing, when no such lane exists.
TEST(PlotViewState, LanesShareByUnitAndRoundTripAsText) {
    PlotViewState view;
    view.Add(Channel("rpm"));
    view.Add(Channel("coolant_temp"));
    view.Add(Channel("idle_rpm"));
    EXPECT_EQ(view.LanesText(), QStringLiteral("rpm,coolant_temp,idle_rpm"));
    EXPECT_TRUE(view.ShareLane(Channel("idle_rpm")));
    EXPECT_EQ(view.LanesText(), QStringLiteral("rpm+idle_rpm,coolant_temp"));
    // No other lane in degrees: it stays where it is.
    EXPECT_FALSE(view.ShareLane(Channel("coolant_temp")));
    // OwnLane takes rpm out into a new lane at the end. idle_rpm stays in the first lane alone.
    view.OwnLane(Channel("rpm"));
    EXPECT_EQ(view.LanesText(), QStringLiteral("idle_rpm,coolant_temp,rpm"));
    view.Remove(Channel("coolant_temp"));
    EXPECT_EQ(view.LanesText(), QStringLiteral("idle_rpm,rpm"));
    QStringList unknown;
    // Spaces around names are trimmed. An unknown name is reported in the list and left out of the
    // lanes, without failing the rest.
    const auto lanes = PlotViewState::ParseLanes(QStringLiteral("rpm+maf, nope ,speed"), &unknown);
    EXPECT_EQ(unknown, QStringList{QStringLiteral("nope")});
    PlotViewState parsed;
    parsed.SetLanes(lanes);
    EXPECT_EQ(parsed.LanesText(), QStringLiteral("rpm+maf,speed"));
}

// While following, each SetExtent moves To to the new end. Any zoom or pan stops following. Pan
// and zoom are clamped to 0..extent and to a span of at least kMinSpanMs.
TEST(PlotViewState, FollowsTheEndUntilZoomedAndStaysWithinTheDrive) {
    PlotViewState view;
    view.SetExtent(10000);
    EXPECT_EQ(view.From(), 0);
    EXPECT_EQ(view.To(), 10000);
    view.SetExtent(20000);
    EXPECT_EQ(view.To(), 20000);
    view.ZoomAt(5000, 0.5); // 10 s wide, 5 s stays where it was (a quarter in)
    EXPECT_FALSE(view.Following());
    EXPECT_DOUBLE_EQ(view.From(), 2500);
    EXPECT_DOUBLE_EQ(view.To(), 12500);
    // No longer following, the view keeps 2500..12500 when the drive grows.
    view.SetExtent(30000);
    EXPECT_DOUBLE_EQ(view.To(), 12500);
    // The pan far beyond the end is clamped. The 10000 ms width is kept, so the view ends at 30000
    // and starts at 20000.
    view.Pan(100000);
    EXPECT_DOUBLE_EQ(view.To(), 30000);
    EXPECT_DOUBLE_EQ(view.From(), 20000);
    view.ZoomAt(0, 1e-9);
    EXPECT_DOUBLE_EQ(view.Span(), PlotViewState::kMinSpanMs);
    view.ShowAll();
    EXPECT_TRUE(view.Following());
    view.SetExtent(40000);
    EXPECT_EQ(view.To(), 40000);
}

TEST(XyPoints, PairsAcrossRecordKindsAndBrushesByArea) {
    DriveLoader loader;
    const Drive& drive = Small(loader);
    // x: rpm (engine), y: the air-flow sensor (ADC), partnered by its latest record within 2 s.
    const auto points = XyPoints::Build(drive, Channel("rpm"), Channel("adc_maf"), -1, 0, 10000);
    // Each y partner is the latest ADC record at most 2 s before the engine record. The 3000 ms
    // point is also partnered with 1.25 V from 1500 ms, 1500 ms earlier, since 6000 lies in its
    // future.
    ASSERT_EQ(points.size(), 2u); // 1000 ms has no ADC record yet
    EXPECT_EQ(points[0].x, 1200);
    EXPECT_EQ(points[0].y, 1.25);
    EXPECT_EQ(points[0].timeMs, 2000);
    EXPECT_EQ(points[1].x, 2000);
    EXPECT_EQ(points[1].colour, 3000); // coloured by time
    // The visible range limits the points.
    EXPECT_EQ(XyPoints::Build(drive, Channel("rpm"), Channel("adc_maf"), -1, 2500, 10000).size(),
              1u);
    // The rectangle spans x 1000..1500 and y 0..5. Only the 1200 rpm point falls inside, and
    // brushing returns that point's time rather than its index.
    const std::vector<qint64> brushed = XyPoints::Brush(points, QRectF(1000, 0, 500, 5));
    EXPECT_EQ(brushed, std::vector<qint64>{2000});
}

// A missing markers file loads as an empty list rather than an error.
TEST(MarkersFile, KeepsMarkersBesideTheRecording) {
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("drive.txt"));
    EXPECT_EQ(MarkersFile::PathFor(recording), recording + QStringLiteral(".markers"));
    const std::vector<DriveMarker> markers = {{0, 1500, QStringLiteral("рывок на 3-й")},
                                              {1, 20, QStringLiteral("после ремонта\nи мойки")}};
    ASSERT_TRUE(MarkersFile::Save(MarkersFile::PathFor(recording), markers));
    const std::vector<DriveMarker> read = MarkersFile::Load(MarkersFile::PathFor(recording));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], markers[0]);
    // A line break in a note comes back as a space. One text line holds one marker.
    EXPECT_EQ(read[1].note, QStringLiteral("после ремонта и мойки")); // one line a marker
    EXPECT_TRUE(MarkersFile::Load(dir.filePath(QStringLiteral("none.markers"))).empty());
}

// Both ends of the range are inclusive. Rows merge both record kinds in time order, and each
// leaves the other kind's column empty. Names and units containing commas are quoted. The wall
// time is the header's start time plus the row's milliseconds.
TEST(RangeCsv, WritesTheRowsOfTheRangeInTimeOrder) {
    DriveLoader loader;
    const Drive& drive = Small(loader);
    const QByteArray csv = RangeCsv::Text(drive, {Channel("rpm"), Channel("adc_maf")}, 1500, 3000);
    EXPECT_EQ(csv, QByteArray("\"Время, с\",Время записи,\"Обороты двигателя, об/мин\",\"Код АЦП "
                              "ДМРВ, V\"\n"
                              "1.500,2026-12-13T10:15:03.500,,1.25\n"
                              "2.000,2026-12-13T10:15:04.000,1200,\n"
                              "3.000,2026-12-13T10:15:05.000,2000,\n"));
    // trimmed drops the final newline, so split yields no empty last line that would count one
    // field.
    const QList<QByteArray> lines = csv.trimmed().split('\n');
    for (const QByteArray& line : lines)
        EXPECT_EQ(FieldCount(line), 4) << line.toStdString();
}
