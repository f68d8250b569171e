#include "DriveText.h"

#include "workbench/AnalysisPanel.h"
#include "workbench/CellTableView.h"
#include "workbench/CursorReadout.h"
#include "workbench/DriveTab.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotView.h"
#include "workbench/XyView.h"

#include "logs/ColorScale.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// 60 s of engine records every 100 ms: coolant 70 °C for the first 30 s, then 90 °C; the
// throttle 0 %, 50 % or 100 % in turns of 5 s; rpm 2000 + 40 × (record % 10).
QByteArray Drive() {
    QByteArray text = Header("; startedAt 2026-12-13T10:00:00.000+03:00");
    for (int i = 0; i < 600; ++i) {
        const int coolant = i < 300 ? 70 : 90;
        const int throttle = (i / 50) % 3 * 50;
        text += Record(
            100 * (i + 1),
            Payload(1, 35,
                    {{9, coolant + 40}, {11, throttle}, {12, 50 + i % 10}, {23, 250}, {24, 0}}));
    }
    return text;
}

class Analysis : public ::testing::Test {
protected:
    Analysis() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        path = dir.filePath(QStringLiteral("drive.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Drive());
        f.close();
        EXPECT_TRUE(tab.Open(path));
        tab.View().SetLanes({{WorkbenchChannels::IndexOf(QStringLiteral("rpm"))},
                             {WorkbenchChannels::IndexOf(QStringLiteral("coolant_temp"))}});
        tab.View().ShowAll();
        tab.Refresh();
    }
    AnalysisPanel& Panel() { return *tab.Analysis(); }
    QTemporaryDir dir;
    QString path;
    DriveTab tab;
};

QColor Blend(const QColor& over) {
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    QPainter p(&one);
    p.fillRect(QRect(0, 0, 1, 1), over);
    p.end();
    return one.pixelColor(0, 0);
}

} // namespace

// A faulty condition is refused with its position and changes nothing; a sound one shades
// what passes on the plot and is all the XY view and the readout's statistics take.
TEST_F(Analysis, TheFilterShadesThePlotAndNarrowsXyAndStatistics) {
    EXPECT_FALSE(Panel().SetCondition(QStringLiteral("coolant_temp > 80 &&")));
    EXPECT_TRUE(Panel().ConditionStatus()->text().contains(QStringLiteral("позиция 21")))
        << Panel().ConditionStatus()->text().toStdString();
    EXPECT_FALSE(Panel().Filter().Active());
    EXPECT_EQ(tab.Plot()->Picture().passed, nullptr);

    ASSERT_TRUE(Panel().SetCondition(QStringLiteral("coolant_temp > 80 && throttle == 100")));
    // From 30 s on, the throttle is 100 % from 40.1 to 45 s and from 55.1 s to the end.
    const auto& spans = Panel().Filter().Spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], (std::pair<qint64, qint64>{40100, 45100}));
    EXPECT_EQ(spans[1], (std::pair<qint64, qint64>{55100, 60001}));
    EXPECT_EQ(tab.Plot()->Picture().passed, &spans);

    QImage image(1000, 400, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        PlotPainter(tab.Plot()->Picture()).Paint(painter, image.rect());
    }
    const QRect plot = PlotPainter::PlotArea(image.rect());
    const QColor shade = Blend(QColor(60, 180, 75, 45));
    auto shaded = [&](double t) {
        const int x = int(PlotPainter::XOf(plot, tab.View(), t));
        int n = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            n += image.pixelColor(x, y) == shade ? 1 : 0;
        return n;
    };
    EXPECT_GT(shaded(42500), plot.height() / 2);
    EXPECT_EQ(shaded(20000), 0);
    EXPECT_EQ(shaded(50000), 0);

    tab.Xy()->Choose(QStringLiteral("rpm"), QStringLiteral("coolant_temp"));
    const std::vector<XyPoint>& points = tab.Xy()->Plot()->Points();
    ASSERT_EQ(points.size(), 100u);
    for (const XyPoint& p : points)
        EXPECT_EQ(p.y, 90);

    // The readout's statistics over the whole drive: only what passes.
    tab.View().cursor = 0;
    tab.View().cursor2 = 60000;
    tab.Refresh();
    const QTreeWidgetItem* coolant = tab.Readout()->List()->topLevelItem(1);
    EXPECT_EQ(coolant->text(4), QStringLiteral("90 °C"));
    Panel().SetCondition(QString());
    tab.Refresh();
    EXPECT_EQ(coolant->text(4), QStringLiteral("70 °C"));
    EXPECT_EQ(tab.Xy()->Plot()->Points().size(), 600u);
}

// The presets come the first time; a new one is refused with its position or read at the
// cursor, in drive B and over the span; the list is kept for the next window.
TEST_F(Analysis, ComputedQuantitiesAtTheCursorAndOverTheSpan) {
    QTreeWidget* list = Panel().ComputedList();
    EXPECT_EQ(list->topLevelItemCount(), int(ComputedQuantities::Presets().size()));
    EXPECT_FALSE(Panel().AddComputed(QStringLiteral("duty2 = injection_pulse * rpm /")));
    EXPECT_TRUE(Panel().DefinitionStatus()->text().contains(QStringLiteral("позиция 32")))
        << Panel().DefinitionStatus()->text().toStdString();
    ASSERT_TRUE(Panel().AddComputed(QStringLiteral("hot = coolant_temp − 80")));
    QTreeWidgetItem* hot = list->topLevelItem(list->topLevelItemCount() - 1);
    tab.View().cursor = 10000;
    tab.Refresh();
    EXPECT_EQ(hot->text(1), QStringLiteral("-10"));
    tab.View().cursor2 = 50000;
    tab.Refresh();
    EXPECT_EQ(hot->text(4), QStringLiteral("-10"));
    EXPECT_EQ(hot->text(6), QStringLiteral("10"));
    // The injector duty preset at the 100th record: 2 ms at 2360 rpm.
    const QTreeWidgetItem* duty = list->topLevelItem(2);
    EXPECT_EQ(duty->data(0, Qt::UserRole).toString(), QStringLiteral("injector_duty"));
    EXPECT_EQ(duty->text(1), QStringLiteral("3.93333333333 %"));

    ASSERT_TRUE(Panel().SetCondition(QStringLiteral("hot > 0")));
    EXPECT_EQ(hot->text(4), QStringLiteral("10"));

    QString error;
    ASSERT_TRUE(tab.Compare(path, &error));
    tab.SetComparisonOffset(25000);
    hot = list->topLevelItem(list->topLevelItemCount() - 1);
    // At 40 s drive B reads its own 15 s.
    tab.View().cursor = 40000;
    tab.Refresh();
    EXPECT_EQ(hot->text(2), QStringLiteral("-10"));
    EXPECT_EQ(hot->text(3), QStringLiteral("20"));

    AnalysisPanel again;
    EXPECT_TRUE(again.Computed().Find(QStringLiteral("hot")));
}

// rpm × throttle on the lambda table's grid: the cells coloured as the lambda table is; a
// click marks the cell's moments on the plot; the plot's span frames its cells.
TEST_F(Analysis, CellTableClickMarksAndSpanFrames) {
    CellTableView* cells = Panel().Cells();
    cells->ValueEdit()->setText(QStringLiteral("coolant_temp"));
    emit cells->ValueEdit()->editingFinished();
    QTableWidget* grid = cells->Grid();
    ASSERT_EQ(grid->rowCount(), 16);
    ASSERT_EQ(grid->columnCount(), 16);
    // rpm 2000 to 2360 lies in the sixth column (2000-2400); throttle 0, 50, 100 in rows 0,
    // 8 and 15.
    EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("80"));
    EXPECT_EQ(grid->item(15, 5)->text(), QStringLiteral("80"));
    EXPECT_EQ(grid->item(3, 5)->text(), QString());
    const Rgb middle = ColorScale::ForValue(80, 80, 80);
    EXPECT_EQ(grid->item(0, 5)->background().color(), QColor(middle.r, middle.g, middle.b));

    cells->XEdges()->setText(QStringLiteral("2000,2200,2400"));
    emit cells->XEdges()->editingFinished();
    ASSERT_EQ(grid->columnCount(), 2);
    cells->FigureBox()->setCurrentIndex(1);                     // the count
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("100")); // 2000..2160 of 200 records

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(15, 1)).center());
    ASSERT_EQ(tab.Highlight().size(), 100u);
    EXPECT_EQ(tab.Highlight().front(), 10600);

    tab.View().cursor = 100;
    tab.View().cursor2 = 600;
    tab.Refresh();
    EXPECT_EQ(cells->Highlighted(), (std::vector<int>{0, 1}));

    cells->XEdges()->setText(QStringLiteral("2000,1000"));
    emit cells->XEdges()->editingFinished();
    EXPECT_TRUE(cells->Status()->text().contains(QStringLiteral("расти")));
    QString error;
    EXPECT_FALSE(tab.SaveCellsCsv(dir.filePath(QStringLiteral("cells.csv")), &error));
}

TEST_F(Analysis, TableExportTakesComputedQuantitiesAndTheFilter) {
    ASSERT_TRUE(Panel().AddComputed(QStringLiteral("hot = coolant_temp - 80")));
    ASSERT_TRUE(Panel().SetCondition(QStringLiteral("throttle == 100 && rpm > 2300")));
    tab.View().SetRange(31000, 45000);
    const QString out = dir.filePath(QStringLiteral("table.csv"));
    QString error;
    ASSERT_TRUE(tab.SaveTableCsv(out, &error)) << error.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_TRUE(lines[0].startsWith("time_s,time_iso,rpm,coolant_temp,lambda,rpm_rate,"));
    EXPECT_TRUE(lines[0].endsWith(",hot\r"));
    // 40.1 to 45 s at 2320 and 2360 rpm: two records a second.
    EXPECT_EQ(lines.size(), 1 + 10 + 1);
    EXPECT_TRUE(lines[1].startsWith("40.900,2026-12-13T10:00:40.900+03:00,2320,90,"));
    EXPECT_TRUE(lines[1].endsWith(",10\r"));

    // The visible range's rows as they were: only what the filter lets through too.
    const QString visible = dir.filePath(QStringLiteral("visible.csv"));
    ASSERT_TRUE(tab.SaveVisibleCsv(visible, &error)) << error.toStdString();
    QFile v(visible);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = v.readAll().split('\n');
    ASSERT_EQ(rows.size(), 1 + 10 + 1);
    EXPECT_TRUE(rows[1].startsWith("40.900,")) << rows[1].toStdString();
}

// Ticked, a computed quantity takes a lane of its own under the drive's, traced across it in
// the next colour; the tick is kept.
TEST_F(Analysis, AComputedQuantityOnALaneOfItsOwn) {
    ASSERT_TRUE(Panel().AddComputed(QStringLiteral("hot = coolant_temp - 80")));
    EXPECT_TRUE(tab.Plot()->Picture().computed->empty());
    QTreeWidget* list = Panel().ComputedList();
    list->topLevelItem(list->topLevelItemCount() - 1)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(tab.Plot()->Picture().computed->size(), 1u);
    EXPECT_EQ(tab.Plot()->Picture().computed->front().name, QStringLiteral("hot"));

    QImage image(1000, 600, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        PlotPainter(tab.Plot()->Picture()).Paint(painter, image.rect());
    }
    const QRect plot = PlotPainter::PlotArea(image.rect());
    const QRect lane =
        PlotPainter::LaneRect(plot, 2, 3).adjusted(1, PlotPainter::kHeader + 1, -1, -1);
    int traced = 0;
    for (int y = lane.top(); y <= lane.bottom(); ++y)
        for (int x = lane.left(); x <= lane.right(); ++x)
            traced += image.pixelColor(x, y) == PlotPainter::TraceColour(2) ? 1 : 0;
    EXPECT_GT(traced, lane.width());
    // Two levels, -10 and 10, with the step between: the trace is in the lane's top and
    // bottom parts, not only in one row.
    auto rowHas = [&](int y) {
        for (int x = lane.left(); x <= lane.right(); ++x)
            if (image.pixelColor(x, y) == PlotPainter::TraceColour(2))
                return true;
        return false;
    };
    int rows = 0;
    for (int y = lane.top(); y <= lane.bottom(); ++y)
        rows += rowHas(y) ? 1 : 0;
    EXPECT_GT(rows, lane.height() / 2);

    // On the plot, it is in the readout too: under the drive's quantities, in its lane's colour.
    tab.View().cursor = 10000;
    tab.View().cursor2 = 50000;
    tab.Refresh();
    QTreeWidget* readout = tab.Readout()->List();
    ASSERT_EQ(readout->topLevelItemCount(), 3);
    const QTreeWidgetItem* row = readout->topLevelItem(2);
    EXPECT_TRUE(row->toolTip(0).endsWith(QStringLiteral("(hot)"))) << row->toolTip(0).toStdString();
    EXPECT_EQ(row->foreground(0).color(), PlotPainter::TraceColour(2));
    const char* expected[] = {"-10", "10", "20", "-10", nullptr, "10"};
    for (int k = 0; k < 6; ++k) {
        if (expected[k]) {
            EXPECT_EQ(row->text(k + 1), QString::fromUtf8(expected[k])) << "column " << k + 1;
        }
    }
    // Only what the filter lets through counts over the span.
    ASSERT_TRUE(Panel().SetCondition(QStringLiteral("coolant_temp > 80")));
    EXPECT_EQ(row->text(4), QStringLiteral("10"));
    EXPECT_EQ(row->text(5), QStringLiteral("10"));

    AnalysisPanel again;
    ASSERT_TRUE(again.Computed().Find(QStringLiteral("hot")));
    EXPECT_TRUE(again.Computed().Find(QStringLiteral("hot"))->shown);
}

// A computed quantity is offered in the XY view; its points follow the filter too.
TEST_F(Analysis, AComputedQuantityInTheXyView) {
    ASSERT_TRUE(Panel().AddComputed(QStringLiteral("hot = coolant_temp - 80")));
    tab.Xy()->Choose(QStringLiteral("rpm"), QStringLiteral("=hot"), QStringLiteral("=hot"));
    std::vector<XyPoint> points = tab.Xy()->Plot()->Points();
    ASSERT_EQ(points.size(), 600u);
    EXPECT_EQ(points.front().y, -10);
    EXPECT_EQ(points.front().colour, -10);
    EXPECT_EQ(points.back().y, 10);
    ASSERT_TRUE(Panel().SetCondition(QStringLiteral("hot > 0 && throttle == 100")));
    points = tab.Xy()->Plot()->Points();
    ASSERT_EQ(points.size(), 100u);
    for (const XyPoint& p : points)
        EXPECT_EQ(p.y, 10);
    // Gone from the list, it is gone from the boxes.
    ASSERT_TRUE(Panel().RemoveComputed(QStringLiteral("hot")));
    EXPECT_EQ(tab.Xy()
                  ->findChild<QComboBox*>(QStringLiteral("WorkbenchXyY"))
                  ->findData(QStringLiteral("=hot")),
              -1);
}

// A file still being written: each read values the computed quantities anew, while the list
// (and what the user selected in it) stays.
TEST_F(Analysis, AGrowingFileRevaluesAndKeepsTheList) {
    ASSERT_TRUE(Panel().AddComputed(QStringLiteral("hot = coolant_temp - 80")));
    QTreeWidget* list = Panel().ComputedList();
    QTreeWidgetItem* hot = list->topLevelItem(list->topLevelItemCount() - 1);
    list->setCurrentItem(hot);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(Record(60100, Payload(1, 35, {{9, 140}, {12, 50}})));
    }
    tab.FollowFile();
    tab.View().cursor = 60100;
    tab.Refresh();
    ASSERT_EQ(list->topLevelItem(list->topLevelItemCount() - 1), hot);
    EXPECT_EQ(list->currentItem(), hot);
    EXPECT_EQ(hot->text(1), QStringLiteral("20"));
}
