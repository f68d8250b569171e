/*
 * Runs one long job at a time on a BackgroundJob, showing its percentage in a non-modal progress
 * box with a Cancel button, or handing it to a progress sink when there is no box. Read wraps
 * SessionRecording::Load in such a job and turns a load error into an error box. Every coroutine
 * here copies a weak pointer to alive_ before its co_await and checks it afterwards, so a run
 * destroyed meanwhile is never touched again. FinishForQuit takes the job out of job_ and ends it,
 * naming an export that did not finish.
 */
#include "recordingmenu/BackgroundRun.h"

#include "async/Task.h"
#include "common/UserPrompts.h"
#include "recording/SessionRecording.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

const QString BackgroundRun::kRecordingFilter =
    QStringLiteral("Записи сеанса Kelvo (*.txt)|*.txt|Все файлы|*.*");

namespace {
// A work over sooner than this shows no progress box at all.
constexpr int kProgressAfterMs = 400;
} // namespace

QString ShownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

BackgroundRun::BackgroundRun(IUserPrompts& prompts, QWidget* window)
    : QObject(window), prompts_(prompts), window_(window) {}

// A coroutine still waiting for the work is resumed with false and finds the run gone.
BackgroundRun::~BackgroundRun() {
    // alive_ goes first, so any waiter resumed while job_ or progress_ is being destroyed already
    // sees its weak pointer expired.
    alive_.reset();
    job_.reset();
    progress_.reset();
}

bool BackgroundRun::Running() const {
    // A job that is over still counts as running while Awaited() holds, so a new job cannot
    // replace it under a coroutine that has not resumed yet.
    return job_ && (!job_->IsOver() || job_->Awaited());
}

void BackgroundRun::Refuse(const QString& path, const QString& reason) {
    prompts_.Error(ShownPath(path) + QLatin1Char('\n') + reason);
}

QStringList BackgroundRun::FinishForQuit() {
    QStringList cutShort;
    if (job_ && !job_->IsOver()) {
        // Both are taken out before End(), so the check below uses the export as it was when
        // quitting began, and job_ is already empty while End() runs.
        const Export exported = jobExports_;
        std::unique_ptr<BackgroundJob> job = std::move(job_);
        // An export that made it to its end just now is whole; any other is not there.
        const bool ended = job->End();
        // A read job has an empty file and is never listed; an export is listed unless End()
        // returned true and its result is present and ok.
        if (!exported.file.isEmpty() && !(ended && exported.result && exported.result->ok))
            cutShort << QStringLiteral("экспорт в ") + ShownPath(exported.file) +
                            QStringLiteral(" прерван, прежний файл не тронут");
    }
    return cutShort;
}

// Not a coroutine: the export's parts are made here, outside any co_await.
Task<bool> BackgroundRun::Run(BackgroundJob::Work work, QString label, bool withBox) {
    return RunJob(std::move(work), std::move(label), withBox, Export(), std::function<void()>());
}

Task<bool> BackgroundRun::RunJob(BackgroundJob::Work work, QString label, bool withBox,
                                 Export exported, std::function<void()> onAbandon) {
    // Only one job at a time: a second call gets an information box and false without starting
    // anything.
    if (Running()) {
        prompts_.Information(QStringLiteral("Подождите: Kelvo ещё читает или выгружает запись."));
        co_return false;
    }
    // Taken before the co_await: afterwards only this copy can tell whether the run still exists.
    const std::weak_ptr<const int> alive = alive_;
    job_ = std::make_unique<BackgroundJob>(std::move(work));
    jobExports_ = exported;
    BackgroundJob* job = job_.get();
    job->SetAbandonHandler(std::move(onAbandon));
    if (!withBox) {
        // Copied into the coroutine frame, so a later SetProgressSink does not change where this
        // job reports, and sink(-1) tells the same sink that the job is over.
        const std::function<void(int)> sink = sink_;
        if (sink)
            job->SetProgressHandler([sink](int percent) { sink(percent); });
        const bool completed = co_await job->Over();
        if (alive.expired())
            co_return false;
        if (sink)
            sink(-1);
        co_return completed;
    }
    progress_ = std::make_unique<QProgressDialog>(label, QStringLiteral("Отмена"), 0, 100, window_);
    progress_->setObjectName(QStringLiteral("RecordingProgress"));
    progress_->setWindowTitle(window_ ? window_->windowTitle() : QString());
    // The window goes on meanwhile: the box only shows how far the work is.
    progress_->setWindowModality(Qt::NonModal);
    // With both off, reaching 100 neither hides nor rewinds the box; it goes away only when
    // progress_ is reset after the job.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(kProgressAfterMs);
    progress_->setValue(0);
    connect(progress_.get(), &QProgressDialog::canceled, this, [job] { job->Cancel(); });
    QProgressDialog* box = progress_.get();
    job->SetProgressHandler([box](int percent) { box->setValue(percent); });
    const bool completed = co_await job->Over();
    if (alive.expired())
        co_return false;
    progress_.reset();
    co_return completed;
}

Task<std::shared_ptr<SessionRecording>> BackgroundRun::Read(QString path, qint64 firstBytes) {
    const std::weak_ptr<const int> alive = alive_;
    auto recording = std::make_shared<SessionRecording>();
    BackgroundJob::Work work = [recording, path,
                                firstBytes](const BackgroundJob::Progress& progress) {
        recording->Load(path, progress, firstBytes);
    };
    const QString label = QStringLiteral("Чтение записи ") + QFileInfo(path).fileName();
    // Set for the whole read; when the run is gone on resuming, it is left as it is rather than
    // touched.
    readingPath_ = path;
    const bool completed = co_await Run(std::move(work), label);
    if (alive.expired())
        co_return nullptr;
    readingPath_.clear();
    if (!completed)
        co_return nullptr;
    // A failed load, unlike a cancelled one, shows an error box with the path.
    if (!recording->ErrorText().isEmpty()) {
        Refuse(path, recording->ErrorText());
        co_return nullptr;
    }
    co_return recording;
}
