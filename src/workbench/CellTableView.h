#pragma once

#include "workbench/CellTable.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ConditionFilter;
class Drive;
class ComputedQuantities;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// A cell table on screen: the quantity across, down and summed up (names or expressions), the
// figure shown (mean, count, minimum, maximum), the cells' edges, and the grid coloured as the
// lambda table is. A click on a cell marks its moments on the time plot; cells with records in
// the plot's span (between its cursors) are framed.
class CellTableView : public QWidget {
    Q_OBJECT
public:
    enum class Figure { Mean, Count, Min, Max };

    explicit CellTableView(QWidget* parent = nullptr);

    // Builds the table anew over this drive, these names and this filter.
    void Rebuild(const Drive* drive, const ComputedQuantities& names,
                 const ConditionFilter& filter);
    // Frames the cells that have records in [t0, t1]; none without a span.
    void HighlightSpan(std::optional<qint64> t0, std::optional<qint64> t1);

    const CellTable* Table() const { return table_.get(); }
    QTableWidget* Grid() const { return grid_; }
    QLineEdit* XEdit() const { return x_; }
    QLineEdit* YEdit() const { return y_; }
    QLineEdit* ValueEdit() const { return value_; }
    QLineEdit* XEdges() const { return xEdges_; }
    QLineEdit* YEdges() const { return yEdges_; }
    QComboBox* FigureBox() const { return figure_; }
    QLabel* Status() const { return status_; }
    // The indices (row * columns + column) framed now.
    const std::vector<int>& Highlighted() const { return highlighted_; }
    // The cell's text as shown; empty when it has no records.
    static QString FigureText(const CellTable::Cell& cell, Figure figure);

signals:
    // The settings changed: the owner rebuilds.
    void Changed();
    void MomentsMarked(const std::vector<qint64>& times);

private:
    void Fill();

    std::unique_ptr<CellTable> table_;
    QString xName_;
    QString yName_;
    std::vector<int> highlighted_;
    QLineEdit* x_;
    QLineEdit* y_;
    QLineEdit* value_;
    QLineEdit* xEdges_;
    QLineEdit* yEdges_;
    QComboBox* figure_;
    QLabel* status_;
    QTableWidget* grid_;
};
