#pragma once

#include "async/TaskFwd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class MemTable;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTreeView;
class TMyChart;
class TableColumnsProxy;
struct PageContext;

// The work-area page "PanelLogVParam": named sets of chart quantities on its first tab, each
// set's parameters in a file of its own, and on its second tab one live chart per visible
// parameter of the loaded set.
class ParamSetsPage : public QWidget {
    Q_OBJECT
public:
    explicit ParamSetsPage(PageContext& ctx, QWidget* parent = nullptr);
    ~ParamSetsPage() override;

    // Start-up: the set list from its file, and the picker from the catalogue.
    void LoadSetList();
    // Close: the set list, and the loaded set's parameters, to their files.
    void SaveSetList();

    void ShowParamSetsPage();
    // The tree's selected set changed (a click, or a set added or deleted).
    void dxDBTLVParamChangeNode();
    void aVPTreeAddExecute();
    void aVPTreeDeleteExecute();
    void AddVParamClick();
    void DeleteVParamClick();
    // The grid's own commands: Insert adds an empty row, Ctrl+Delete deletes the focused row
    // after asking.
    void dxDBGridVPInsertRow();
    void dxDBGridVPDeleteRow();

    // True while the charts tab is the active tab, shown or not.
    bool ChartsTabActive() const;
    void TabSheet2Show();
    void TabSheet2Resize();
    void LayoutCharts();
    Task<void> TimerLogChartsTimer();

    int LoadedSetId() const { return loadedSetId_; }
    bool SetsJustLoaded() const { return setsJustLoaded_; }
    std::optional<int> SelectedSetId() const { return selectedId_; }
    // Makes a set the tree's selected row, as a click on it does; false when there is no such set.
    bool SelectSet(int id_nabor);

    MemTable& SetList() const { return *setList_; }
    MemTable& Params() const { return *params_; }
    const std::vector<TMyChart*>& Charts() const { return charts_; }
    int ChartCount() const { return chartCount_; }
    QStringList ChartQueries() const;
    int ChartQueryCount() const { return int(queries_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ChartQuery {
        QString text;       // as the rows hold it
        QByteArray request; // parsed once per build
    };

    void BuildSetsTab(QWidget* tab);
    void FillPicker();
    std::optional<int> SetIdAtTreeRow(int proxyRow) const;
    int SetListRow(int id_nabor) const;
    int FocusedParamRow() const;
    void SelectParamRow(int tableRow);
    void PostPendingEdits();
    void SaveSetListFile();
    void SaveLoadedSet();
    void ReadParamFile(int id_nabor);
    int NextParamVid();

    PageContext& ctx_;
    MemTable* setList_;
    MemTable* params_;
    TableColumnsProxy* treeModel_;
    TableColumnsProxy* gridModel_;

    QTabWidget* tabs_ = nullptr;
    QWidget* tabSheet2_ = nullptr;
    QTreeView* tree_ = nullptr;
    QTableView* grid_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLineEdit* minY_ = nullptr;
    QLineEdit* maxY_ = nullptr;

    int loadedSetId_ = 0;
    bool setsJustLoaded_ = false;
    std::optional<int> selectedId_;
    bool quietSelection_ = false;

    std::vector<TMyChart*> charts_;
    int chartCount_ = 0;
    std::vector<ChartQuery> queries_;
};
