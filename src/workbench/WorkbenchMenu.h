#pragma once

#include "workbench/ReplayLink.h"

#include <QObject>
#include <QPointer>

class IUserPrompts;
class QMenu;
class QWidget;
class WorkbenchWindow;

// "Файл → Анализ записи…" in the main window: asks for a recording or an air-flow log and
// opens it in the workbench window, which is made on first use and lives with the main window.
class WorkbenchMenu : public QObject {
    Q_OBJECT
public:
    WorkbenchMenu(IUserPrompts& prompts, QWidget* window);

    // The replay the workbench's cursor follows.
    void SetReplayLink(const ReplayLink& source);
    void AddMenuItems(QMenu* file);

    void dxBarFileAnalyseClick();
    // Shows the workbench with the file being read in a tab of its own (in the background; a
    // file that is no drive is refused with a box once read).
    void Analyse(const QString& path);
    // The workbench window, made when first needed.
    WorkbenchWindow* Window();

private:
    IUserPrompts& prompts_;
    QWidget* window_;
    ReplayLink replay_;
    QPointer<WorkbenchWindow> workbench_;
};
