/*
 * Runs the two recording exports behind the menu items. Each handler asks for a recording through
 * ChooseRecording, which reads it in the background through BackgroundRun and warns of skipped
 * lines. It then asks where to write and hands the writing to BackgroundRun::RunJob as a job that
 * fills a shared Result. lastFolder_ and exportFolder_ carry the chosen folders from one run to
 * the next. Each handler holds the menu's running token for its whole life and checks the alive_
 * token after each co_await, returning at once if it has expired.
 */
#include "recordingmenu/RecordingExports.h"

#include "async/Task.h"
#include "common/ReplacingFile.h"
#include "common/UserPrompts.h"
#include "link/protocol/EventLog.h"
#include "logs/ListExport.h"
#include "recording/RecordingExport.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"
#include "recordingmenu/BackgroundRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
// Label and pattern pairs joined by '|', the last pair matching any file.
const QString kCsvFilter = QStringLiteral("Файлы CSV (*.csv)|*.csv|Все файлы|*.*");
const QString kXlsxFilter = QStringLiteral("Книги Excel (*.xlsx)|*.xlsx|Все файлы|*.*");
} // namespace

// Silent when the reader skipped nothing; otherwise one warning naming the file on its first line,
// the reader's text below it.
void WarnOfSkippedLines(IUserPrompts& prompts, const QString& path, const QString& warning) {
    if (!warning.isEmpty())
        prompts.Warning(ShownPath(path) + QLatin1Char('\n') + warning);
}

// Both folders start at the folder of a recording's default path for the current time, so the
// first open dialog and the first save dialog offer the same place; the opener starts as
// OpenWithDesktop until SetWorkbookOpener replaces it.
RecordingExports::RecordingExports(BackgroundRun& run, IUserPrompts& prompts, IEventLog& log,
                                   std::weak_ptr<int> running, QObject* parent)
    : QObject(parent), run_(run), prompts_(prompts), log_(log), running_(std::move(running)),
      openWorkbook_(OpenWithDesktop),
      lastFolder_(
          QFileInfo(SessionRecorder::DefaultPath(QDateTime::currentDateTime())).absolutePath()),
      exportFolder_(lastFolder_) {}

// An empty path is the user cancelling, and a null recording from Read is a refused or failed
// read; both give an empty Chosen, which callers test through its recording.
Task<RecordingExports::Chosen> RecordingExports::ChooseRecording() {
    const QString path = prompts_.OpenFileName(BackgroundRun::kRecordingFilter, lastFolder_);
    if (path.isEmpty())
        co_return Chosen();
    // Taken before the read, because the read suspends this coroutine and the object may be gone
    // when it resumes.
    const std::weak_ptr<const int> alive = alive_;
    std::shared_ptr<SessionRecording> recording = co_await run_.Read(path);
    if (alive.expired() || !recording)
        co_return Chosen();
    // lastFolder_ moves only after a read that produced a recording, so a refused file does not
    // change where the next dialog opens.
    lastFolder_ = QFileInfo(path).absolutePath();
    WarnOfSkippedLines(prompts_, path, recording->Warning());
    co_return Chosen{std::move(recording), path};
}

// The export's file offered: named after the recording, in the folder of the last export.
QString RecordingExports::ExportOffer(const QString& recordingPath, const char* suffix) const {
    // Example: recordingPath /a/drive.part.rec, suffix ".xlsx" and exportFolder_ /x give
    // /x/drive.part.xlsx, since completeBaseName drops only the last suffix.
    return exportFolder_ + QLatin1Char('/') + QFileInfo(recordingPath).completeBaseName() +
           QLatin1String(suffix);
}

// A workbook where the user says (the Kelvo folder in the documents unless told otherwise),
// opened in the spreadsheet program.
Task<void> RecordingExports::dxBarFileExportRecordingClick() {
    // busy keeps the menu's running_ counted until this coroutine ends, which is how the menu
    // knows an export is under way; if the menu's token is already gone, lock() gives null and
    // nothing is held.
    const std::shared_ptr<int> busy = running_.lock();
    const std::weak_ptr<const int> alive = alive_;
    const Chosen chosen = co_await ChooseRecording();
    if (alive.expired() || !chosen.recording)
        co_return;
    const QString book = prompts_.SaveFileName(kXlsxFilter, ExportOffer(chosen.path, ".xlsx"));
    if (book.isEmpty())
        co_return;
    // Remembered as soon as the user picks it, so the next export offers this folder even if this
    // one fails.
    exportFolder_ = QFileInfo(book).absolutePath();
    QDir().mkpath(exportFolder_); // the Kelvo folder offered may not be there yet
    // Written beside the book and put in its place when whole: the book the user had stays
    // until then, and stays if the export is given up or fails.
    auto file = std::make_shared<ReplacingFile>(book);
    // why receives the reason shown in the box; when the side file cannot be made, no job is
    // started.
    if (QString why; !file->Create(&why)) {
        prompts_.Error(QStringLiteral("Не удалось записать книгу ") + why);
        co_return;
    }
    // Shared by the job and this coroutine, so the result lives as long as whichever ends last;
    // the lambda also holds the recording's shared pointer while the worker writes from it.
    auto result = std::make_shared<RecordingExport::Result>();
    BackgroundJob::Work work = [recording = chosen.recording, file,
                                result](const BackgroundJob::Progress& progress) {
        *result = RecordingExport::WriteXlsx(*recording, *file, progress);
    };
    const QString label = QStringLiteral("Экспорт записи в ") + QFileInfo(book).fileName();
    const BackgroundRun::Export exported{book, result};
    // The cleanup handed to RunJob: it drops the side file, and the book the user already had
    // stays where it is.
    const std::function<void()> discard = [file] { file->Discard(); };
    const bool completed = co_await run_.RunJob(std::move(work), label, true, exported, discard);
    // A run that did not complete, or that the job marked as cancelled, ends quietly with no box.
    if (alive.expired() || !completed || result->cancelled)
        co_return;
    if (!result->ok) {
        prompts_.Error(result->error);
        co_return;
    }
    // A missing opener and an opener that returns false end the same way, with a warning row in
    // the session log rather than a box, because the book has already been written.
    if (!openWorkbook_ || !openWorkbook_(book))
        log_.LogEvent(QStringLiteral("ExportRecording"),
                      QStringLiteral("Книга ") + ShownPath(book) +
                          QStringLiteral(" записана, но не открыта|Нет программы для файлов "
                                         ".xlsx|"),
                      ekWarning);
}

// Where the user says; one file per table, all of them or none. Every file that would be
// replaced is named in one question first.
Task<void> RecordingExports::dxBarFileExportRecordingCsvClick() {
    const std::shared_ptr<int> busy = running_.lock();
    const std::weak_ptr<const int> alive = alive_;
    const Chosen chosen = co_await ChooseRecording();
    if (alive.expired() || !chosen.recording)
        co_return;
    const QString target = prompts_.SaveFileName(kCsvFilter, ExportOffer(chosen.path, ".csv"));
    if (target.isEmpty())
        co_return;
    exportFolder_ = QFileInfo(target).absolutePath();
    QDir().mkpath(exportFolder_);
    // There is no side file for CSV. Every file that CsvFiles lists for the target and that
    // already exists is collected for a single question, asked before anything is written.
    QStringList existing;
    for (const QString& file : RecordingExport::CsvFiles(target))
        if (QFileInfo::exists(file))
            existing << ShownPath(file);
    if (!existing.isEmpty() &&
        !prompts_.Confirm(QStringLiteral("Эти файлы уже есть и будут заменены:\n") +
                          existing.join(QLatin1Char('\n')) + QStringLiteral("\nЗаменить их?")))
        co_return;
    auto result = std::make_shared<RecordingExport::Result>();
    BackgroundJob::Work work = [recording = chosen.recording, target,
                                result](const BackgroundJob::Progress& progress) {
        *result = RecordingExport::WriteCsv(*recording, target, progress);
    };
    const QString label = QStringLiteral("Экспорт записи в ") + QFileInfo(target).fileName();
    const BackgroundRun::Export exported{target, result};
    // An empty function, because there is nothing to drop when a CSV export is given up.
    const std::function<void()> nothingLeft;
    const bool completed =
        co_await run_.RunJob(std::move(work), label, true, exported, nothingLeft);
    if (alive.expired() || !completed || result->cancelled)
        co_return;
    if (!result->ok) {
        prompts_.Error(result->error);
        co_return;
    }
    // The box names the files the writer reports in result->files, not the list checked before
    // writing.
    QStringList shown;
    for (const QString& f : result->files)
        shown << ShownPath(f);
    prompts_.Information(QStringLiteral("Записаны файлы:\n") + shown.join(QLatin1Char('\n')));
}
