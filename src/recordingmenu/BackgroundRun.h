#pragma once

#include "async/TaskFwd.h"
#include "recording/BackgroundJob.h"
#include "recording/RecordingExport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IUserPrompts;
class QProgressDialog;
class QWidget;
class SessionRecording;

// Long work on recordings (reading one, exporting one) on a thread of its own, one at a time,
// its progress shown in a box (or, without one, handed to a progress sink) while the window
// goes on.
class BackgroundRun : public QObject {
    Q_OBJECT
public:
    // What an export in the background writes, and its result once it has one.
    struct Export {
        QString file;
        std::shared_ptr<const RecordingExport::Result> result;
    };

    // What the open and save boxes offer for session recordings.
    static const QString kRecordingFilter;

    // window: the progress box's parent, whose caption the box takes.
    BackgroundRun(IUserPrompts& prompts, QWidget* window);
    ~BackgroundRun() override;

    // Runs work with a progress box saying label (or, without one, its progress to
    // progressSink); true when it ran to its end. False at once, with a box, while other work is
    // under way.
    Task<bool> Run(BackgroundJob::Work work, QString label, bool withBox = true);
    // The same for an export: `exported` says what it writes (given up at quitting, it is named
    // to the user); `onAbandon` removes what work left to end on its own would leave behind.
    // Callers in coroutines pass named objects (see async/Task.h).
    Task<bool> RunJob(BackgroundJob::Work work, QString label, bool withBox, Export exported,
                      std::function<void()> onAbandon);
    // Reads path (its first bytes only, unless -1); nullptr when refused (error box) or given
    // up.
    Task<std::shared_ptr<SessionRecording>> Read(QString path, qint64 firstBytes = -1);
    // The recording being read now, if any.
    const QString& ReadingPath() const { return readingPath_; }
    void SetReadingPath(const QString& path) { readingPath_ = path; }

    // Where work without a box reports its percentage (-1 when over).
    void SetProgressSink(std::function<void(int)> sink) { sink_ = std::move(sink); }
    bool Running() const;
    // The program is quitting: the work under way is given up (waited for at most 1 s, then
    // left to end on its own, its temporary file removed). What was cut short, for the user.
    QStringList FinishForQuit();

    // The error box for a file that could not be read as a recording.
    void Refuse(const QString& path, const QString& reason);

private:
    IUserPrompts& prompts_;
    QWidget* window_;
    std::function<void(int)> sink_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<BackgroundJob> job_;
    Export jobExports_; // what the job under way exports, if it is an export
    std::unique_ptr<QProgressDialog> progress_;
    QString readingPath_;
};

// A path as the user's system writes it.
QString ShownPath(const QString& path);
