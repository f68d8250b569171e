#pragma once

#include "workbench/ConditionFilter.h"
#include "workbench/Expression.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <limits>
#include <optional>
#include <vector>

class Drive;
class RecordTable;

// One quantity summed up per cell of a grid over two others (rpm across, throttle down, as
// the controller's lambda table): count, mean, minimum and maximum of its records in each
// cell. A cell takes [edge, next edge); the last also its upper edge. Records outside the
// edges, without one of the three values, outside [fromMs, toMs] or not let through by the
// filter are left out.
class CellTable {
public:
    struct Cell {
        int count = 0;
        double sum = 0;
        double min = 0;
        double max = 0;
        double Mean() const { return count > 0 ? sum / count : 0; }
    };

    // The edges of the controller's 16 × 16 lambda table: rpm 0 to 6400 by 400 across,
    // throttle 0 to 100 % in 16 steps down.
    static std::vector<double> DefaultXEdges();
    static std::vector<double> DefaultYEdges();
    // "0,400,800": at least two numbers, rising; empty with `error` otherwise.
    static std::optional<std::vector<double>> ParseEdges(const QString& text, QString* error);
    static QString EdgesText(const std::vector<double>& edges);

    // Valued at the records of the value's table (the others held from their latest record).
    CellTable(const Drive& drive, const Expression& x, const Expression& y, const Expression& value,
              std::vector<double> xEdges, std::vector<double> yEdges,
              const ConditionFilter& filter = ConditionFilter(), qint64 fromMs = 0,
              qint64 toMs = std::numeric_limits<qint64>::max());

    int Columns() const { return int(xEdges_.size()) - 1; }
    int Rows() const { return int(yEdges_.size()) - 1; }
    const std::vector<double>& XEdges() const { return xEdges_; }
    const std::vector<double>& YEdges() const { return yEdges_; }
    const Cell& At(int column, int row) const {
        return cells_[std::size_t(row) * std::size_t(Columns()) + std::size_t(column)];
    }
    // The lowest and highest mean over the cells that have records (for the colours).
    std::pair<double, double> MeanRange() const;
    int Counted() const { return counted_; }

    // The times of the records of one cell (a click marks them on the time plot).
    std::vector<qint64> Moments(int column, int row) const;
    // The cells that have records in [t0, t1] (a brush on the plot lights them), as
    // row * Columns() + column.
    std::vector<int> CellsIn(qint64 t0, qint64 t1) const;

    // RFC 4180 CSV: one line per cell with records: x_from, x_to, y_from, y_to, count, mean,
    // min, max.
    QByteArray Csv(const QString& xName, const QString& yName) const;

private:
    static int Find(const std::vector<double>& edges, double v);

    std::vector<double> xEdges_;
    std::vector<double> yEdges_;
    std::vector<Cell> cells_;
    const RecordTable* table_ = nullptr;
    std::vector<qint32> cellOf_; // per record of table_: its cell, or -1
    int counted_ = 0;
};
