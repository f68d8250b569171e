#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class Drive;
class ConditionFilter;
struct ComputedTrace;
struct DriveComparison;
class PlotViewState;
struct SpanStats;
struct WorkbenchChannel;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// Every quantity on view at the cursor: its value, at the second cursor its value and the
// difference, and over the span between them its min, mean and max; with a second drive
// overlaid, its value at the cursor and the difference A − B. The computed quantities on the
// plot are read alike.
class CursorReadout : public QWidget {
    Q_OBJECT
public:
    explicit CursorReadout(QWidget* parent = nullptr);

    // The computed quantities on the plot follow the drive's quantities, with the same columns.
    void Show(const Drive& drive, const PlotViewState& view,
              const DriveComparison* comparison = nullptr, const ConditionFilter* filter = nullptr,
              const std::vector<ComputedTrace>* computed = nullptr);
    QTreeWidget* List() const { return list_; }
    QLabel* Times() const { return times_; }

    // "12:03:04.250 (00:02:01.250 от начала)".
    static QString MomentText(const Drive& drive, qint64 t);
    // The span's mean with its unit, to one decimal more than its min and max show (at most
    // three): "2755.1 об/мин", not twelve digits of a sum's noise.
    static QString MeanText(const WorkbenchChannel& channel, const SpanStats& stats);

private:
    void ShowComputed(QTreeWidgetItem* row, const ComputedTrace& trace, const Drive& drive,
                      const PlotViewState& view, const DriveComparison* comparison,
                      const ConditionFilter* filter);

    QLabel* times_;
    QTreeWidget* list_;
    std::vector<int> shownChannels_;
    std::vector<QString> shownComputed_;
};
