// Which layer draws the workbench's plot: the charts library (QtCharts), QCustomPlot (when its
// package is installed) or our own painter over the decoded columns' envelopes. Each redraws
// 8 quantities of a 10-hour drive (360,000 records each) on a 1600 x 900 picture after the
// same zooms and pans; the figures are medians and ratios to our painter.
#include "bench/WorkbenchBenchData.h"

#include "workbench/DriveLoader.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef KELVO_BENCH_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

namespace {

const char* const kEight[] = {"rpm",   "coolant_temp", "throttle", "maf", "ignition_advance",
                              "speed", "adc_maf",      "knock"};
const QSize kSize(1600, 900);

struct Range {
    double from;
    double to;
};

// The same zooms and pans for every layer: the whole drive, random spans, pans of a third.
std::vector<Range> Views(double end, int count) {
    std::vector<Range> views;
    QRandomGenerator random(5);
    double from = 0, to = end;
    for (int i = 0; i < count; ++i) {
        if (i % 4 == 0) {
            from = 0;
            to = end;
        } else if (i % 4 == 1) {
            const double span = end * std::pow(10.0, -random.bounded(5.0));
            from = random.bounded(std::max(1.0, end - span));
            to = from + span;
        } else {
            const double shift = (to - from) * (random.bounded(2.0) - 1) / 3;
            from = std::clamp(from + shift, 0.0, end - (to - from));
            to = from + (to - from);
        }
        views.push_back({from, to});
    }
    return views;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Time(const std::vector<Range>& views, const std::function<void(const Range&)>& draw) {
    draw(views.front()); // warm-up
    std::vector<double> ms;
    for (const Range& r : views) {
        QElapsedTimer timer;
        timer.start();
        draw(r);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

// x (seconds) and y of every record of a quantity.
std::vector<QPointF> Points(const Drive& drive, int channel) {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& table = drive.TableOf(c);
    std::vector<QPointF> points;
    points.reserve(table.Rows());
    for (std::size_t row = 0; row < table.Rows(); ++row)
        if (const auto v = table.Column(c.column).At(row))
            points.emplace_back(double(table.Times()[row]) / 1000, *v);
    return points;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DriveLoader loader;
    if (!loader.OpenBytes(SyntheticDrive(360000)))
        return 1;
    const Drive& drive = loader.GetDrive();
    std::vector<int> channels;
    for (const char* name : kEight)
        channels.push_back(WorkbenchChannels::IndexOf(QLatin1String(name)));
    const double end = double(drive.EndMs());
    QImage image(kSize, QImage::Format_RGB32);

    // Our painter over the envelopes.
    PlotViewState view;
    std::vector<PlotViewState::Lane> lanes;
    for (int c : channels)
        lanes.push_back({c});
    view.SetLanes(lanes);
    view.SetExtent(end);
    PlotPicture picture;
    picture.drive = &drive;
    picture.view = &view;
    const double own = Time(Views(end, 100), [&](const Range& r) {
        view.SetRange(r.from, r.to);
        QPainter painter(&image);
        PlotPainter(picture).Paint(painter, image.rect());
    });
    std::printf("own painter over envelopes: %.2f ms a redraw\n", own);
    std::fflush(stdout);

    // QtCharts: one chart of 8 line series (as a stack of lanes would cost at least that).
    {
        QChartView chartView; // owns its chart, and the chart its axes and series
        QChart& chart = *chartView.chart();
        auto* x = new QValueAxis(&chart);
        chart.addAxis(x, Qt::AlignBottom);
        for (int c : channels) {
            auto* series = new QLineSeries(&chart);
            const std::vector<QPointF> points = Points(drive, c);
            series->replace(QList<QPointF>(points.begin(), points.end()));
            chart.addSeries(series);
            series->attachAxis(x);
            auto* y = new QValueAxis(&chart);
            chart.addAxis(y, Qt::AlignLeft);
            series->attachAxis(y);
        }
        chartView.resize(kSize);
        const double charts = Time(Views(end, 8), [&](const Range& r) {
            x->setRange(r.from / 1000, r.to / 1000);
            QPainter painter(&image);
            chartView.render(&painter);
        });
        std::printf("QtCharts (QLineSeries): %.1f ms a redraw, %.0f times our painter\n", charts,
                    charts / own);
        std::fflush(stdout);
    }

#ifdef KELVO_BENCH_QCUSTOMPLOT
    {
        QCustomPlot plot;
        plot.resize(kSize);
        for (int c : channels) {
            QCPGraph* graph = plot.addGraph();
            const std::vector<QPointF> points = Points(drive, c);
            QVector<double> xs, ys;
            xs.reserve(qsizetype(points.size()));
            ys.reserve(qsizetype(points.size()));
            for (const QPointF& p : points) {
                xs << p.x();
                ys << p.y();
            }
            graph->setData(xs, ys, true);
        }
        plot.yAxis->setRange(0, 10000);
        const double qcp = Time(Views(end, 40), [&](const Range& r) {
            plot.xAxis->setRange(r.from / 1000, r.to / 1000);
            plot.replot();
            QPainter painter(&image);
            plot.render(&painter);
        });
        std::printf("QCustomPlot (adaptive sampling): %.1f ms a redraw, %.1f times our painter\n",
                    qcp, qcp / own);
    }
#else
    std::printf("QCustomPlot: not installed (libqcustomplot-dev), not measured\n");
#endif
    return 0;
}
