#pragma once

#include "async/TaskFwd.h"

#include "logs/SpreadsheetExport.h"

#include <QWidget>

struct PageContext;
class QAction;
class QTreeWidget;

// The work-area page "PanelLogDet": live engine quantities and one table row per poll in
// which the controller reports knock; the table is saved to a text file on demand.
class LogDetPage : public QWidget {
    Q_OBJECT
public:
    static const QString kFilter;

    explicit LogDetPage(PageContext& ctx, QWidget* parent = nullptr);

    void ShowLogDetPage();
    Task<void> TimerLogDetTimer();

    void aFileDetLogExecute();
    void aSaveDetLogExecute();
    void aExportDetExcelExecute();
    void aClearDetLogExecute();

    // The file name OpenDialogLogDet holds: the last one chosen.
    QString SaveFileName() const { return fileName_; }
    void SetWorkbookOpener(WorkbookOpener open) { openWorkbook_ = std::move(open); }

private:
    Task<void> Poll();

    PageContext& ctx_;
    QAction* aFileDetLog_;
    QAction* aSaveDetLog_;
    QAction* aExportDetExcel_;
    QAction* aClearDetLog_;
    QTreeWidget* lvLogDet_;
    QTreeWidget* lvDet_;
    QString fileName_;
    WorkbookOpener openWorkbook_;
};
