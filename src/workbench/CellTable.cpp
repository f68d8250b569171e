/*
 * Sorts the records of a drive into a grid of cells by two expressions, x and y, against sorted
 * edge lists, and keeps count, sum, min and max of a third expression per cell. The value
 * expression is valued first and its record table is the base for x and y, so all three series
 * share row numbers. Each counted record remembers its cell in cellOf_, which Moments and CellsIn
 * read back to times and cells. Cells are stored row-major, index = row × Columns() + column, and
 * Csv writes them in that order.
 */
#include "workbench/CellTable.h"

#include "common/CsvField.h"
#include "workbench/Drive.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

std::vector<double> CellTable::DefaultXEdges() {
    std::vector<double> edges;
    // Seventeen edges from 0 to 6400 in steps of 400, so sixteen columns.
    for (int i = 0; i <= 16; ++i)
        edges.push_back(400.0 * i);
    return edges;
}

std::vector<double> CellTable::DefaultYEdges() {
    std::vector<double> edges;
    // Seventeen edges from 0 to 100 in steps of 6.25.
    for (int i = 0; i <= 16; ++i)
        edges.push_back(100.0 * i / 16);
    return edges;
}

std::optional<std::vector<double>> CellTable::ParseEdges(const QString& text, QString* error) {
    std::vector<double> edges;
    // Empty parts are kept so "1,,2" is refused as a non-number rather than read as "1,2".
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            if (error)
                *error = QStringLiteral("границы клеток: «%1» не число").arg(part.trimmed());
            return std::nullopt;
        }
        // Edges must rise strictly: "0, 10, 5" is refused at 5, and a repeated edge is refused
        // too.
        if (!edges.empty() && v <= edges.back()) {
            if (error)
                *error = QStringLiteral("границы клеток должны расти: %1 после %2")
                             .arg(part.trimmed())
                             .arg(edges.back());
            return std::nullopt;
        }
        edges.push_back(v);
    }
    if (edges.size() < 2) {
        if (error)
            *error = QStringLiteral("границ клеток нужно хотя бы две, через запятую");
        return std::nullopt;
    }
    return edges;
}

QString CellTable::EdgesText(const std::vector<double>& edges) {
    QStringList parts;
    for (double e : edges)
        parts << QString::number(e, 'g', QLocale::FloatingPointShortest);
    return parts.join(QLatin1Char(','));
}

// Returns -1 outside [front, back], and for NaN, which fails every comparison. upper_bound finds
// the first edge above v; with edges 0, 400, 800, v = 400 gives cell 1, and v = 800 would give 2
// but is clamped to the last cell, 1, so the top edge belongs to the last cell.
int CellTable::Find(const std::vector<double>& edges, double v) {
    if (!(v >= edges.front() && v <= edges.back()))
        return -1;
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    return std::min(int(it - edges.begin()) - 1, int(edges.size()) - 2);
}

CellTable::CellTable(const Drive& drive, const Expression& x, const Expression& y,
                     const Expression& value, std::vector<double> xEdges,
                     std::vector<double> yEdges, const ConditionFilter& filter, qint64 fromMs,
                     qint64 toMs)
    : xEdges_(std::move(xEdges)), yEdges_(std::move(yEdges)) {
    // The grid is sized even when there are no cells, so Csv and MeanRange see an empty table.
    cells_.resize(std::size_t(std::max(0, Columns())) * std::size_t(std::max(0, Rows())));
    if (Columns() < 1 || Rows() < 1)
        return;
    const ExpressionSeries v = ExpressionSeries::Evaluate(drive, value);
    table_ = v.table;
    // x and y are valued over the value's table so that row numbers match.
    const ExpressionSeries xs = ExpressionSeries::Evaluate(drive, x, table_);
    const ExpressionSeries ys = ExpressionSeries::Evaluate(drive, y, table_);
    cellOf_.assign(table_->Rows(), -1);
    // The range [fromMs, toMs] is closed; searching at toMs + 0.5 takes a record at toMs itself.
    const std::size_t end = table_->LowerBound(double(toMs) + 0.5);
    for (std::size_t row = table_->LowerBound(double(fromMs)); row < end; ++row) {
        const double value = v.values[row];
        if (std::isnan(value) || !filter.Passes(*table_, row))
            continue;
        const int column = Find(xEdges_, xs.values[row]);
        const int r = Find(yEdges_, ys.values[row]);
        if (column < 0 || r < 0)
            continue;
        const int index = r * Columns() + column;
        Cell& cell = cells_[std::size_t(index)];
        if (cell.count == 0 || value < cell.min)
            cell.min = value;
        if (cell.count == 0 || value > cell.max)
            cell.max = value;
        cell.sum += value;
        ++cell.count;
        ++counted_;
        // Records skipped above keep -1 here and are never reported by Moments or CellsIn.
        cellOf_[row] = index;
    }
}

// Returns {0, 0} when no cell holds any record.
std::pair<double, double> CellTable::MeanRange() const {
    bool any = false;
    double low = 0, high = 0;
    for (const Cell& c : cells_) {
        if (c.count == 0)
            continue;
        low = any ? std::min(low, c.Mean()) : c.Mean();
        high = any ? std::max(high, c.Mean()) : c.Mean();
        any = true;
    }
    return {low, high};
}

std::vector<qint64> CellTable::Moments(int column, int row) const {
    std::vector<qint64> times;
    if (!table_ || column < 0 || row < 0 || column >= Columns() || row >= Rows())
        return times;
    const qint32 index = row * Columns() + column;
    // A full pass over the records; times come out in record order.
    for (std::size_t r = 0; r < cellOf_.size(); ++r)
        if (cellOf_[r] == index)
            times.push_back(table_->Times()[r]);
    return times;
}

std::vector<int> CellTable::CellsIn(qint64 t0, qint64 t1) const {
    std::vector<int> cells;
    if (!table_)
        return cells;
    // A reversed span is taken the same as the forward one.
    if (t1 < t0)
        std::swap(t0, t1);
    std::vector<char> seen(cells_.size(), 0);
    const std::size_t end = table_->LowerBound(double(t1) + 0.5);
    for (std::size_t r = table_->LowerBound(double(t0)); r < end; ++r)
        if (cellOf_[r] >= 0 && !seen[std::size_t(cellOf_[r])]) {
            seen[std::size_t(cellOf_[r])] = 1;
            cells.push_back(cellOf_[r]);
        }
    // Cells come back each once, in ascending index order.
    std::sort(cells.begin(), cells.end());
    return cells;
}

QByteArray CellTable::Csv(const QString& xName, const QString& yName) const {
    QByteArray text = CsvField::Line(
        {xName + QStringLiteral("_from"), xName + QStringLiteral("_to"),
         yName + QStringLiteral("_from"), yName + QStringLiteral("_to"), QStringLiteral("count"),
         QStringLiteral("mean"), QStringLiteral("min"), QStringLiteral("max")});
    for (int r = 0; r < Rows(); ++r)
        for (int c = 0; c < Columns(); ++c) {
            const Cell& cell = At(c, r);
            // Only cells with records get a line, each with its lower and upper edge on both axes.
            if (cell.count == 0)
                continue;
            text += CsvField::Line({CsvField::Number(xEdges_[std::size_t(c)]),
                                    CsvField::Number(xEdges_[std::size_t(c) + 1]),
                                    CsvField::Number(yEdges_[std::size_t(r)]),
                                    CsvField::Number(yEdges_[std::size_t(r) + 1]),
                                    QString::number(cell.count), CsvField::Number(cell.Mean()),
                                    CsvField::Number(cell.min), CsvField::Number(cell.max)});
        }
    return text;
}
