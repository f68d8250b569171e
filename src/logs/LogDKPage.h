#pragma once

#include "async/TaskFwd.h"

#include "logs/SpreadsheetExport.h"

#include <QByteArray>
#include <QWidget>
#include <array>

struct PageContext;
class ColorLegend;
class QAction;
class QTreeWidget;

// The work-area page "PanelLogDK": the controller's lambda self-learning memory page
// 0xFD00..0xFDFF as a 16 x 16 grid, one byte read per poll. Each cell that holds a value is
// coloured by it on a scale from the lowest value in the grid to the highest, shown in a
// legend below the grid; its text is black or white, whichever reads better on the colour.
class LogDKPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 256;
    static constexpr int kGridColumns = 18;

    explicit LogDKPage(PageContext& ctx, QWidget* parent = nullptr);

    void ShowLogDKPage();
    Task<void> TimerLogDKTimer();

    void aFileDKExecute() {}
    void aSaveDKExecute() {}
    void aExportDKExcelExecute();

    // ReadMemoryByAddress of the byte at 0xFD00 + cell.
    static QByteArray CellRequest(int cell);

    // Forgets every value read, their colours and the legend's range: a new session (maybe
    // another car) or another moment of a replay must not be shown with the old ones. The
    // walk through the cells goes on where it was.
    void StartAfresh();

    void SetWorkbookOpener(WorkbookOpener open) { openWorkbook_ = std::move(open); }

    // The cell the next poll reads, 0..255.
    int DkCellIndex = 0;

private:
    Task<void> Poll();
    // Colours one cell, or every cell when the grid's lowest or highest value changed.
    void Recolour(int cell);
    void PaintCell(int cell);

    PageContext& ctx_;
    QAction* aFileDK_;
    QAction* aSaveDK_;
    QAction* aExportDKExcel_;
    QTreeWidget* lvDK_;
    ColorLegend* legend_;
    WorkbookOpener openWorkbook_;
    std::array<int, kCells> values_; // -1: not read yet
    int low_ = -1;
    int high_ = -1;
};
