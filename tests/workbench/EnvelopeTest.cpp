/*
 * Checks three things. DecodedColumn must keep each value exactly and count the values it cannot
 * store. ColumnEnvelope must report range extremes equal to a plain scan. DrawTrace must paint a
 * one-record spike at any zoom. The column tests fill a DecodedColumn directly, while the drawing
 * test builds recording text with the DriveText helpers and loads it through
 * DriveLoader::OpenBytes. It then paints the resulting Drive onto a QImage and inspects its
 * pixels.
 */
#include "DriveText.h"

#include "workbench/DriveLoader.h"
#include "workbench/PlotPainter.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace DriveText;

TEST(DecodedColumn, KeepsEveryValueExactlyInTwoBytes) {
    DecodedColumn column;
    const std::vector<std::optional<double>> values = {
        14.7 * 129 / 256, std::nullopt, 0.1, -0.0, 0.0, 0.1, 1e300};
    for (const auto& v : values)
        column.Append(v);
    ASSERT_EQ(column.Size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(column.At(i), values[i]) << i;
    EXPECT_EQ(column.DistinctValues(), 4u); // -0.0 and 0.0 are one value
    // More distinct values than two bytes tell apart: the surplus is missing and counted.
    DecodedColumn wide;
    // This appends kMaxValues + 1 distinct values, 0 to kMaxValues. The last has no code left, so
    // it reads back as missing and Overflowed reaches 1.
    for (int i = 0; i <= int(DecodedColumn::kMaxValues); ++i)
        wide.Append(double(i));
    EXPECT_EQ(wide.At(DecodedColumn::kMaxValues - 1), double(DecodedColumn::kMaxValues - 1));
    EXPECT_EQ(wide.At(DecodedColumn::kMaxValues), std::nullopt);
    EXPECT_EQ(wide.Overflowed(), 1u);
}

TEST(ColumnEnvelope, AgreesWithAPlainScanOverAnyRange) {
    DecodedColumn column;
    // A fixed seed makes every run draw the same values and ranges, so a failing range can be
    // reproduced.
    QRandomGenerator random(7);
    std::vector<std::optional<double>> values;
    for (int i = 0; i < 5000; ++i) {
        const std::optional<double> v =
            random.bounded(10) == 0 ? std::nullopt : std::optional<double>(random.bounded(1000));
        values.push_back(v);
        column.Append(v);
    }
    ColumnEnvelope envelope;
    envelope.Update(column, 0);
    for (int k = 0; k < 500; ++k) {
        // Bounds run from 0 to 5000 inclusive, so ranges reaching the column's end and empty
        // ranges (a == b) both occur. An empty or all-missing range leaves lo at +inf and hi at
        // -inf, and MinMax must return the same.
        std::size_t a = random.bounded(5001u);
        std::size_t b = random.bounded(5001u);
        if (a > b)
            std::swap(a, b);
        float lo = std::numeric_limits<float>::infinity();
        float hi = -lo;
        for (std::size_t i = a; i < b; ++i)
            if (values[i]) {
                // The scan compares in float, the type MinMax is checked against, so exact
                // equality holds.
                lo = std::min(lo, float(*values[i]));
                hi = std::max(hi, float(*values[i]));
            }
        const auto r = envelope.MinMax(column, a, b);
        EXPECT_EQ(r.min, lo) << a << ".." << b;
        EXPECT_EQ(r.max, hi) << a << ".." << b;
    }
}

// A single record's spike among 100,000 steady ones reaches the picture whatever the zoom:
// the whole drive, a tenth, a narrow window round it, and windows with it at either edge.
TEST(SpikeVisibility, OneRecordShowsAtEveryZoom) {
    QByteArray text = Header();
    const int spikeRow = 54321;
    // Records are 100 ms apart from 100 ms. The spike row's byte 200 gives 8000 rpm against 800
    // elsewhere.
    for (int i = 0; i < 100000; ++i)
        text += Speed(100 * (i + 1), i == spikeRow ? 200 : 20); // 8000 rpm among 800
    DriveLoader loader;
    ASSERT_TRUE(loader.OpenBytes(text));
    const Drive& drive = loader.GetDrive();
    const int rpm = WorkbenchChannels::IndexOf(QStringLiteral("rpm"));
    // Spike time: 100 * 54322 = 5,432,200 ms.
    const double spikeAt = 100.0 * (spikeRow + 1);
    struct Zoom {
        const char* what;
        double from;
        double to;
    };
    const Zoom zooms[] = {
        {"whole drive", 0, 100.0 * 100001},
        {"a tenth", spikeAt - 500000, spikeAt + 500000},
        {"ten seconds", spikeAt - 5000, spikeAt + 5000},
        {"spike at the left edge", spikeAt, spikeAt + 60000},
        {"spike at the right edge", spikeAt - 60000, spikeAt},
    };
    const QRect lane(0, 0, 800, 200);
    for (const Zoom& z : zooms) {
        QImage image(lane.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        // Value axis 0 to 10,000 rpm: the spike's top is at row 199 - 8000 / 10000 * 199.
        DrawTrace(painter, lane, drive, rpm, z.from, z.to, 0, 0, 10000);
        painter.end();
        // For the whole drive this is 5,432,200 / 10,000,100 * 800 ≈ 434. With the spike at the
        // right edge it is 800, so the clamp moves it onto the last column, 799.
        const int x = std::clamp(int((spikeAt - z.from) / (z.to - z.from) * lane.width()), 0,
                                 lane.width() - 1);
        // lround(199 - 159.2) = 40.
        const int top = int(std::lround(199 - 0.8 * 199));
        bool reached = false;
        // A 3 × 3 neighbourhood tolerates one pixel of rounding in DrawTrace's mapping.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const int px = std::clamp(x + dx, 0, lane.width() - 1);
                reached = reached || image.pixelColor(px, top + dy) == Qt::black;
            }
        EXPECT_TRUE(reached) << z.what << ": nothing drawn at the spike's top, column " << x;
        // The steady line is there too, away from the spike.
        const int steady = int(std::lround(199 - 0.08 * 199));
        // Samples the half of the lane away from the spike, e.g. column 50 when the spike is at
        // 434.
        const int away = x > 400 ? 50 : 750;
        EXPECT_EQ(image.pixelColor(away, steady), Qt::black) << z.what;
    }
}
