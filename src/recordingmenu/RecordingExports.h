#pragma once

#include "async/TaskFwd.h"
#include "logs/SpreadsheetExport.h"

#include <QObject>
#include <QString>
#include <memory>

class BackgroundRun;
class IEventLog;
class IUserPrompts;
class SessionRecording;

// "Экспорт записи…" and "Экспорт записи в CSV…": a recording's decoded records as a workbook or
// as CSV files, written in the background where the user says.
class RecordingExports : public QObject {
    Q_OBJECT
public:
    // running: held while an export runs (the menu is busy).
    RecordingExports(BackgroundRun& run, IUserPrompts& prompts, IEventLog& log,
                     std::weak_ptr<int> running, QObject* parent);

    Task<void> dxBarFileExportRecordingClick();
    Task<void> dxBarFileExportRecordingCsvClick();

    void SetWorkbookOpener(WorkbookOpener open) { openWorkbook_ = std::move(open); }
    // Where recordings are chosen from (the last one's folder).
    QString& LastFolder() { return lastFolder_; }

private:
    // Asks for a recording and reads it; no recording when cancelled or refused.
    struct Chosen {
        std::shared_ptr<SessionRecording> recording;
        QString path;
    };
    Task<Chosen> ChooseRecording();
    QString ExportOffer(const QString& recordingPath, const char* suffix) const;

    BackgroundRun& run_;
    IUserPrompts& prompts_;
    IEventLog& log_;
    std::weak_ptr<int> running_; // the menu's: held while the work runs
    WorkbookOpener openWorkbook_;
    QString lastFolder_;
    QString exportFolder_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A recording's lines the reader skipped, told to the user.
void WarnOfSkippedLines(IUserPrompts& prompts, const QString& path, const QString& warning);
