/*
 * Adds the analysis item to the main window's file menu and hands chosen files to a workbench
 * window made on first use. The replay link is stored so that a window made later still receives
 * it, and it is passed at once to a window that already exists.
 */
#include "workbench/WorkbenchMenu.h"

#include "common/UserPrompts.h"
#include "workbench/WorkbenchWindow.h"

#include <QAction>
#include <QMenu>

WorkbenchMenu::WorkbenchMenu(IUserPrompts& prompts, QWidget* window)
    : QObject(window), prompts_(prompts), window_(window) {
    setObjectName(QStringLiteral("WorkbenchMenu"));
}

void WorkbenchMenu::SetReplayLink(const ReplayLink& source) {
    replay_ = source;
    if (workbench_)
        workbench_->SetReplayLink(source);
}

void WorkbenchMenu::AddMenuItems(QMenu* file) {
    QAction* a = file->addAction(QStringLiteral("Анализ записи…"));
    a->setObjectName(QStringLiteral("dxBarFileAnalyse"));
    connect(a, &QAction::triggered, this, &WorkbenchMenu::dxBarFileAnalyseClick);
}

WorkbenchWindow* WorkbenchMenu::Window() {
    if (!workbench_) {
        // workbench_ is a QPointer, so it turns null if the window is destroyed, and a fresh
        // window is then made here.
        workbench_ = new WorkbenchWindow(prompts_, window_);
        workbench_->SetReplayLink(replay_);
    }
    return workbench_;
}

void WorkbenchMenu::dxBarFileAnalyseClick() {
    const QString path = prompts_.OpenFileName(WorkbenchWindow::kOpenFilter, QString());
    if (!path.isEmpty())
        Analyse(path);
}

void WorkbenchMenu::Analyse(const QString& path) {
    WorkbenchWindow* window = Window();
    // Read in the background: a long drive never holds up the window.
    window->Load(path);
    window->show();
    window->raise();
    window->activateWindow();
}
