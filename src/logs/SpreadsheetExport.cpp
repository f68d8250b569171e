#include "logs/SpreadsheetExport.h"

#include "common/ReplacingFile.h"
#include "link/protocol/EventLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <xlsxwriter.h>

namespace {

const QString kSource = QStringLiteral("ExportListToExcel");

QString ErrorText(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

QByteArray WorkbookFileName(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8(); // the library converts UTF-8 names to the wide API itself
#else
    return QFile::encodeName(path);
#endif
}

bool WriteWorkbook(const QString& path, const SpreadsheetTable& table, QString* reason) {
    ReplacingFile file(path);
    if (!file.Create(reason))
        return false;
    lxw_workbook* book = workbook_new(WorkbookFileName(file.TemporaryPath()).constData());
    if (!book) {
        if (reason)
            *reason = QStringLiteral("Недостаточно памяти");
        return false;
    }
    lxw_error first = LXW_NO_ERROR;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    auto put = [&](int row, int column, const QString& text) {
        if (text.isEmpty() || first != LXW_NO_ERROR)
            return;
        first = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                       text.toUtf8().constData(), nullptr);
    };
    if (!sheet)
        first = LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (int c = 0; c < table.captions.size(); ++c)
        put(0, c, table.captions[c]);
    for (int r = 0; r < table.rows.size(); ++r)
        for (int c = 0; c < table.rows[r].size(); ++c)
            put(r + 1, c, table.rows[r][c]);
    // Closing writes the file and frees the workbook, so it runs even after a failed cell.
    const lxw_error closed = workbook_close(book);
    if (first == LXW_NO_ERROR)
        first = closed;
    if (first != LXW_NO_ERROR) {
        if (reason)
            *reason = ErrorText(first);
        return false;
    }
    return file.Commit(reason);
}

QString NewWorkbookPath(const QString& stem, QString* reason) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        if (reason)
            *reason = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(dir);
        return QString();
    }
    QTemporaryFile reserved(dir + QLatin1Char('/') + stem + QStringLiteral("-XXXXXX.xlsx"));
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        if (reason)
            *reason = QDir::toNativeSeparators(reserved.fileTemplate()) + QStringLiteral(": ") +
                      reserved.errorString();
        return QString();
    }
    const QString path = reserved.fileName();
    reserved.close();
    return path;
}

QString ExportTable(const SpreadsheetTable& table, const QString& stem, const WorkbookOpener& open,
                    IEventLog& log) {
    QString reason;
    const QString path = NewWorkbookPath(stem, &reason);
    if (path.isEmpty()) {
        log.LogEvent(kSource,
                     QStringLiteral("Не удалось создать книгу|") + reason + QLatin1Char('|'),
                     ekWarning);
        return QString();
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (!WriteWorkbook(path, table, &reason)) {
        QFile::remove(path);
        log.LogEvent(kSource,
                     QStringLiteral("Не удалось записать книгу ") + shown + QLatin1Char('|') +
                         reason + QLatin1Char('|'),
                     ekWarning);
        return QString();
    }
    if (!open || !open(path))
        log.LogEvent(kSource,
                     QStringLiteral("Книга ") + shown +
                         QStringLiteral(" записана, но не открыта|Нет программы для файлов "
                                        ".xlsx|"),
                     ekWarning);
    return path;
}
