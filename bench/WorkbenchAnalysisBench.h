#pragma once

#include "workbench/CellTable.h"
#include "workbench/ComputedLane.h"
#include "workbench/ComputedQuantities.h"
#include "workbench/ConditionFilter.h"
#include "workbench/Drive.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

// The analysis over a whole drive: the condition filter, a computed quantity with a rate,
// and the cell table (rpm × throttle on the lambda table's edges, with the filter), each the
// median of a few runs; the goal is 200 ms on a 10-hour drive.
inline void BenchAnalysis(const Drive& drive) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto parse = [](const char* text, Expression::Kind kind) {
        ExpressionError error;
        return *Expression::Parse(QString::fromUtf8(text), kind, &error);
    };
    const Expression condition =
        parse("coolant_temp > 80 && throttle > 20 || !(speed < 100)", Expression::Kind::Condition);
    const Expression rpm = parse("rpm", Expression::Kind::Number);
    const Expression throttle = parse("throttle", Expression::Kind::Number);
    const Expression duty =
        parse("injection_pulse * rpm / 1200 + d(rpm) * 0", Expression::Kind::Number);
    std::vector<double> filterMs, computedMs, cellsMs, cellsFilteredMs;
    std::size_t sink = 0;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        const ConditionFilter filter(drive, condition);
        filterMs.push_back(double(t.nsecsElapsed()) / 1e6);
        sink += filter.Spans().size();

        t.restart();
        const ExpressionSeries series = ExpressionSeries::Evaluate(drive, duty);
        computedMs.push_back(double(t.nsecsElapsed()) / 1e6);
        sink += series.values.size();

        t.restart();
        const CellTable plain(drive, rpm, throttle, duty, CellTable::DefaultXEdges(),
                              CellTable::DefaultYEdges());
        cellsMs.push_back(double(t.nsecsElapsed()) / 1e6);
        sink += std::size_t(plain.Counted());

        t.restart();
        const ConditionFilter again(drive, condition);
        const CellTable filtered(drive, rpm, throttle, duty, CellTable::DefaultXEdges(),
                                 CellTable::DefaultYEdges(), again);
        cellsFilteredMs.push_back(double(t.nsecsElapsed()) / 1e6);
        sink += std::size_t(filtered.Counted());
    }
    std::printf("analysis over %zu engine records: filter %.1f ms, computed quantity with d() "
                "%.1f ms, cell table %.1f ms, filter and cell table %.1f ms (goal 200: %.2f "
                "of it)%s\n",
                drive.engine.Rows(), median(filterMs), median(computedMs), median(cellsMs),
                median(cellsFilteredMs), median(cellsFilteredMs) / 200, sink ? "" : " ");

    PlotViewState view;
    std::vector<PlotViewState::Lane> lanes;
    for (const char* name : {"rpm", "coolant_temp", "throttle", "maf"})
        lanes.push_back({WorkbenchChannels::IndexOf(QLatin1String(name))});
    view.SetLanes(lanes);
    view.SetExtent(double(drive.EndMs()));
    view.cursor = drive.EndMs() / 3;
    const ConditionFilter filter(drive, condition);
    const ExpressionSeries dutySeries = ExpressionSeries::Evaluate(drive, duty);
    const std::vector<ComputedTrace> traces{{QStringLiteral("duty"), QStringLiteral("duty"),
                                             QStringLiteral("%"), &dutySeries, nullptr}};
    QImage image(1600, 900, QImage::Format_RGB32);
    auto redraw = [&](bool analysed) {
        PlotPicture picture;
        picture.drive = &drive;
        picture.view = &view;
        if (analysed) {
            picture.passed = &filter.Spans();
            picture.computed = &traces;
        }
        std::vector<double> ms;
        for (int i = 0; i < 41; ++i) {
            QElapsedTimer t;
            t.start();
            QPainter painter(&image);
            PlotPainter(picture).Paint(painter, image.rect());
            painter.end();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(ms);
    };
    const double plain = redraw(false);
    const double analysed = redraw(true);
    std::printf("whole-drive redraw, 1600 x 900: 4 quantities %.2f ms; with %zu filtered stretches "
                "shaded and a computed fifth lane %.2f ms (ratio %.2f)\n",
                plain, filter.Spans().size(), analysed, analysed / plain);
}
