#include "DriveText.h"

#include "workbench/DriveLoader.h"
#include "workbench/PictureExport.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"
#include "workbench/XyView.h"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Engine records every 100 ms for a minute, each byte of the record wandering on its own.
QByteArray Wandering(const char* header = "; startedAt 2026-12-13T13:39:00.000+03:00") {
    QByteArray text = Header(header);
    for (int i = 0; i < 600; ++i) {
        Bytes bytes;
        for (int offset = 3; offset < 35; ++offset)
            bytes.push_back({offset, (i * (offset % 7 + 1) + offset * 13) % 200 + 20});
        text += Record(100 * (i + 1), Payload(1, 35, bytes));
    }
    return text;
}

} // namespace

// With eleven lanes in 1000 pixels every lane's value axis still has its numbers, in the
// window and in the exported picture alike (both are drawn by the same painter).
TEST(PlotText, EveryLaneKeepsItsValueAxisNumbers) {
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(Wandering()));
    const Drive& drive = loader.GetDrive();
    std::vector<PlotViewState::Lane> lanes;
    for (int c = 0; c < int(WorkbenchChannels::All().size()) && lanes.size() < 11; ++c)
        if (drive.Has(c) && !WorkbenchChannels::All()[std::size_t(c)].IsFlag())
            lanes.push_back({c});
    ASSERT_EQ(lanes.size(), 11u);
    PlotViewState view;
    view.SetLanes(lanes);
    view.SetExtent(double(drive.EndMs()));
    PlotPicture picture;
    picture.drive = &drive;
    picture.view = &view;
    const QImage image = PictureExport::Render(picture, QSize(1600, 1000));
    const QRect plot = PlotPainter::PlotArea(image.rect());
    for (int lane = 0; lane < 11; ++lane) {
        const QRect traces =
            PlotPainter::LaneRect(plot, lane, 11).adjusted(0, PlotPainter::kHeader, 0, 0);
        int inked = 0;
        for (int y = traces.top(); y <= traces.bottom(); ++y)
            for (int x = 0; x < PlotPainter::kLeft - 4; ++x)
                inked += image.pixelColor(x, y).lightness() < 160 ? 1 : 0;
        EXPECT_GT(inked, 20) << "lane " << lane << " has no numbers";
    }
}

// Sixteen quantities on view get sixteen colours, and more still differ; the brush is none.
TEST(PlotText, ColoursDoNotRepeatAndTheBrushHasItsOwn) {
    QSet<QRgb> seen;
    for (int k = 0; k < 24; ++k) {
        const QColor c = PlotPainter::TraceColour(k);
        EXPECT_FALSE(seen.contains(c.rgb())) << "colour " << k << " repeats";
        seen.insert(c.rgb());
        EXPECT_NE(c.rgb(), XyPlot::BrushedColour().rgb()) << k;
    }
}

// Labels of events a few seconds apart take rows of their own; one that would pass the right
// edge goes to the left of its line.
TEST(PlotText, LabelsNeverOverprintNorPassTheEdge) {
    const struct {
        std::vector<std::pair<double, double>> labels;
        std::vector<int> rows;
    } cases[] = {
        {{{0, 80}, {100, 80}, {200, 80}}, {0, 0, 0}},
        {{{0, 80}, {20, 80}, {40, 80}}, {0, 1, 2}},
        {{{0, 80}, {20, 80}, {40, 80}, {60, 80}}, {0, 1, 2, -1}},
        {{{0, 80}, {20, 80}, {90, 30}}, {0, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlotPainter::LabelRows(c.labels, 3), c.rows);
    EXPECT_EQ(PlotPainter::LabelLeft(100, 50, 1000), 103);
    EXPECT_EQ(PlotPainter::LabelLeft(980, 50, 1000), 927);
}

// After a join the recorded clock's ticks are round times of the later recording's own clock,
// not the timeline's round times read on it ("13:39:59").
TEST(PlotText, WallClockTicksAreRoundInEveryJoinedRecording) {
    DriveLoader loader;
    ASSERT_TRUE(
        loader.OpenBytes(Wandering() + Wandering("; startedAt 2026-12-13T13:40:00.000+03:00")));
    const Drive& drive = loader.GetDrive();
    ASSERT_EQ(drive.segments.size(), 2u);
    ASSERT_EQ(drive.segments[1].timelineStartMs, 60001);
    const std::vector<PlotPainter::Tick> ticks =
        PlotPainter::WallTicks(drive, 0, double(drive.EndMs()), 10000, false);
    QStringList texts;
    for (const PlotPainter::Tick& t : ticks) {
        texts << t.text;
        EXPECT_TRUE(t.text.endsWith(QLatin1Char('0'))) << t.text.toStdString();
        EXPECT_EQ(drive.WallClock(t.timeMs).toString(QStringLiteral("HH:mm:ss")), t.text);
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("13:40:00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("13:40:50")));
    EXPECT_FALSE(texts.contains(QStringLiteral("13:39:59")));
}

// The XY view says what its colours stand for: a bar from the highest (red, top) to the
// lowest (blue, foot); brushed points are drawn in the brush's own colour.
TEST(PlotText, TheXyViewHasAColourLegendAndADistinctBrush) {
    XyPlot plot;
    plot.resize(400, 300);
    std::vector<XyPoint> points;
    for (int i = 0; i < 100; ++i)
        points.push_back({double(i), double(i % 10), double(i * 100), qint64(i * 100)});
    plot.SetPoints(points, QStringLiteral("X"), QStringLiteral("Y"));
    plot.BrushArea(QRectF(QPointF(0, 0), QPointF(100, 10)));
    const QImage image = plot.grab().toImage();
    const QRect bar = plot.LegendRect();
    ASSERT_TRUE(image.rect().contains(bar));
    const QColor top = image.pixelColor(bar.center().x(), bar.top());
    const QColor foot = image.pixelColor(bar.center().x(), bar.bottom());
    EXPECT_LT(top.hsvHue(), 20) << top.name().toStdString();
    EXPECT_GT(foot.hsvHue(), 220) << foot.name().toStdString();
    int brushed = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < bar.left() - 8; ++x)
            brushed += image.pixel(x, y) == XyPlot::BrushedColour().rgb() ? 1 : 0;
    EXPECT_GT(brushed, 100);
}
