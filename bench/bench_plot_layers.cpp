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

// Our painter over a drive's envelopes: the workbench's whole picture of 8 lanes.
class OwnLayer {
public:
    explicit OwnLayer(const Drive& drive, const std::vector<int>& channels) {
        std::vector<PlotViewState::Lane> lanes;
        for (int c : channels)
            lanes.push_back({c});
        view_.SetLanes(lanes);
        view_.SetExtent(double(drive.EndMs()));
        picture_.drive = &drive;
        picture_.view = &view_;
    }
    void Draw(QImage& image, const Range& r) {
        view_.SetRange(r.from, r.to);
        QPainter painter(&image);
        PlotPainter(picture_).Paint(painter, image.rect());
    }

private:
    PlotViewState view_;
    PlotPicture picture_;
};

#ifdef KELVO_BENCH_QCUSTOMPLOT
// QCustomPlot: 8 graphs of every record on one axis rect (its adaptive sampling on).
class QcpLayer {
public:
    QcpLayer(const Drive& drive, const std::vector<int>& channels) {
        plot_.resize(kSize);
        for (int c : channels) {
            QCPGraph* graph = plot_.addGraph();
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
        plot_.yAxis->setRange(0, 10000);
    }
    void Draw(QImage& image, const Range& r) {
        plot_.xAxis->setRange(r.from / 1000, r.to / 1000);
        plot_.replot();
        QPainter painter(&image);
        plot_.render(&painter);
    }

private:
    QCustomPlot plot_;
};
#endif

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> channels;
    for (const char* name : kEight)
        channels.push_back(WorkbenchChannels::IndexOf(QLatin1String(name)));
    QImage image(kSize, QImage::Format_RGB32);

    // The layers take turns on every view, so the shared machine's other work weighs on them
    // alike; at 10 hours (360,000 records) and at 10^6 records.
    for (const int records : {360000, 1000000}) {
        DriveLoader loader;
        if (!loader.OpenBytes(SyntheticDrive(records)))
            return 1;
        const Drive& drive = loader.GetDrive();
        const std::vector<Range> views = Views(double(drive.EndMs()), 60);
        OwnLayer own(drive, channels);
        std::vector<double> ownMs;
#ifdef KELVO_BENCH_QCUSTOMPLOT
        QcpLayer qcp(drive, channels);
        std::vector<double> qcpMs;
#endif
        for (const Range& r : views) {
            QElapsedTimer timer;
            timer.start();
            own.Draw(image, r);
            ownMs.push_back(double(timer.nsecsElapsed()) / 1e6);
#ifdef KELVO_BENCH_QCUSTOMPLOT
            timer.restart();
            qcp.Draw(image, r);
            qcpMs.push_back(double(timer.nsecsElapsed()) / 1e6);
#endif
        }
        std::printf("%d records a quantity:\n", records);
        std::printf("  own painter, 8 lanes with axes and names: %.2f ms a redraw\n",
                    Median(ownMs));
#ifdef KELVO_BENCH_QCUSTOMPLOT
        std::printf("  QCustomPlot, 8 graphs on one axis rect: %.2f ms a redraw, %.2f times ours\n",
                    Median(qcpMs), Median(qcpMs) / Median(ownMs));
#else
        std::printf("  QCustomPlot: not installed (libqcustomplot-dev), not measured\n");
#endif
        std::fflush(stdout);
        if (records != 360000)
            continue;
        // QtCharts repaints every point: a few redraws say enough.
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
        const double charts = Time(Views(double(drive.EndMs()), 6), [&](const Range& r) {
            x->setRange(r.from / 1000, r.to / 1000);
            QPainter painter(&image);
            chartView.render(&painter);
        });
        std::printf("  QtCharts, 8 QLineSeries: %.0f ms a redraw, %.0f times ours\n", charts,
                    charts / Median(ownMs));
        std::fflush(stdout);
    }
    return 0;
}
