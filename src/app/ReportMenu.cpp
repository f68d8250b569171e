/*
 * Adds the report command to the File menu. MakeReport takes the recording from the given sources
 * and asks the user for one only when neither gives a path. It then asks where to save the PDF,
 * reads the recording into a WorkshopReport and writes that with ReportPdf; a cancel or failure
 * returns an empty path.
 */
#include "app/ReportMenu.h"

#include "common/UserPrompts.h"
#include "recording/SessionRecorder.h"
#include "recordingmenu/RecordingMenu.h"
#include "report/ReportPdf.h"
#include "report/WorkshopReport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

const QString ReportMenu::kFilter = QStringLiteral("Документы PDF (*.pdf)|*.pdf|Все файлы|*.*");

ReportMenu::ReportMenu(IUserPrompts& prompts, Sources sources, QObject* parent)
    : QObject(parent), prompts_(prompts), sources_(std::move(sources)) {}

void ReportMenu::AddMenuItems(QMenu* file) {
    QAction* a = file->addAction(QStringLiteral("Отчёт о диагностике…"));
    a->setObjectName(QStringLiteral("dxBarFileReport"));
    connect(a, &QAction::triggered, this, [this] { MakeReport(); });
}

QString ReportMenu::MakeReport() {
    // Either source may be unset; the file being recorded wins over the one being replayed.
    QString recording = sources_.recording ? sources_.recording() : QString();
    if (recording.isEmpty() && sources_.replay)
        recording = sources_.replay();
    // The folder of the default recording path for now, used only as the starting place when the
    // user must pick a recording.
    const QString folder =
        QFileInfo(SessionRecorder::DefaultPath(QDateTime::currentDateTime())).absolutePath();
    if (recording.isEmpty()) {
        prompts_.Information(QStringLiteral(
            "Отчёт о диагностике составляется по записи сеанса, а этот сеанс не записывается. "
            "Выберите запись сеанса (чтобы в следующий раз отчёт был о текущем сеансе, "
            "включите «Файл → Записывать сеанс» до того, как открывать страницы)."));
        recording = prompts_.OpenFileName(RecordingMenu::kFilter, folder);
        if (recording.isEmpty())
            return {};
    }
    // Offered beside the recording: /logs/s1.rec gives /logs/s1-отчёт.pdf.
    const QString pdf = prompts_.SaveFileName(
        kFilter, QFileInfo(recording).absolutePath() + QLatin1Char('/') +
                     QFileInfo(recording).completeBaseName() + QStringLiteral("-отчёт.pdf"));
    if (pdf.isEmpty())
        return {};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WorkshopReport report;
    QString error;
    bool ok = WorkshopReports::FromFile(recording, report, error);
    // A failed read skips the PDF and names the recording in the error.
    if (!ok)
        error = QStringLiteral("Не удалось прочитать запись %1:\n%2")
                    .arg(QDir::toNativeSeparators(recording), error);
    else
        ok = ReportPdf::Write(report, pdf, error);
    // Restored before any box appears, on success and failure alike.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        prompts_.Error(error);
        return {};
    }
    prompts_.Information(
        QStringLiteral("Отчёт о диагностике записан:\n%1").arg(QDir::toNativeSeparators(pdf)));
    return pdf;
}
