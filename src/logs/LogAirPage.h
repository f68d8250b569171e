#pragma once

#include "async/TaskFwd.h"

#include "logs/LogTextFile.h"
#include "logs/SpreadsheetExport.h"

#include <QWidget>

struct PageContext;
class QAction;
class QTreeWidget;

// The work-area page "PanelLogAir": live engine quantities and, while recording, one sample
// per poll in the table and in the log file.
class LogAirPage : public QWidget {
    Q_OBJECT
public:
    static const QString kFilter;

    explicit LogAirPage(PageContext& ctx, QWidget* parent = nullptr);

    void ShowLogAirPage();
    Task<void> TimerLogAirTimer();
    // Completes a recording still running when the program closes.
    void FinishRecording();

    void aFileAirLogExecute();
    void aStartLogExecute();
    void aStopLogExecute();
    void aExportAirExcelExecute();
    void aClearAirLogExecute();

    // The file name OpenDialogLogAir holds: the last one chosen.
    QString LogFileName() const { return fileName_; }
    void SetWorkbookOpener(WorkbookOpener open) { openWorkbook_ = std::move(open); }

    bool AirLogRecording = false;

private:
    Task<void> Poll();

    PageContext& ctx_;
    QAction* aFileAirLog_;
    QAction* aStartLog_;
    QAction* aStopLog_;
    QAction* aPauseLog_;
    QAction* aExportAirExcel_;
    QAction* aClearAirLog_;
    QTreeWidget* lvLogAir_;
    QTreeWidget* lvLogAirDetail_;
    QString fileName_;
    LogTextFile airLogFile_;
    WorkbookOpener openWorkbook_;
};
