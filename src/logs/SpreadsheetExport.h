#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class IEventLog;

// A table as a report-style list holds it: the column captions, then one entry per row whose
// first text is the row's caption and the rest its sub-items.
struct SpreadsheetTable {
    QStringList captions;
    QList<QStringList> rows;
};

// Hands a finished workbook to the desktop's spreadsheet program; false when none took it.
using WorkbookOpener = std::function<bool(const QString& path)>;

// A file name as the workbook library wants it on this system.
QByteArray WorkbookFileName(const QString& path);

// Writes the table into a new .xlsx workbook at path, laid out as the list shows it: row 1 the
// captions from column A, each table row below with its caption in A and its sub-items from B,
// every value a string. Columns go past Z (AA, AB, ...). Empty texts leave their cells blank.
// The workbook takes path's place only when whole. False with the reason when the workbook
// could not be written completely; a file at path then stays as it was.
bool WriteWorkbook(const QString& path, const SpreadsheetTable& table, QString* reason);

// A new file name no other export uses, in the user's cache directory: <stem>-XXXXXX.xlsx. The
// file is created empty to reserve the name. Empty with the reason when that fails.
QString NewWorkbookPath(const QString& stem, QString* reason);

// Writes the table into a new workbook and opens it with open. Each failure is one warning in
// log that names the file, so an export never vanishes silently. Returns the workbook's path,
// empty when it could not be written.
QString ExportTable(const SpreadsheetTable& table, const QString& stem, const WorkbookOpener& open,
                    IEventLog& log);
