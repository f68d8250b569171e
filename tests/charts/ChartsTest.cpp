/*
 * Drives the charts tab of the parameter-sets page against the ECU emulator, with every frame
 * written to the port recorded by a Tap so the tests can count requests. Begin connects and adds
 * one set, AddParam fills the picker and bounds and presses Add, and Tick calls the chart timer's
 * handler directly, so each call is one polling round. The tests check chart order, titles, axes
 * and stacking, one request per distinct query feeding every chart, the moving 35-point window,
 * warnings for short or refused responses, and when charts are rebuilt; a last test inspects a
 * drawn TMyChart's pixels.
 */
#include "support/AppFixture.h"
#include "support/Payloads.h"
#include "support/TapLine.h"

#include "app/KelvoApp.h"
#include "charts/MemTable.h"
#include "charts/ParamSetFiles.h"
#include "charts/ParamSetsPage.h"
#include "charts/TMyChart.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/TFConnectionLog.h"
#include "recovery/LinkConnection.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <utility>
#include <vector>

namespace {

class ChartsTest : public AppFixture {
protected:
    void Begin(EcuEmulator::Layout layout = EcuEmulator::Layout::Euro2) {
        StartWithEmulator(EcuEmulator::FastOptions(layout));
        Link().Port().SetBackendFactory(Tapped(EmulatorFactory(), tap));
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(130);
        // The new set becomes the loaded one at once, so each AddParam row lands in it.
        Find<QAction>("aVPTreeAdd")->trigger();
    }

    ParamSetsPage& Page() { return *Form().ParamSets(); }
    QWidget* Tab() { return Find<QWidget>("TabSheet2"); }
    void ShowTab(const char* name) {
        Find<QTabWidget>("PageControlVParam")->setCurrentWidget(Find<QWidget>(name));
    }
    void AddParam(int vpl_id, int min = 0, int max = 100) {
        auto* picker = Find<QComboBox>("ListBoxVParam");
        // The picker's item data holds each catalogue id as text; an id it lacks gives index -1
        // and so no selection.
        picker->setCurrentIndex(picker->findData(QString::number(vpl_id)));
        Find<QLineEdit>("MinY")->setText(QString::number(min));
        Find<QLineEdit>("MaxY")->setText(QString::number(max));
        Page().AddVParamClick();
    }
    void SetVisible(int row, bool on) {
        MemTable& t = Page().Params();
        // Visibility is stored as the strings "True" and "False", the same values the set files
        // hold.
        t.setData(t.index(row, ParamField::param_enabled), on ? "True" : "False");
    }
    void Tick() { Page().TimerLogChartsTimer(); }

    // The data of every request frame sent since the last call, as hex.
    QStringList Requests() {
        const QStringList out = tap->Requests();
        tap->written.clear();
        return out;
    }
    QStringList Titles() {
        QStringList out;
        for (const TMyChart* c : Page().Charts())
            out << c->Title();
        return out;
    }
    // "top+height" per chart in build order.
    QStringList Places() {
        QStringList out;
        for (const TMyChart* c : Page().Charts())
            out << QStringLiteral("%1+%2").arg(c->y()).arg(c->height());
        return out;
    }
    int Warnings() {
        QTreeWidget* list = app->FConnectionLog().LvDiagLog();
        int n = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            n += list->topLevelItem(i)->text(0).startsWith("[Warning]");
        return n;
    }

    std::shared_ptr<Tap> tap =
        std::make_shared<Tap>(); // the program outlives the fixture's own members
};

TEST_F(ChartsTest, ChartsStackWithTheLastVisibleRowOnTopAndShareTheHeight) {
    Begin();
    AddParam(0, -40, 120);
    AddParam(1, 100, 0);
    AddParam(2);
    AddParam(3, 0, 8000);
    // Hiding row 2 leaves three charts from rows 0, 1 and 3 in row order; row 1 has no unit, so
    // its title has no bracket.
    SetVisible(2, false);
    ShowTab("TabSheet2");
    EXPECT_TRUE(Page().ChartsTabActive());

    ASSERT_EQ(Page().Charts().size(), 3u);
    EXPECT_EQ(Titles(), (QStringList{"Температура ОЖ (град.)", "Соотношение воздух/топливо - СО",
                                     "Скорость вращения двигателя (об/мин)"}));
    const auto& charts = Page().Charts();
    EXPECT_EQ(charts[0]->param_id, 0);
    EXPECT_EQ(charts[2]->param_query, "#$21#1");
    EXPECT_EQ(std::make_pair(charts[0]->ValueAxisMinimum(), charts[0]->ValueAxisMaximum()),
              std::make_pair(-40.0, 120.0));
    // Bounds entered the wrong way round still give an axis from the smaller to the larger.
    EXPECT_EQ(std::make_pair(charts[1]->ValueAxisMinimum(), charts[1]->ValueAxisMaximum()),
              std::make_pair(0.0, 100.0));

    Tab()->resize(500, 100);
    // The tab's 100 pixels split three ways as 33 each, the leftover pixel unused, with the first
    // chart lowest: row 0 at 66, row 3 at 0. Four charts in 300 pixels get 75 each.
    EXPECT_EQ(Places(), (QStringList{"66+33", "33+33", "0+33"}));
    for (const TMyChart* c : charts)
        EXPECT_EQ(c->width(), 500);

    // Edits on the sets tab reach the charts at the next build.
    ShowTab("TabSheet1");
    SetVisible(2, true);
    ShowTab("TabSheet2");
    ASSERT_EQ(Page().Charts().size(), 4u);
    EXPECT_EQ(Page().ChartCount(), 4);
    Tab()->resize(500, 300);
    EXPECT_EQ(Places(), (QStringList{"225+75", "150+75", "75+75", "0+75"}));
}

TEST_F(ChartsTest, EachTickSendsEveryDistinctRequestOnceAndFeedsEveryChart) {
    Begin();
    // Id 0 twice and ADC ids 18 and 24 mixed with engine ids, yet the queries are listed once
    // each, in order of first use.
    for (const int id : {0, 18, 3, 0, 24})
        AddParam(id);
    ShowTab("TabSheet2");
    EXPECT_EQ(Page().ChartQueries(), (QStringList{"#$21#1", "#$21#$03"}));

    ecu->SetEngineRecordOverride(EngineRecordPayload(35, {{9, 0x50}, {12, 25}}));
    ecu->SetAdcRecordOverride(AdcRecordPayload(11, {{1, 128}, {9, 0xFF}}));
    tap->written.clear();
    Tick();
    // Five charts but two frames: each distinct query is sent once per tick.
    EXPECT_EQ(Requests(), (QStringList{"21 01", "21 03"}));
    ecu->SetEngineRecordOverride(EngineRecordPayload(35, {{9, 0x32}, {12, 50}}));
    Tick();
    EXPECT_EQ(Requests(), (QStringList{"21 01", "21 03"}));

    // Per chart: id 0 is offset 9 less 40 (0x50 gives 40, 0x32 gives 10), id 18 is ADC offset 1
    // times 5/256 (128 gives 2.5), id 3 is offset 12 times 40 (25 gives 1000, 50 gives 2000), and
    // id 24 reads 7 from 0xFF; the second id 0 chart gets the same points.
    const std::vector<std::vector<double>> expected = {
        {40, 10}, {2.5, 2.5}, {1000, 2000}, {40, 10}, {7, 7}};
    const auto& charts = Page().Charts();
    ASSERT_EQ(charts.size(), expected.size());
    for (std::size_t i = 0; i < charts.size(); ++i) {
        ASSERT_EQ(charts[i]->PointCount(), 2) << i;
        EXPECT_DOUBLE_EQ(charts[i]->PointValue(0), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(charts[i]->PointValue(1), expected[i][1]) << i;
    }
    EXPECT_EQ(Warnings(), 0);
}

TEST_F(ChartsTest, TheWindowMovesFromThe36thPointAndKeepsEveryPoint) {
    Begin();
    AddParam(3, 0, 8000);
    ShowTab("TabSheet2");
    TMyChart* chart = Page().Charts().at(0);
    for (int i = 0; i < 35; ++i)
        Tick();
    // 35 ticks give points 0 to 34 on an automatic axis; the 36th fixes a window over the last 35
    // positions, 1 to 35, each later tick slides it by one, and the series keeps all 40 points.
    EXPECT_TRUE(chart->BottomAxisAutomatic());
    EXPECT_EQ(std::make_pair(chart->BottomAxisMinimum(), chart->BottomAxisMaximum()),
              std::make_pair(0.0, 34.0));
    Tick();
    EXPECT_FALSE(chart->BottomAxisAutomatic());
    EXPECT_EQ(std::make_pair(chart->BottomAxisMinimum(), chart->BottomAxisMaximum()),
              std::make_pair(1.0, 35.0));
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(std::make_pair(chart->BottomAxisMinimum(), chart->BottomAxisMaximum()),
              std::make_pair(5.0, 39.0));
    EXPECT_EQ(chart->PointCount(), 40);
}

TEST_F(ChartsTest, AResponseTooShortForAChartAddsNoPointAndOneWarning) {
    Begin();
    for (const int id : {0, 13, 18})
        AddParam(id);
    ShowTab("TabSheet2");
    const auto& charts = Page().Charts();

    // Ten bytes hold the coolant temperature but not the injection pulse.
    ecu->SetEngineRecordOverride(EngineRecordPayload(10, {{9, 0x50}}));
    Tick();
    EXPECT_EQ(charts[0]->PointCount(), 1);
    EXPECT_EQ(charts[1]->PointCount(), 0);
    EXPECT_EQ(charts[2]->PointCount(), 1);
    EXPECT_EQ(Warnings(), 1);

    // A refused request is an empty response for each of its charts.
    ecu->RejectRequest(QByteArray::fromHex("2103"));
    Tick();
    // The engine override stays in force, so chart 0 gains a point and chart 1 fails again; the
    // refused ADC request costs chart 2 its point too, two more warnings for three in all.
    EXPECT_EQ(charts[0]->PointCount(), 2);
    EXPECT_EQ(charts[1]->PointCount(), 0);
    EXPECT_EQ(charts[2]->PointCount(), 1);
    EXPECT_EQ(Warnings(), 3);
}

TEST_F(ChartsTest, TheRussia83LayoutFollowsTheFlagSetAtConnection) {
    Begin(EcuEmulator::Layout::Russia83);
    ASSERT_TRUE(Link().State().IsRussia83);
    AddParam(12);
    AddParam(13);
    ShowTab("TabSheet2");
    ecu->SetEngineRecordOverride(EngineRecordPayload(31, {{21, 0x10}, {22, 0x27}}));
    Tick();
    // Under Russia-83 channel 12 is 0, and channel 13 reads offsets 21-22: 0x2710 = 10000, over
    // 125, is 80.
    EXPECT_DOUBLE_EQ(Page().Charts()[0]->PointValue(0), 0.0);
    EXPECT_DOUBLE_EQ(Page().Charts()[1]->PointValue(0), 80.0);
}

TEST_F(ChartsTest, SetsWithoutVisibleRowsOrWithManyChartEveryVisibleRow) {
    Begin();
    AddParam(0);
    SetVisible(0, false);
    ShowTab("TabSheet2");
    EXPECT_TRUE(Page().Charts().empty());
    EXPECT_EQ(Page().ChartQueryCount(), 0);
    tap->written.clear();
    Tick();
    EXPECT_TRUE(Requests().isEmpty());

    ShowTab("TabSheet1");
    // Row 0 stays hidden, so 24 rows give 23 charts, 460 pixels over 23 give 20 each, and both
    // requests are sent since ids 18 to 22 use the 21 03 query.
    for (int i = 0; i < 23; ++i)
        AddParam(i);
    ShowTab("TabSheet2");
    ASSERT_EQ(Page().Charts().size(), 23u);
    Tab()->resize(400, 460);
    Tick();
    EXPECT_EQ(Requests().size(), 2);
    for (const TMyChart* c : Page().Charts()) {
        EXPECT_EQ(c->PointCount(), 1) << c->param_id;
        EXPECT_EQ(c->height(), 20);
    }
    EXPECT_EQ(Page().Charts().back()->y(), 0);
}

TEST_F(ChartsTest, ChartsAreRebuiltOnlyWhenTheirTabBecomesActive) {
    Begin();
    AddParam(3, 0, 8000);
    ShowTab("TabSheet2");
    TMyChart* chart = Page().Charts().at(0);
    for (int i = 0; i < 3; ++i)
        Tick();

    // Another page: the tab stays active, the tick does nothing.
    Form().dxSideBarItemClick(20);
    EXPECT_TRUE(Page().ChartsTabActive());
    tap->written.clear();
    Tick();
    EXPECT_TRUE(Requests().isEmpty());
    Form().dxSideBarItemClick(130);
    // Coming back to the page keeps the same chart object and its three points, so the next tick
    // makes four.
    ASSERT_EQ(Page().Charts().at(0), chart);
    Tick();
    EXPECT_EQ(chart->PointCount(), 4);

    // Leaving and re-entering the charts tab rebuilds every chart, dropping the points collected.
    ShowTab("TabSheet1");
    ShowTab("TabSheet2");
    ASSERT_EQ(Page().Charts().size(), 1u);
    EXPECT_EQ(Page().Charts()[0]->PointCount(), 0);
}

// Where the pure red line's pixels are in a grabbed chart: the first and last rows holding one.
std::pair<int, int> RedRows(const QImage& image) {
    // first stays -1 when no row holds pure red; the break moves on to the next row once a row is
    // known to hold some.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 0)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST(TMyChartTest, DrawsTheLineInsideItsAxisUnderALeftAlignedTitle) {
    auto chartAt = [](double value) {
        auto chart = std::make_unique<TMyChart>();
        chart->resize(600, 200);
        chart->SetTitle("Температура ОЖ (град.)");
        // The axis is given high bound first; a value of 1000 lies outside it and must leave no
        // red pixel.
        chart->SetValueAxis(100, 0);
        for (int i = 0; i < 10; ++i)
            chart->AddPoint(value);
        return chart;
    };
    const auto low = RedRows(chartAt(25)->grab().toImage());
    const auto high = RedRows(chartAt(75)->grab().toImage());
    ASSERT_GE(low.first, 0);
    ASSERT_GE(high.first, 0);
    EXPECT_LE(low.second - low.first, 2) << "a flat line two pixels wide";
    EXPECT_GT(low.first, high.first + 40) << "higher values are drawn higher";
    EXPECT_EQ(RedRows(chartAt(1000)->grab().toImage()).first, -1) << "clipped to the axis";

    // The title's first dark pixel is at the left edge, not centred.
    const QImage image = chartAt(50)->grab().toImage();
    int left = image.width();
    // Only the top 24 rows are searched for the title; the leftmost pixel darker than grey 80 must
    // lie within 20 pixels of the left edge.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80) {
                left = std::min(left, x);
                break;
            }
    EXPECT_LT(left, 20);
}

} // namespace
