#pragma once

#include "workbench/ComputedQuantities.h"
#include "workbench/ConditionFilter.h"

#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class CellTableView;
struct ComputedTrace;
class Drive;
class PlotViewState;
class QLabel;
class QLineEdit;
class QTreeWidget;
struct DriveComparison;

// The analysis beside the time plot: the condition filter (what it lets through is shaded on
// the plot and is all the XY view, the statistics, the cell table and the table export take),
// the user's computed quantities (with ready-made ones for these controllers, kept with the
// workbench's settings) at the cursor, in drive B and over the span, and the cell table.
class AnalysisPanel : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisPanel(QWidget* parent = nullptr);

    // A drive opened, grown or compared: everything is valued anew.
    void SetDrive(const Drive* drive, const Drive* comparison);
    // The cursor or the span moved.
    void Show(const PlotViewState& view, const DriveComparison& comparison);

    // An empty text switches the filter off; a faulty one is refused with its position and
    // leaves the previous filter in force.
    bool SetCondition(const QString& text);
    const ConditionFilter& Filter() const { return filter_; }
    // Adds "name = expression" (kept in the settings); false with the fault shown.
    bool AddComputed(const QString& definition);
    bool RemoveComputed(const QString& name);
    const ComputedQuantities& Computed() const { return computed_; }

    // The records of the quantities on view and the computed ones over [fromMs, toMs] that
    // the filter lets through, as CSV (the headless --table's columns).
    bool SaveTable(const QString& path, const std::vector<int>& channels, qint64 fromMs,
                   qint64 toMs, QString* error) const;
    bool SaveCells(const QString& path, QString* error) const;

    QLineEdit* ConditionEdit() const { return condition_; }
    QLabel* ConditionStatus() const { return conditionStatus_; }
    QLineEdit* DefinitionEdit() const { return definition_; }
    QLabel* DefinitionStatus() const { return definitionStatus_; }
    QTreeWidget* ComputedList() const { return list_; }
    CellTableView* Cells() const { return cells_; }
    // The computed quantities ticked for the plot, each on a lane of its own.
    std::vector<ComputedTrace> Traces() const;
    bool SetShown(const QString& name, bool shown);

signals:
    // The filter changed: the plot's shading and the XY view follow.
    void FilterChanged();
    // A computed quantity was put on the plot or taken off.
    void TracesChanged();
    // Moments to mark on the time plot (a cell clicked).
    void MomentsMarked(const std::vector<qint64>& times);

private:
    // Values every computed quantity anew; fillList makes the list anew too.
    void Evaluate(bool fillList = true);
    void EvaluateShown();
    void RebuildCells();
    void FillList();

    const Drive* drive_ = nullptr;
    const Drive* comparison_ = nullptr;
    ComputedQuantities computed_;
    ConditionFilter filter_;
    QString conditionText_;
    // Per computed quantity on the plot, over drive A and drive B (empty for the others).
    std::vector<ExpressionSeries> series_;
    std::vector<ExpressionSeries> seriesB_;
    // What the span's statistics were last valued for.
    struct StatsKey {
        qint64 t0 = 0;
        qint64 t1 = -1;
        int filterVersion = -1;
        std::size_t rows = 0;
        int items = -1;
        bool operator==(const StatsKey&) const = default;
    };
    StatsKey statsKey_;
    int filterVersion_ = 0;

    QLineEdit* condition_;
    QLabel* conditionStatus_;
    QLineEdit* definition_;
    QLabel* definitionStatus_;
    QTreeWidget* list_;
    CellTableView* cells_;
};
